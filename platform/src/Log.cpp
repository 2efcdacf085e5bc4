// The platform layer's log sink; see Log.h.
#include "platform/Log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace plat {

namespace {
std::mutex sinkLock;  // guards sink
LogSink sink;
}  // namespace

void setLogSink(LogSink s) {
    std::lock_guard<std::mutex> g(sinkLock);
    sink = std::move(s);
}

void logLine(const char* fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    std::lock_guard<std::mutex> g(sinkLock);
    if (sink) sink(buf);
}

}  // namespace plat
