// Bedrock: the utility library shared by Castora3 and Inkboard.
// Buffers, locks, the log, time, strings, paths, files, checksums, the
// per-user settings value reader and process starts. Nothing here pulls in Qt
// or X11; the drawing helpers live in BedrockGraphics.h.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace plat {
class Process;
}

namespace bedrock {

// Storage of MyBuffer. Blocks of kMappedBlock bytes and more are mapped from
// the system and handed back to it when freed: the heap would keep them once
// its own thresholds have grown with the large buffers it has seen, and a
// connection that read one large frame must not cost it for good.
void* allocateBufferBlock(std::size_t bytes);  // throws std::bad_alloc
void freeBufferBlock(void* block, std::size_t bytes);
constexpr std::size_t kMappedBlock = 128u << 10;

template <typename T>
struct BufferAllocator {
    using value_type = T;
    BufferAllocator() = default;
    template <typename U>
    BufferAllocator(const BufferAllocator<U>&) {}
    T* allocate(std::size_t n) { return static_cast<T*>(allocateBufferBlock(n * sizeof(T))); }
    void deallocate(T* p, std::size_t n) { freeBufferBlock(p, n * sizeof(T)); }
    template <typename U>
    bool operator==(const BufferAllocator<U>&) const { return true; }
};

// Growable byte buffer. Data always starts at getBuffer(); takeData/eraseData
// drop bytes from the front.
class MyBuffer {
public:
    MyBuffer() = default;
    explicit MyBuffer(std::size_t capacity);
    MyBuffer(const void* data, std::size_t n);

    std::uint8_t* getBuffer();                 // first byte (nullptr when never allocated)
    const std::uint8_t* getBuffer() const;
    std::uint8_t* getBuffer(std::size_t n);    // makes room for n bytes, keeps the content
    std::size_t getLen() const;
    void setLen(std::size_t n);                // after writing into getBuffer(n)
    void appendBuffer(const void* data, std::size_t n);
    void fillBuffer(const void* data, std::size_t n);  // replaces the content
    std::size_t takeData(void* dst, std::size_t n);    // moves up to n bytes from the front
    void eraseData(std::size_t n);
    void resetBuffer();
    std::size_t capacity() const { return bytes_.capacity(); }  // bytes held, used or not

private:
    std::vector<std::uint8_t, BufferAllocator<std::uint8_t>> bytes_;
    std::size_t len_ = 0;
};

// Thread-safe FIFO of owned buffers.
class MyBufferList {
public:
    void push(std::unique_ptr<MyBuffer> buffer);
    std::unique_ptr<MyBuffer> pop();  // oldest, or null when empty
    void clear();
    std::size_t size() const;

private:
    mutable std::mutex lock_;
    std::deque<std::unique_ptr<MyBuffer>> items_;
};

// A plain, non-recursive lock; usable with std::lock_guard.
class MyMutex {
public:
    void lock() { m_.lock(); }
    void unlock() { m_.unlock(); }
    bool try_lock() { return m_.try_lock(); }

private:
    std::mutex m_;
};

// The program's log. A file name gives a log file (appended to); an empty name
// logs to standard output. Every call is one whole line; thread-safe.
class Logger {
public:
    explicit Logger(const std::string& fileName = {}, bool withTime = true);
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    void setOn(bool on);
    bool isOn() const;
    void logout(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void logout(const wchar_t* fmt, ...);
    // Tests: every line written (without its time stamp) also goes here.
    void setCapture(std::function<void(const std::string&)> capture);

private:
    void writeLine(const std::string& text);
    mutable std::mutex lock_;
    std::FILE* out_ = nullptr;
    bool ownsFile_ = false;
    bool withTime_ = true;
    bool on_ = true;
    std::function<void(const std::string&)> capture_;
};

// The program's one log, published by the application object (null before
// start-up and after shutdown). bedrock::logout writes through it, or nowhere.
void setProcessLogger(Logger* logger);
Logger* processLogger();
void logout(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void logout(const wchar_t* fmt, ...);

// Threads for work that outside input asks for (a phone's session, a
// download, a viewer's stream): a system that refuses a thread (out of memory
// or of threads) gives false here, never an exception that ends the program.
// Each thread has an alternate signal stack of its own while it runs, so that
// the crash filter writes its dump even after a stack overflow there.
bool tryStartThread(std::thread& out, std::function<void()> body);
// Tests: how threads are started from now on (may throw std::system_error as
// std::thread does); null puts std::thread back.
void setThreadStarter(std::function<std::thread(std::function<void()>)> starter);

// A thread that may be stuck inside a library call for good: an X call on a
// display that has gone waits for a reply that never comes. Its owner's end
// waits for it only so long (joinWithin); a thread still running then is
// logged by its name and left to the process's exit. Whatever the body uses
// must be owned by the body too (a shared_ptr it holds), so that a call that
// returns after its owner has gone touches nothing freed.
class LeavableThread {
public:
    LeavableThread() = default;
    ~LeavableThread();  // joins without bound when still joinable
    LeavableThread(const LeavableThread&) = delete;
    LeavableThread& operator=(const LeavableThread&) = delete;

    // Starts it as tryStartThread does (false when the system refuses);
    // only while it is not joinable.
    bool start(std::function<void()> body);
    bool joinable() const { return thread_.joinable(); }
    // True once it has ended or been left; false when it is still running
    // after the limit, which is logged as "<name> did not end within N ms".
    bool joinWithin(std::chrono::milliseconds limit, const char* name);

private:
    struct Ending;
    std::shared_ptr<Ending> ending_;
    std::thread thread_;
};

// How many threads joinWithin has left running in this process: the program
// ends with _Exit while any remain, so that exit's destructors do not run
// under them.
int threadsLeftRunning();

// Process handle from simpleShellExecute; empty when nothing started.
// Destroying or clearing a handle of a running child never leaves a zombie:
// the child runs on and is reaped when it ends.
class ProcessHandle {
public:
    ProcessHandle();
    explicit ProcessHandle(std::unique_ptr<plat::Process> process);
    ProcessHandle(ProcessHandle&& other) noexcept;
    ProcessHandle& operator=(ProcessHandle&& other) noexcept;
    ~ProcessHandle();
    bool empty() const { return !process_; }
    int pid() const;   // -1 when empty
    int release();     // lets the child go (reaped when it ends); returns its pid

private:
    friend bool waitForEvent(ProcessHandle& handle, int ms);
    std::unique_ptr<plat::Process> process_;
};

// Waits up to ms (-1 endless) for the process to end, then clears the handle.
// An empty handle returns true at once. False on time-out (the handle is
// cleared all the same; the child is reaped later).
bool waitForEvent(ProcessHandle& handle, int ms);

// Starts file with the parameters split into arguments (never through a shell)
// in folder (empty: current). show=false starts it without a window of ours.
ProcessHandle simpleShellExecute(const std::string& file, const std::string& folder,
                                 const std::vector<std::string>& parameters, bool show);

std::int64_t gettime();            // monotonic milliseconds, never going back
std::string getCurrentTime();      // local time as text fit for a file name

std::string getAppDir();           // folder of the running executable, no trailing '/'

// mode: "suffix" extension without dot, "dir" folder part, "prefix" name
// without extension, "" name with extension.
std::string getFileName(const std::string& path, const std::string& mode);
std::wstring getFileName(const std::wstring& path, const std::wstring& mode);
int getFileType(const std::string& path);  // 0 when a regular file exists there, else -1
bool mkdir(const std::string& path);       // with missing parents
void rmdir(const std::string& path);       // deletes everything inside; the folder stays
bool getMd5(const std::string& path, std::string& out);  // 32 lower-case hex digits
std::string md5Hex(const void* data, std::size_t n);

// The per-user settings value under keyPath ("Vantorel/Castora3/SET"): 0 when missing.
// Reads the settings file of another (or this) process directly from disk.
int getCurrentUserRegInt(const std::string& keyPath, const std::string& value);

// Code page 65001 (UTF-8) or 0 (the system code page, UTF-8 here as well).
std::wstring str2wstr(const std::string& text, unsigned codePage = 65001);
std::string wstr2str(const std::wstring& text, unsigned codePage = 65001);
std::string ip2string(std::uint32_t ipv4NetworkOrder);
std::string int2string(long long value);
int char2int(char hexDigit);       // 0..15; 0 for a non-hex character
void strSplit(const std::string& text, const std::string& separator, std::vector<std::string>& out);
std::string strTrim(const std::string& text);
std::wstring strTrim(const std::wstring& text);

struct Size { int width = 0; int height = 0; };
struct Rect { int x = 0; int y = 0; int width = 0; int height = 0; };

Size keepRatio(int boxWidth, int boxHeight, int width, int height);
Rect putCenter(const Rect& rect, int width, int height);

}  // namespace bedrock
