// The process-wide registry of message targets and the cross-thread wait that
// keeps serving sent messages.
#include "platform/Messages.h"

#include <chrono>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "SendQueue.h"

namespace plat {

namespace {
struct Registry {
    std::mutex lock;  // guards targets and nextId; never held while a target runs
    std::unordered_map<WindowId, std::shared_ptr<MessageTarget>> targets;
    // Ids start at 1 and only grow, so 0 never names a target and can be returned for a null
    // target; a removed id is never handed out again.
    WindowId nextId = 1;
};

Registry& registry() {
    static Registry r;
    return r;
}

std::shared_ptr<MessageTarget> findTarget(WindowId id) {
    auto& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    auto it = r.targets.find(id);
    return it == r.targets.end() ? nullptr : it->second;
}
}  // namespace

WindowId registerTarget(std::shared_ptr<MessageTarget> target) {
    if (!target) return 0;
    auto& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    WindowId id = r.nextId++;
    r.targets.emplace(id, std::move(target));
    return id;
}

void unregisterTarget(WindowId id) {
    std::shared_ptr<MessageTarget> gone;  // released outside the lock
    auto& r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    auto it = r.targets.find(id);
    if (it == r.targets.end()) return;
    gone = std::move(it->second);
    r.targets.erase(it);
}

bool isTargetRegistered(WindowId id) { return findTarget(id) != nullptr; }

// The lookup copies the shared pointer under the registry lock, and the post runs without that
// lock. If the target is unregistered in between, the target itself answers false.
bool postMessage(WindowId id, unsigned msg, std::uintptr_t wParam, std::intptr_t lParam) {
    auto t = findTarget(id);
    return t && t->post(msg, wParam, lParam);
}

bool sendMessage(WindowId id, unsigned msg, std::uintptr_t wParam, std::intptr_t lParam, std::intptr_t* result) {
    auto t = findTarget(id);
    return t && t->send(msg, wParam, lParam, result);
}

int serveSentMessages() {
    auto q = SendQueue::currentIfAny();
    return q ? q->drain() : 0;
}

// Pending sends are served before every check of done, so a thread waiting here still answers
// sends from the threads it waits on. A thread with no queue just sleeps pollMs between checks.
void waitServingMessages(const std::function<bool()>& done, int pollMs) {
    if (pollMs < 1) pollMs = 1;
    for (;;) {
        serveSentMessages();
        if (done()) return;
        if (auto q = SendQueue::currentIfAny())
            q->waitForWork(pollMs);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
    }
}

}  // namespace plat
