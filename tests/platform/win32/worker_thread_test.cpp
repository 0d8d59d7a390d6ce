// The load's worker thread on Windows: one step above the normal priority, its stop token
// reaching the body.
#include "platform/worker_thread.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <stop_token>

namespace vantrel::platform {
namespace {

TEST(WorkerThread, TheBodyRunsAboveNormalPriorityAndSeesItsStopRequest) {
    std::atomic<int> priority{THREAD_PRIORITY_ERROR_RETURN};
    std::atomic<bool> stopSeen{false};
    WorkerThread worker;
    ASSERT_TRUE(worker.start([&](std::stop_token stop) {
        priority = GetThreadPriority(GetCurrentThread());
        while (!stop.stop_requested()) Sleep(1);
        stopSeen = true;
    }));
    worker.stopSource().request_stop();
    worker.join();
    EXPECT_EQ(priority, THREAD_PRIORITY_ABOVE_NORMAL);
    EXPECT_TRUE(stopSeen);
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL)
        << "the caller's own is unchanged";
}

}  // namespace
}  // namespace vantrel::platform
