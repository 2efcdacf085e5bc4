// The program's pool of worker threads for slow work the receiving threads
// must not do themselves (downloads, opening and checking received files,
// the PowerPoint controller's start-up check). Tasks run first in, first out.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace castora3 {

class ThreadPool {
public:
    explicit ThreadPool(std::size_t workers = 4);
    ~ThreadPool();  // stops intake, runs what is queued, joins the workers
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // False (and the task dropped) once intake is closed.
    bool schedule(std::function<void()> task);
    // Refuses new tasks from now on; queued and running ones still finish.
    void closeIntake();
    // Blocks until no task is queued or running.
    void waitIdle();
    bool isIdle();
    std::size_t size() const { return workers_.size(); }

private:
    void workerLoop();

    // Guards queue_, running_, intakeOpen_ and stopping_.
    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> queue_;
    std::size_t running_ = 0;
    bool intakeOpen_ = true;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace castora3
