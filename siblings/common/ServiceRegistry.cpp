// Service records are small JSON files, one per service, written atomically
// in a private per-user folder.
#include "ServiceRegistry.h"

#include "SiblingPaths.h"

#include <json/json.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <memory>
#include <unistd.h>

namespace siblings {

ServiceRegistry::ServiceRegistry(std::string folder) : folder_(std::move(folder)) {}

std::string ServiceRegistry::serviceRegistryDirectory() { return serviceRegistryDir(); }

bool ServiceRegistry::validName(const std::string& name)
{
    return !name.empty() && name.size() <= 64 &&
           std::all_of(name.begin(), name.end(),
                       [](unsigned char c) { return std::isalnum(c) || c == '_' || c == '-'; });
}

std::string ServiceRegistry::recordPath(const std::string& name) const
{
    return folder_ + "/" + name + ".service";
}

bool ServiceRegistry::query(const std::string& name, ServiceRecord& out) const
{
    std::string text;
    if (!validName(name) || !readWholeFile(recordPath(name), text)) {
        return false;
    }
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    if (!reader->parse(text.data(), text.data() + text.size(), &root, nullptr) || !root.isObject() ||
        !root["binPath"].isString()) {
        return false;
    }
    out.binPath = root["binPath"].asString();
    out.process = {};
    if (root["pid"].isInt() && root["startTicks"].isUInt64()) {
        out.process = {root["pid"].asInt(), root["startTicks"].asUInt64()};
    }
    return true;
}

bool ServiceRegistry::write(const std::string& name, const ServiceRecord& record)
{
    Json::Value root(Json::objectValue);
    root["binPath"] = record.binPath;
    if (record.process.valid()) {
        root["pid"] = record.process.pid;
        root["startTicks"] = Json::UInt64(record.process.startTicks);
    }
    Json::StreamWriterBuilder builder;
    return makePrivateDir(folder_) &&
           writeFileAtomically(recordPath(name), Json::writeString(builder, root) + "\n");
}

bool ServiceRegistry::install(const std::string& name, const std::string& binPath)
{
    ServiceRecord existing;
    if (!validName(name) || query(name, existing)) {
        return false;
    }
    return write(name, ServiceRecord{binPath, {}});
}

bool ServiceRegistry::remove(const std::string& name)
{
    if (!stop(name)) {
        return false;
    }
    return ::unlink(recordPath(name).c_str()) == 0;
}

bool ServiceRegistry::setRunning(const std::string& name, const ProcessIdentity& process)
{
    ServiceRecord record;
    if (!query(name, record)) {
        return false;
    }
    record.process = process;
    return write(name, record);
}

bool ServiceRegistry::stop(const std::string& name)
{
    ServiceRecord record;
    if (!query(name, record)) {
        return false;
    }
    if (record.process.valid()) {
        endProcess(record.process, SIGTERM, 5000);
        record.process = {};
        return write(name, record);
    }
    return true;
}

bool ServiceRegistry::isRunning(const std::string& name) const
{
    ServiceRecord record;
    return query(name, record) && siblings::isRunning(record.process);
}

}  // namespace siblings
