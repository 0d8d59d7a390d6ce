/*
 * Tests the helpers that reset, index and end a load job's record. Each test builds its own
 * JobRecord, writes it through WriteJob or the dedicated setters, calls the helper and reads the
 * fields back, so no state passes between tests.
 */
#include "job/load_job.h"

#include <gtest/gtest.h>

#include <string>

namespace vantrel {
namespace {

// Gives each field a value different from its reset one, so that a field ResetJobFields skipped
// would show: the handle 77, for example, must come back as 0.
void FillEveryField(JobRecord& job) {
    WriteJob(job, &LoadJob::workerHandle, std::uint64_t{77});
    WriteJob(job, &LoadJob::workerFlags, std::uint32_t{0x5});
    WriteJob(job, &LoadJob::argumentCount, 4);
    for (int slot = 0; slot < kArgumentSlotCount; ++slot) SetArgumentSlot(job, slot, "slot");
    WriteJob(job, &LoadJob::phase, LoadPhase::Writing);
    SetLoadResult(job, LoadResult::TimedOut);
    SetRevision(job, "Revision03");
    WriteJob(job, &LoadJob::bytesSent, 1002);
    WriteJob(job, &LoadJob::currentFile, std::string("INIT.AXF"));
    WriteJob(job, &LoadJob::fileSize, 9999);
    WriteJob(job, &LoadJob::fileTotal, 7);
    WriteJob(job, &LoadJob::failureDetail, std::string("COM8: no such device"));
    WriteJob(job, &LoadJob::fullLoad, 1);
}

TEST(ResetJobFields, ClearsEveryFieldButTheFlagsAndFullLoad) {
    JobRecord job;
    FillEveryField(job);
    ResetJobFields(job);

    EXPECT_EQ(ReadJob(job, &LoadJob::workerHandle), 0u);
    EXPECT_EQ(ReadJob(job, &LoadJob::argumentCount), 0);
    for (int slot = 0; slot < kArgumentSlotCount; ++slot)
        EXPECT_EQ(ReadArgumentSlot(job, slot), "");
    EXPECT_EQ(ReadJob(job, &LoadJob::phase), LoadPhase::Ready);
    EXPECT_EQ(ReadJob(job, &LoadJob::result), LoadResult::NoError);
    EXPECT_EQ(ReadJob(job, &LoadJob::revision), "");
    EXPECT_EQ(ReadJob(job, &LoadJob::bytesSent), 0);
    EXPECT_EQ(ReadJob(job, &LoadJob::currentFile), "");
    EXPECT_EQ(ReadJob(job, &LoadJob::fileSize), 0);
    EXPECT_EQ(ReadJob(job, &LoadJob::fileTotal), 0);
    EXPECT_EQ(ReadJob(job, &LoadJob::failureDetail), "");
    // These two survive the reset, so they still hold the 0x5 and 1 written by the fill.
    EXPECT_EQ(ReadJob(job, &LoadJob::workerFlags), 0x5u);
    EXPECT_EQ(ReadJob(job, &LoadJob::fullLoad), 1);
}

// Slot 2 lies between the two written ones, so a wrong index or an overrun from slot 1 could leave
// text in it.
TEST(ArgumentSlots, WritingOneSlotLeavesTheOthers) {
    JobRecord job;
    SetArgumentSlot(job, 1, "Q2");
    SetArgumentSlot(job, 3, "ALLK4");
    EXPECT_EQ(ReadArgumentSlot(job, 1), "Q2");
    EXPECT_EQ(ReadArgumentSlot(job, 2), "");
    EXPECT_EQ(ReadArgumentSlot(job, 3), "ALLK4");
}

// A handle of 0 stands for no worker; the call must then return with the phase still Ready.
TEST(EndLoadWorker, WithNoWorkerRegisteredChangesNothing) {
    JobRecord job;
    EndLoadWorker(job);
    EXPECT_EQ(ReadJob(job, &LoadJob::workerHandle), 0u);
    EXPECT_EQ(ReadJob(job, &LoadJob::phase), LoadPhase::Ready);
}

}  // namespace
}  // namespace vantrel
