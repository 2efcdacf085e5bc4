// The process-wide state that core code, windows and services read without
// depending on the application object: names and titles from the settings and
// the product file, the windows other threads address, the overlay modes and
// the phone's pen pointer. CCastora3App fills it at start-up.
#pragma once

#include "net/SessionId.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

class TcpServer;

namespace castora3 {

class ThreadPool;

// The overlay modes and board routing. Each flag is written by one side (the
// overlays on the user-interface thread, penDown by the dispatcher) and read
// by the other, so each is atomic on its own; no two are read as a pair.
struct UiState {
    std::atomic<bool> spotMode{false};
    std::atomic<bool> brushMode{false};
    std::atomic<bool> glassMode{false};
    std::atomic<bool> photoWallMode{false};
    std::atomic<bool> penDown{false};
    std::atomic<bool> simplePhoto{false};
};

// The phone's pen pointer. The dispatcher writes it just before it SENDS
// WM_BRUSH_COMMAND 4, and the pen overlay reads it inside that handler while
// the writer waits, so the send itself orders the accesses; the lock keeps a
// stray reader from seeing half a pointer.
class RemotePointer {
public:
    struct Value {
        int x = 0;
        int y = 0;
        bool up = false;
        bool down = false;
    };
    void set(const Value& value)
    {
        std::lock_guard<std::mutex> guard(lock_);
        value_ = value;
    }
    Value get() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return value_;
    }

private:
    mutable std::mutex lock_;
    Value value_;
};

class AppContext {
public:
    // Network threads read the server name while the settings page edits it.
    std::wstring srvName() const
    {
        std::lock_guard<std::mutex> guard(srvNameLock_);
        return srvName_;
    }
    void setSrvName(const std::wstring& name)
    {
        std::lock_guard<std::mutex> guard(srvNameLock_);
        srvName_ = name;
    }

    std::atomic<int> maxClients{0};  // reported to the phones; nothing limits connections by it
    std::string productTag;          // written once at start-up, before any thread reads it
    std::string productTitle;        // likewise
    std::atomic<float> dpiScale{1.0f};

    std::atomic<std::uint64_t> settingsWnd{0};  // plat::WindowId of the open settings window, 0 none
    std::atomic<std::uint64_t> mainWnd{0};      // plat::WindowId of the main dialog
    std::atomic<SessionId> liveSourceSession{kNoSession};
    // The pool of workers while it takes tasks; null before start-up and once
    // shutdown has closed it.
    std::atomic<ThreadPool*> threadPool{nullptr};
    // The peer server from its start until it is freed; the start-up hook
    // that creates it publishes it here (the PowerPoint bridge sends through it).
    std::atomic<::TcpServer*> netSrv{nullptr};

    UiState uiState;
    RemotePointer remotePointer;

private:
    mutable std::mutex srvNameLock_;  // leaf lock: nothing is taken while it is held
    std::wstring srvName_;
};

// The one context of the process; lives as long as the program.
AppContext& appContext();

}  // namespace castora3
