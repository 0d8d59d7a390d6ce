#include "platform/worker_thread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <system_error>
#include <utility>

namespace vantrel::platform {
namespace {

// One nice step up; without the privilege to raise it the thread keeps the normal priority.
void RaiseOwnPriority() {
    auto thread = static_cast<id_t>(::syscall(SYS_gettid));
    errno = 0;
    int nice = ::getpriority(PRIO_PROCESS, thread);
    if (errno == 0) ::setpriority(PRIO_PROCESS, thread, nice - 1);
}

}  // namespace

bool WorkerThread::start(Body body) {
    join();
    try {
        thread_ = std::jthread([body = std::move(body)](std::stop_token stop) {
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
