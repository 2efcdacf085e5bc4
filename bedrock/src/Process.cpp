// Child processes for the sibling programs, on the platform's process layer:
// started from an argument list (never through a shell, so no argument can
// change what runs) and waited for with a time limit.
#include "bedrock/Bedrock.h"

#include "platform/Process.h"

namespace bedrock {

ProcessHandle::ProcessHandle() = default;
ProcessHandle::ProcessHandle(std::unique_ptr<plat::Process> process) : process_(std::move(process)) {}
ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept = default;
ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept = default;
ProcessHandle::~ProcessHandle() = default;

int ProcessHandle::pid() const { return process_ ? static_cast<int>(process_->pid()) : -1; }

int ProcessHandle::release()
{
    const int id = pid();
    process_.reset();
    return id;
}

bool waitForEvent(ProcessHandle& handle, int ms)
{
    if (handle.empty()) {
        return true;
    }
    const bool ended = handle.process_->wait(ms);
    handle.process_.reset();  // on time-out the child runs on and is reaped later
    return ended;
}

ProcessHandle simpleShellExecute(const std::string& file, const std::string& folder,
                                 const std::vector<std::string>& parameters, bool show)
{
    if (file.empty()) {
        return {};
    }
    plat::ProcessOptions options;
    options.program = file;
    options.args = parameters;
    options.workDir = folder;
    options.hidden = !show;
    return ProcessHandle(plat::Process::start(options));
}

}  // namespace bedrock
