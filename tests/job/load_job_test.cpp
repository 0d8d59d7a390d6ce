#include "job/load_job.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "link/load_stop.h"
#include "support/scripted_instrument.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;

void FillEveryField() {
    WriteJob(&LoadJob::workerHandle, std::uint64_t{77});
    WriteJob(&LoadJob::workerFlags, std::uint32_t{0x5});
    WriteJob(&LoadJob::argumentCount, 4);
    for (int slot = 0; slot < kArgumentSlotCount; ++slot) SetArgumentSlot(slot, "slot");
    WriteJob(&LoadJob::phase, LoadPhase::Writing);
    SetLoadResult(LoadResult::TimedOut);
    SetRevision("Revision03");
    WriteJob(&LoadJob::bytesSent, 1002);
    WriteJob(&LoadJob::currentFile, std::string("INIT.AXF"));
    WriteJob(&LoadJob::fileSize, 9999);
    WriteJob(&LoadJob::fileTotal, 7);
    WriteJob(&LoadJob::fullLoad, 1);
}

TEST(ResetJob, ClearsEveryFieldButTheFlagsAndFullLoad) {
    FillEveryField();
    ResetJob(256);

    EXPECT_EQ(ReadJob(&LoadJob::workerHandle), 0u);
    EXPECT_EQ(ReadJob(&LoadJob::argumentCount), 0);
    for (int slot = 0; slot < kArgumentSlotCount; ++slot) EXPECT_EQ(ReadArgumentSlot(slot), "");
    EXPECT_EQ(ReadJob(&LoadJob::phase), LoadPhase::Ready);
    EXPECT_EQ(ReadJob(&LoadJob::result), LoadResult::NoError);
    EXPECT_EQ(ReadJob(&LoadJob::revision), "");
    EXPECT_EQ(ReadJob(&LoadJob::bytesSent), 0);
    EXPECT_EQ(ReadJob(&LoadJob::currentFile), "");
    EXPECT_EQ(ReadJob(&LoadJob::fileSize), 0);
    EXPECT_EQ(ReadJob(&LoadJob::fileTotal), 0);
    EXPECT_EQ(ReadJob(&LoadJob::workerFlags), 0x5u);
    EXPECT_EQ(ReadJob(&LoadJob::fullLoad), 1);

    WriteJob(&LoadJob::workerFlags, std::uint32_t{0});
}

TEST(ResetJob, ClosesTheOpenPortOnlyForARealPortIndex) {
    test::FakeClock clock;
    test::ScriptedInstrument instrument(clock);
    ASSERT_EQ(OpenPort(0), 0);

    ResetJob(256);
    EXPECT_TRUE(instrument.isOpen());
    ResetJob(static_cast<PortIndex>(-1));
    EXPECT_TRUE(instrument.isOpen());
    // Any index below 256 closes the one open port.
    ResetJob(2);
    EXPECT_FALSE(instrument.isOpen());
    ResetJob(2);
    EXPECT_EQ(std::count(instrument.events.begin(), instrument.events.end(), "0 close"), 1);
}

TEST(ArgumentSlots, WritingOneSlotLeavesTheOthers) {
    ResetJob(256);
    SetArgumentSlot(1, "Q2");
    SetArgumentSlot(3, "ALLK4");
    EXPECT_EQ(ReadArgumentSlot(1), "Q2");
    EXPECT_EQ(ReadArgumentSlot(2), "");
    EXPECT_EQ(ReadArgumentSlot(3), "ALLK4");
}

// Worker bodies for the lifecycle tests: they cannot capture, so they share these.
std::atomic<bool> workerRan{false};
std::atomic<bool> releaseWorker{false};
std::atomic<std::uint32_t> flagsSeenByWorker{0};

void WorkerThatWaitsForRelease() {
    SignalWorkerStarted();
    workerRan = true;
    flagsSeenByWorker = ReadJob(&LoadJob::workerFlags);
    while (!releaseWorker) std::this_thread::sleep_for(1ms);
    EndLoadWorker();
}

void WorkerThatEndsAtOnce() {
    SignalWorkerStarted();
    workerRan = true;
    EndLoadWorker();
}

void WorkerThatMustNotRun() {
    SignalWorkerStarted();
    ADD_FAILURE() << "a second worker started";
    EndLoadWorker();
}

class WorkerLifecycle : public ::testing::Test {
protected:
    void SetUp() override {
        ResetJob(256);
        workerRan = false;
        releaseWorker = false;
    }
    void TearDown() override {
        releaseWorker = true;
        WaitForWorkerEnd();
    }
};

TEST_F(WorkerLifecycle, StartReturnsOnceTheWorkerRunsWithTheStartedBitClearedAgain) {
    StartLoadWorker(WorkerThatWaitsForRelease);

    EXPECT_TRUE(workerRan);
    EXPECT_NE(flagsSeenByWorker.load() & kWorkerStartedBit, 0u);
    EXPECT_EQ(ReadJob(&LoadJob::workerFlags) & kWorkerStartedBit, 0u);
    EXPECT_NE(ReadJob(&LoadJob::workerHandle), 0u);

    releaseWorker = true;
    WaitForWorkerEnd();
    EXPECT_EQ(ReadJob(&LoadJob::workerHandle), 0u);
}

TEST_F(WorkerLifecycle, WorkerThatEndsAtOnceLeavesNoRegistration) {
    for (int load = 0; load < 20; ++load) {
        workerRan = false;
        StartLoadWorker(WorkerThatEndsAtOnce);
        EXPECT_TRUE(workerRan);
        // The handle was stored before the worker could unregister, so its EndLoadWorker
        // clears it; nothing else does here.
        auto deadline = std::chrono::steady_clock::now() + 5s;
        while (ReadJob(&LoadJob::workerHandle) != 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        EXPECT_EQ(ReadJob(&LoadJob::workerHandle), 0u) << "load " << load;
    }
}

TEST_F(WorkerLifecycle, SecondStartWhileAWorkerIsRegisteredStartsNothing) {
    StartLoadWorker(WorkerThatWaitsForRelease);
    auto handle = ReadJob(&LoadJob::workerHandle);
    WriteJob(&LoadJob::phase, LoadPhase::Connecting);

    StartLoadWorker(WorkerThatMustNotRun);

    EXPECT_EQ(ReadJob(&LoadJob::workerHandle), handle);
    EXPECT_EQ(ReadJob(&LoadJob::phase), LoadPhase::Connecting);
    EXPECT_EQ(ReadJob(&LoadJob::result), LoadResult::NoError);
}

TEST_F(WorkerLifecycle, EndWithNoWorkerRegisteredChangesNothing) {
    EndLoadWorker();
    EXPECT_EQ(ReadJob(&LoadJob::workerHandle), 0u);
    EXPECT_EQ(ReadJob(&LoadJob::phase), LoadPhase::Ready);
}

TEST_F(WorkerLifecycle, ResetBeforeTheWorkerUnregistersLeavesNoneRegistered) {
    StartLoadWorker(WorkerThatWaitsForRelease);
    ResetJob(256);
    EXPECT_EQ(ReadJob(&LoadJob::workerHandle), 0u);
    releaseWorker = true;
    WaitForWorkerEnd();
    EXPECT_EQ(ReadJob(&LoadJob::workerHandle), 0u);
}

// What the last worker below found had asked it to stop.
std::string causeSeen;

// Waits until its load is asked to stop, then ends as a stopped load does.
void WorkerThatRunsUntilStopped() {
    SignalWorkerStarted();
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!LoadStopRequested() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    causeSeen = LoadStopCause();
    SetLoadResult(LoadStopRequested() ? LoadResult::Aborted : LoadResult::TimedOut);
    EndLoadWorker();
}

void WorkerThatChecksItsStop() {
    SignalWorkerStarted();
    causeSeen = LoadStopCause();
    if (LoadStopRequested()) SetLoadResult(LoadResult::Aborted);
    EndLoadWorker();
}

TEST_F(WorkerLifecycle, AStopRequestReachesTheRunningWorkerAndNoLaterOne) {
    EXPECT_FALSE(LoadStopRequested()) << "not on a thread without a load";
    RequestLoadStop("before");  // with no worker: nothing to stop
    StartLoadWorker(WorkerThatRunsUntilStopped);

    RequestLoadStop("SIGTERM");
    RequestLoadStop("window");
    WaitForWorkerEnd();
    EXPECT_EQ(ReadJob(&LoadJob::result), LoadResult::Aborted);
    EXPECT_EQ(causeSeen, "SIGTERM") << "the first request that reached the load names it";

    ResetJob(256);
    StartLoadWorker(WorkerThatChecksItsStop);
    WaitForWorkerEnd();
    EXPECT_EQ(ReadJob(&LoadJob::result), LoadResult::NoError) << "each load has its own stop";
    EXPECT_EQ(causeSeen, "");
}

}  // namespace
}  // namespace vantrel
