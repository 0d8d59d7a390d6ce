#include "platform/worker_thread.h"

#include <system_error>
#include <utility>

#include "platform/thread_priority.h"

namespace vantrel::platform {

bool WorkerThread::start(Body body) {
    join();
    try {
        thread_ = std::jthread([body = std::move(body)](std::stop_token stop) {
            // Raised by the thread itself, so that the body runs at this priority from its start.
            RaiseOwnPriority();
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
