#include "platform/worker_thread.h"

#include <windows.h>

#include <system_error>
#include <utility>

namespace vantrel::platform {

bool WorkerThread::start(Body body) {
    join();
    try {
        thread_ = std::jthread([body = std::move(body)](std::stop_token stop) {
            // Raised by the thread itself, so that the body runs at this priority from its
            // start; a refusal leaves the thread at the normal priority.
            SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL);
            body(std::move(stop));
        });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void WorkerThread::join() {
    if (thread_.joinable()) thread_.join();
}

}  // namespace vantrel::platform
