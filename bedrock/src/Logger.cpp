// Logger: the program's one log, a line per call, shared by every thread.
// The process-wide pointer lets any component log without owning the log.
#include "bedrock/Bedrock.h"

#include <atomic>
#include <cstdarg>
#include <cwchar>
#include <ctime>
#include <sys/time.h>
#include <vector>

namespace bedrock {

namespace {

std::atomic<Logger*> g_processLogger{nullptr};

// Wide formats have no "measure first" call; grow until the text fits and
// give up at a size no log line needs.
std::wstring formatWide(const wchar_t* fmt, va_list args)
{
    constexpr std::size_t kLimit = 1 << 20;
    for (std::size_t size = 512; size <= kLimit; size *= 4) {
        std::vector<wchar_t> buffer(size);
        va_list copy;
        va_copy(copy, args);
        const int n = std::vswprintf(buffer.data(), buffer.size(), fmt, copy);
        va_end(copy);
        if (n >= 0) {
            return std::wstring(buffer.data(), static_cast<std::size_t>(n));
        }
    }
    return fmt;  // text that cannot be formatted is still worth a line
}

std::string formatNarrow(const char* fmt, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n < 0) {
        return fmt;
    }
    std::string text(static_cast<std::size_t>(n), '\0');
    std::vsnprintf(text.data(), text.size() + 1, fmt, args);
    return text;
}

std::string timeStamp()
{
    timeval now{};
    gettimeofday(&now, nullptr);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    char text[48];
    std::snprintf(text, sizeof text, "[%02d:%02d:%02d.%03d] ", local.tm_hour, local.tm_min,
                  local.tm_sec, static_cast<int>(now.tv_usec / 1000));
    return text;
}

}  // namespace

Logger::Logger(const std::string& fileName, bool withTime) : withTime_(withTime)
{
    if (fileName.empty()) {
        out_ = stdout;
        return;
    }
    out_ = std::fopen(fileName.c_str(), "a");
    ownsFile_ = out_ != nullptr;
    if (!out_) {
        // A log that cannot be opened must not stop the program: fall back to the console.
        out_ = stdout;
        std::fprintf(stderr, "cannot open log file %s\n", fileName.c_str());
    }
}

Logger::~Logger()
{
    std::lock_guard<std::mutex> guard(lock_);
    if (ownsFile_) {
        std::fclose(out_);
    } else if (out_) {
        std::fflush(out_);
    }
    out_ = nullptr;
}

void Logger::setOn(bool on)
{
    std::lock_guard<std::mutex> guard(lock_);
    on_ = on;
}

bool Logger::isOn() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return on_;
}

void Logger::setCapture(std::function<void(const std::string&)> capture)
{
    std::lock_guard<std::mutex> guard(lock_);
    capture_ = std::move(capture);
}

void Logger::logout(const char* fmt, ...)
{
    if (!isOn()) {
        return;
    }
    va_list args;
    va_start(args, fmt);
    std::string text = formatNarrow(fmt, args);
    va_end(args);
    writeLine(text);
}

void Logger::logout(const wchar_t* fmt, ...)
{
    if (!isOn()) {
        return;
    }
    va_list args;
    va_start(args, fmt);
    std::wstring text = formatWide(fmt, args);
    va_end(args);
    writeLine(wstr2str(text));
}

void Logger::writeLine(const std::string& text)
{
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (!on_) {
        return;
    }
    if (capture_) {
        capture_(line);
    }
    if (!out_) {
        return;
    }
    const std::string stamp = withTime_ ? timeStamp() : std::string();
    std::fprintf(out_, "%s%s\n", stamp.c_str(), line.c_str());
    // Flushed per line: the last lines before a crash or a kill are the ones that matter.
    std::fflush(out_);
}

void setProcessLogger(Logger* logger) { g_processLogger.store(logger); }

Logger* processLogger() { return g_processLogger.load(); }

void logout(const char* fmt, ...)
{
    Logger* logger = processLogger();
    if (!logger || !logger->isOn()) {
        return;
    }
    va_list args;
    va_start(args, fmt);
    std::string text = formatNarrow(fmt, args);
    va_end(args);
    logger->logout("%s", text.c_str());
}

void logout(const wchar_t* fmt, ...)
{
    Logger* logger = processLogger();
    if (!logger || !logger->isOn()) {
        return;
    }
    va_list args;
    va_start(args, fmt);
    std::wstring text = formatWide(fmt, args);
    va_end(args);
    logger->logout("%s", wstr2str(text).c_str());
}

}  // namespace bedrock
