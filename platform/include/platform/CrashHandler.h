// The crash filter: on a fatal signal the program writes a dump file (signal,
// fault address, thread, backtrace), says "Fatal Error" on standard error and
// ends at once.
#pragma once

#include <string>

namespace plat {

// "Castora3.dmp" in the program folder.
std::string defaultCrashDumpPath();

// Installs the handlers for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT on an
// alternate stack of the calling thread. False once locked, or when the path
// is too long.
bool installCrashHandler(const std::string& dumpPath);
// From now on installCrashHandler refuses, so our handlers stay in force.
bool lockCrashHandler();
bool crashHandlerLocked();

}  // namespace plat
