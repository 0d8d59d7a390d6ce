#pragma once

#include <functional>
#include <stop_token>
#include <thread>

namespace vantrel::platform {

// A thread that runs one body, one step above the normal priority when the system allows it.
// The body gets the thread's stop token.
class WorkerThread {
public:
    using Body = std::function<void(std::stop_token)>;

    WorkerThread() = default;
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;
    ~WorkerThread() { join(); }

    // Waits for an earlier thread to end, then starts the body on a new one. False when no
    // thread could be created.
    bool start(Body body);
    // Waits until the thread has ended; returns at once when none was started.
    void join();
    // What asks the body started last to stop, through its token; another thread may use it.
    std::stop_source stopSource() { return thread_.get_stop_source(); }

private:
    std::jthread thread_;
};

}  // namespace vantrel::platform
