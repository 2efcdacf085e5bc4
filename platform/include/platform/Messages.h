// Numbered window messages between threads: a registry of message targets
// (windows, or recording fakes in tests) addressed by ids that are never
// reused, with post (queue and return) and send (block until handled).
// Plain C++: core code posts to windows without seeing Qt.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace plat {

using WindowId = std::uint64_t;  // never reused; 0 = none

constexpr unsigned WM_CLOSE = 0x0010;
constexpr unsigned WM_DISPLAYCHANGE = 0x007E;
constexpr unsigned WM_TIMER = 0x0113;
constexpr unsigned WM_USER = 0x0400;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

struct MessageTarget {
    virtual ~MessageTarget() = default;
    // Both report false when the target can no longer take the message; the
    // caller then still owns any heap block the parameters carry.
    virtual bool post(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) = 0;
    virtual bool send(unsigned msg, std::uintptr_t wParam, std::intptr_t lParam, std::intptr_t* result) = 0;
};

WindowId registerTarget(std::shared_ptr<MessageTarget> target);
void unregisterTarget(WindowId id);
bool isTargetRegistered(WindowId id);

bool postMessage(WindowId id, unsigned msg, std::uintptr_t wParam, std::intptr_t lParam);
bool sendMessage(WindowId id, unsigned msg, std::uintptr_t wParam, std::intptr_t lParam,
                 std::intptr_t* result = nullptr);

// Called by a thread that owns windows instead of sleeping or joining: it runs
// the messages other threads send to its windows until done() is true,
// checking done() at least every pollMs. On other threads it just polls.
void waitServingMessages(const std::function<bool()>& done, int pollMs = 10);

// Runs the messages already sent to the calling thread's windows; returns how many ran.
int serveSentMessages();

}  // namespace plat
