// The crash filter: on a fatal signal the program writes a dump file (signal,
// fault address, thread, backtrace), says "Fatal Error" on standard error and
// ends at once.
#pragma once

#include <cstddef>
#include <string>

namespace plat {

// "Castora3.dmp" in the program folder.
std::string defaultCrashDumpPath();

// Installs the handlers for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT on an
// alternate stack of the calling thread. False once locked, or when the path
// is too long.
bool installCrashHandler(const std::string& dumpPath);

// The handlers run on the faulting thread's alternate stack, and without one
// a stack overflow ends the process with no dump. Every other thread the
// program starts holds one of these for its life (bedrock::tryStartThread
// does it); a thread that has an alternate stack already keeps it.
class CrashStack {
public:
    CrashStack();
    ~CrashStack();
    CrashStack(const CrashStack&) = delete;
    CrashStack& operator=(const CrashStack&) = delete;

private:
    void* memory_ = nullptr;  // null when none was set here
    std::size_t mapped_ = 0;
};
// From now on installCrashHandler refuses, so our handlers stay in force.
bool lockCrashHandler();
bool crashHandlerLocked();

}  // namespace plat
