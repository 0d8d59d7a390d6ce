// A load as its owner drives it: the start, the stop and the end of its worker, the reset of
// its job.
#include "load/load.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>

#include "support/scripted_instrument.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;

TEST(ResetJob, ClosesTheOpenPortOnlyForARealPortIndex) {
    test::FakeClock clock;
    test::ScriptedInstrument instrument(clock);
    std::ostringstream errors;
    Load load(instrument, clock, errors);
    LoadObserver nobody;
    LoadContext context{load.port(), load.job(), clock, nobody, {}, errors};
    ASSERT_EQ(OpenPort(context, 0), 0);

    load.resetJob(256);
    EXPECT_TRUE(instrument.isOpen());
    load.resetJob(static_cast<PortIndex>(-1));
    EXPECT_TRUE(instrument.isOpen());
    // Any index below 256 closes the one open port.
    load.resetJob(2);
    EXPECT_FALSE(instrument.isOpen());
    load.resetJob(2);
    EXPECT_EQ(std::count(instrument.events.begin(), instrument.events.end(), "0 close"), 1);
}

// Worker bodies for the lifecycle tests: they cannot capture, so they share these.
std::atomic<bool> workerRan{false};
std::atomic<bool> releaseWorker{false};
// Each worker notes that it ran before it signals: the start returns only on that signal, so
// the note is there when it returns, however late the worker thread runs after its signal.
void WorkerThatWaitsForRelease(LoadContext& load) {
    workerRan = true;
    SignalWorkerStarted(load.job);
    while (!releaseWorker) std::this_thread::sleep_for(1ms);
    EndLoadWorker(load.job);
}

void WorkerThatEndsAtOnce(LoadContext& load) {
    workerRan = true;
    SignalWorkerStarted(load.job);
    EndLoadWorker(load.job);
}

void WorkerThatMustNotRun(LoadContext& load) {
    SignalWorkerStarted(load.job);
    ADD_FAILURE() << "a second worker started";
    EndLoadWorker(load.job);
}

class WorkerLifecycle : public ::testing::Test {
protected:
    void SetUp() override {
        workerRan = false;
        releaseWorker = false;
    }
    void TearDown() override {
        releaseWorker = true;
        load.waitForWorkerEnd();
    }

    test::FakeClock lineClock;
    test::ScriptedInstrument instrument{lineClock};
    std::ostringstream errors;
    Load load{instrument, platform::SystemClock(), errors};
};

TEST_F(WorkerLifecycle, StartReturnsOnceTheWorkerRunsWithTheStartedBitClearedAgain) {
    load.startWorker(WorkerThatWaitsForRelease);

    EXPECT_TRUE(workerRan);
    EXPECT_EQ(ReadJob(load.job(), &LoadJob::workerFlags) & kWorkerStartedBit, 0u);
    EXPECT_NE(ReadJob(load.job(), &LoadJob::workerHandle), 0u);

    releaseWorker = true;
    load.waitForWorkerEnd();
    EXPECT_EQ(ReadJob(load.job(), &LoadJob::workerHandle), 0u);
}

TEST_F(WorkerLifecycle, WorkerThatEndsAtOnceLeavesNoRegistration) {
    for (int round = 0; round < 20; ++round) {
        workerRan = false;
        load.startWorker(WorkerThatEndsAtOnce);
        EXPECT_TRUE(workerRan);
        // The handle was stored before the worker could unregister, so its EndLoadWorker
        // clears it; nothing else does here.
        auto deadline = std::chrono::steady_clock::now() + 5s;
        while (ReadJob(load.job(), &LoadJob::workerHandle) != 0 &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        EXPECT_EQ(ReadJob(load.job(), &LoadJob::workerHandle), 0u) << "load " << round;
    }
}

TEST_F(WorkerLifecycle, SecondStartWhileAWorkerIsRegisteredStartsNothing) {
    load.startWorker(WorkerThatWaitsForRelease);
    auto handle = ReadJob(load.job(), &LoadJob::workerHandle);
    WriteJob(load.job(), &LoadJob::phase, LoadPhase::Connecting);

    load.startWorker(WorkerThatMustNotRun);

    EXPECT_EQ(ReadJob(load.job(), &LoadJob::workerHandle), handle);
    EXPECT_EQ(ReadJob(load.job(), &LoadJob::phase), LoadPhase::Connecting);
    EXPECT_EQ(ReadJob(load.job(), &LoadJob::result), LoadResult::NoError);
}

TEST_F(WorkerLifecycle, ResetBeforeTheWorkerUnregistersLeavesNoneRegistered) {
    load.startWorker(WorkerThatWaitsForRelease);
    load.resetJob(256);
    EXPECT_EQ(ReadJob(load.job(), &LoadJob::workerHandle), 0u);
    releaseWorker = true;
    load.waitForWorkerEnd();
    EXPECT_EQ(ReadJob(load.job(), &LoadJob::workerHandle), 0u);
}

// What the last worker below found had asked it to stop.
std::string causeSeen;

// Waits until its load is asked to stop, then ends as a stopped load does.
void WorkerThatRunsUntilStopped(LoadContext& load) {
    SignalWorkerStarted(load.job);
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!LoadStopRequested(load) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    causeSeen = LoadStopCause(load.job);
    SetLoadResult(load.job, LoadStopRequested(load) ? LoadResult::Aborted : LoadResult::TimedOut);
    EndLoadWorker(load.job);
}

void WorkerThatChecksItsStop(LoadContext& load) {
    SignalWorkerStarted(load.job);
    causeSeen = LoadStopCause(load.job);
    if (LoadStopRequested(load)) SetLoadResult(load.job, LoadResult::Aborted);
    EndLoadWorker(load.job);
}

TEST_F(WorkerLifecycle, AStopRequestReachesTheRunningWorkerAndNoLaterOne) {
    load.requestStop("before");  // with no worker: nothing to stop
    load.startWorker(WorkerThatRunsUntilStopped);

    load.requestStop("SIGTERM");
    load.requestStop("window");
    load.waitForWorkerEnd();
    EXPECT_EQ(ReadJob(load.job(), &LoadJob::result), LoadResult::Aborted);
    EXPECT_EQ(causeSeen, "SIGTERM") << "the first request that reached the load names it";

    load.resetJob(256);
    load.startWorker(WorkerThatChecksItsStop);
    load.waitForWorkerEnd();
    EXPECT_EQ(ReadJob(load.job(), &LoadJob::result), LoadResult::NoError)
        << "each load has its own stop";
    EXPECT_EQ(causeSeen, "");
}

}  // namespace
}  // namespace vantrel
