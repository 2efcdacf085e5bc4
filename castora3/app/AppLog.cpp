// The DBG table: which log the program writes.
#include "app/AppLog.h"

#include <cstdio>

namespace castora3 {

std::unique_ptr<bedrock::Logger> createLogger(int on, int file)
{
    if (on == 0) {
        auto silent = std::make_unique<bedrock::Logger>(std::string(), true);
        silent->setOn(false);
        return silent;
    }
    if (file != 0) {
        return std::make_unique<bedrock::Logger>(kLogFileName, true);
    }
    // Standard output stands in for the debug console window.
    std::printf("%s\n", kConsoleTitle);
    std::fflush(stdout);
    return std::make_unique<bedrock::Logger>(std::string(), true);
}

}  // namespace castora3
