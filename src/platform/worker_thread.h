#pragma once

#include <thread>

namespace vantrel::platform {

// A thread that runs one body, one step above the normal priority when the system allows it.
class WorkerThread {
public:
    using Body = void (*)();

    WorkerThread() = default;
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;
    ~WorkerThread() { join(); }

    // Waits for an earlier thread to end, then starts the body on a new one. False when no
    // thread could be created.
    bool start(Body body);
    // Waits until the thread has ended; returns at once when none was started.
    void join();

private:
    std::thread thread_;
};

}  // namespace vantrel::platform
