// A small file-backed registry of services, standing in for the system's
// service manager: which executable a service is registered from and which
// process runs it. Used by the FTP server stand-in, the `sc` stand-in and the
// program's start-up check.
#pragma once

#include "OwnProcess.h"

#include <string>

namespace siblings {

struct ServiceRecord {
    std::string binPath;      // as registered, quotation marks included
    ProcessIdentity process;  // invalid while stopped
};

class ServiceRegistry {
public:
    explicit ServiceRegistry(std::string folder = serviceRegistryDirectory());

    // False when the service is not registered or its record is unreadable.
    bool query(const std::string& name, ServiceRecord& out) const;
    // False when a service of that name is registered already.
    bool install(const std::string& name, const std::string& binPath);
    // Stops the service if it runs, then forgets it.
    bool remove(const std::string& name);
    bool setRunning(const std::string& name, const ProcessIdentity& process);
    // Ends the running process (its identity checked), records it stopped.
    // True when the service is registered and no longer runs.
    bool stop(const std::string& name);
    bool isRunning(const std::string& name) const;

    static bool validName(const std::string& name);
    static std::string serviceRegistryDirectory();

private:
    std::string recordPath(const std::string& name) const;
    bool write(const std::string& name, const ServiceRecord& record);

    std::string folder_;
};

}  // namespace siblings
