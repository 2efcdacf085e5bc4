// Where the platform layer's own log lines go. The layer sits below the
// program's log, so the application hands it a sink at start-up; until then
// lines are dropped.
#pragma once

#include <functional>
#include <string>

namespace plat {

using LogSink = std::function<void(const std::string& line)>;

void setLogSink(LogSink sink);
void logLine(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace plat
