// The FTP server's configuration file, JSON so no folder name needs escaping.
#include "FtpServerConfig.h"

#include "SiblingPaths.h"

#include <json/json.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace siblings {

// State folder plus "filedockd.json".
std::string FtpServerConfig::defaultPath() { return ftpdStateDir() + "/filedockd.json"; }

bool FtpServerConfig::save(const std::string& path) const
{
    Json::Value root(Json::objectValue);
    root["root"] = this->root;
    root["port"] = port;
    Json::StreamWriterBuilder builder;
    // A path without a slash has no folder to create, so only the file is written.
    const auto slash = path.rfind('/');
    return (slash == std::string::npos || makePrivateDir(path.substr(0, slash))) &&
           writeFileAtomically(path, Json::writeString(builder, root) + "\n");
}

bool FtpServerConfig::load(const std::string& path)
{
    std::string text;
    if (!readWholeFile(path, text)) {
        return false;
    }
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    if (!reader->parse(text.data(), text.data() + text.size(), &value, nullptr) || !value.isObject() ||
        !value["root"].isString() || !value["port"].isInt()) {
        return false;
    }
    root = value["root"].asString();
    port = value["port"].asInt();
    // A parsed file still fails on an empty root or a port outside 1..65535, but the fields are
    // already overwritten by then.
    return !root.empty() && port > 0 && port <= 65535;
}

int parsePort(const std::string& text)
{
    // Five digits at most keeps stoi from overflowing. "99999" passes here and is refused below;
    // "0" gives 0, which callers treat as invalid.
    if (text.empty() || text.size() > 5 ||
        !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); })) {
        return 0;
    }
    const int port = std::stoi(text);
    return port <= 65535 ? port : 0;
}

}  // namespace siblings
