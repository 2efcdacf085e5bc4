// The program's log as the DBG settings choose it, once at start-up.
#pragma once

#include "bedrock/Bedrock.h"

#include <memory>

namespace castora3 {

inline constexpr const char* kLogFileName = "Castora3.log";
inline constexpr const char* kConsoleTitle = "Castora3 - DBG";

// on 0: a log that accepts every call and writes nothing. on and file: the
// file "Castora3.log" in the current folder (the program folder). on without
// file: standard output, whose first line is the console title.
std::unique_ptr<bedrock::Logger> createLogger(int on, int file);

}  // namespace castora3
