// Who else holds a device: UUCP lock files and other processes' descriptors, in directories
// that stand in for /run/lock and /proc.
#include "platform/port_holders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>

#include "support/processes.h"
#include "support/working_directory.h"

namespace vantrel::platform {
namespace {

namespace fs = std::filesystem;

// The pid of a process that has ended.
int DeadPid() {
    pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

void WriteLock(const fs::path& file, int pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", pid);
    std::ofstream(file) << text;
}

class LockFiles : public ::testing::Test {
protected:
    test::WorkingDirectory work;
    fs::path locks = work.path();
    fs::path device = "/dev/ttyUSB0";
    fs::path file = locks / "LCK..ttyUSB0";
};

TEST(LockFileName, IsTheDeviceBelowDevWithSlashesTurned) {
    EXPECT_EQ(LockFileName("/dev/ttyUSB0"), "LCK..ttyUSB0");
    EXPECT_EQ(LockFileName("/dev/pts/3"), "LCK..pts_3");
    EXPECT_EQ(LockFileName("/tmp/odd/tty1"), "LCK..tty1");
}

TEST_F(LockFiles, ALiveProcessHoldsTheDeviceAndIsNamed) {
    WriteLock(file, ::getppid());
    auto holder = LockFileHolder({"/nonexistent", locks}, device);
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->pid, ::getppid());
    EXPECT_EQ(holder->lockFile, file);
    EXPECT_FALSE(holder->name.empty());

    UucpLock lock;
    std::optional<PortHolder> seen;
    EXPECT_FALSE(lock.acquire({locks}, device, seen));
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->pid, ::getppid());
}

// A lock file written long ago, so that it cannot be one that is being written now.
void MakeOld(const fs::path& file) {
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::minutes(10));
}

TEST_F(LockFiles, StaleOrUnreadableLocksAreIgnoredAndReplaced) {
    for (const std::string& content :
         {std::to_string(DeadPid()), std::string("garbage"), std::string()}) {
        SCOPED_TRACE(content);
        std::ofstream(file) << content;
        MakeOld(file);
        EXPECT_FALSE(LockFileHolder({locks}, device));

        UucpLock lock;
        std::optional<PortHolder> seen;
        ASSERT_TRUE(lock.acquire({locks}, device, seen));
        std::ifstream in(file);
        std::string text;
        std::getline(in, text);
        EXPECT_EQ(text.size(), 10u);
        EXPECT_EQ(std::stoi(text), ::getpid());
        lock.release();
        EXPECT_FALSE(fs::exists(file));
    }
}

TEST_F(LockFiles, OurLockIsRemovedButNotOneThatReplacedIt) {
    {
        UucpLock lock;
        std::optional<PortHolder> seen;
        ASSERT_TRUE(lock.acquire({"/nonexistent", locks}, device, seen));
        EXPECT_TRUE(fs::exists(file));
    }
    EXPECT_FALSE(fs::exists(file));

    UucpLock lock;
    std::optional<PortHolder> seen;
    ASSERT_TRUE(lock.acquire({locks}, device, seen));
    WriteLock(file, ::getppid());
    lock.release();
    EXPECT_TRUE(fs::exists(file));
}

// Another program creates its lock file empty and writes its pid a moment later: until then
// the device is held, not free.
TEST_F(LockFiles, AFreshLockWithoutAWholePidIsBeingWrittenAndHoldsTheDevice) {
    for (const std::string& content : {std::string(), std::string("     ")}) {
        SCOPED_TRACE("\"" + content + "\"");
        std::ofstream(file) << content;
        auto holder = LockFileHolder({locks}, device);
        ASSERT_TRUE(holder);
        EXPECT_EQ(holder->lockFile, file);
        UucpLock lock;
        std::optional<PortHolder> seen;
        EXPECT_FALSE(lock.acquire({locks}, device, seen));
        EXPECT_TRUE(fs::is_empty(file) || fs::file_size(file) == content.size())
            << "left as it was";
    }
}

// What lies at a lock file's name is read without following a link, without waiting for a
// writer, and no further than a pid's few bytes; what is not a regular file is no lock.
TEST_F(LockFiles, WhatIsNoLockFileIsReadAtOnceAndReplaced) {
    const fs::path elsewhere = locks / "elsewhere";
    WriteLock(elsewhere, ::getppid());
    const std::vector<std::pair<std::string, std::function<void()>>> plants = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0); }},
        {"a sparse file of 1 GiB",
         [&] {
             std::ofstream(file) << "";
             fs::resize_file(file, std::uintmax_t{1} << 30);
             MakeOld(file);
         }},
        {"a link to a live lock", [&] { fs::create_symlink(elsewhere, file); }},
    };
    for (const auto& [name, plant] : plants) {
        SCOPED_TRACE(name);
        fs::remove(file);
        plant();
        EXPECT_TRUE(test::FinishesWithin(2, std::size_t{64} << 20, [&] {
            const long before = test::PeakMemoryKilobytes();
            if (LockFileHolder({locks}, device)) return false;
            UucpLock lock;
            std::optional<PortHolder> seen;
            if (!lock.acquire({locks}, device, seen)) return false;
            return test::PeakMemoryKilobytes() - before < 4096 &&
                   fs::is_regular_file(fs::symlink_status(file)) && fs::file_size(file) == 11;
        }));
    }
    EXPECT_TRUE(fs::exists(elsewhere)) << "the link's target is left alone";
}

// Processes opening one device at once: only one of them holds it, whether its lock file was
// there before (of a process that has ended) or not.
TEST_F(LockFiles, ProcessesTakingOneLockAtOnceGetItOnce) {
    const int dead = DeadPid();
    for (const bool stale : {false, true}) {
        SCOPED_TRACE(stale ? "a stale lock to take over" : "no lock yet");
        int twice = 0;
        for (int trial = 0; trial < 150; ++trial) {
            fs::remove(file);
            if (stale) WriteLock(file, dead);
            const auto results = test::RunAtOnce(2, [&] {
                // Held until the process ends, which the other's attempt comes before.
                static UucpLock lock;
                std::optional<PortHolder> seen;
                return lock.acquire({locks}, device, seen) ? 1 : 0;
            });
            if (std::count(results.begin(), results.end(), 1) != 1) ++twice;
        }
        EXPECT_EQ(twice, 0) << "trials where the device was held by none or by more than one";
    }
}

// What a process that ends at once on a second stop signal removes: its own lock files, not
// those of the process it was forked from.
TEST_F(LockFiles, OurLockFilesCanBeRemovedAtOnceByThisProcessOnly) {
    UucpLock first;
    UucpLock second;
    std::optional<PortHolder> seen;
    ASSERT_TRUE(first.acquire({locks}, device, seen));
    ASSERT_TRUE(second.acquire({locks}, "/dev/ttyUSB1", seen));
    const auto other = test::RunAtOnce(1, [] {
        RemoveOurLockFiles();
        return 0;
    });
    ASSERT_EQ(other.size(), 1u);
    EXPECT_TRUE(fs::exists(file));
    RemoveOurLockFiles();
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(locks / "LCK..ttyUSB1"));
    first.release();
    EXPECT_TRUE(second.acquire({locks}, device, seen)) << "the device is free again";
}

TEST_F(LockFiles, ADirectoryThatCannotBeWrittenIsPassedOver) {
    UucpLock lock;
    std::optional<PortHolder> seen;
    EXPECT_TRUE(lock.acquire({"/nonexistent/locks"}, device, seen));
}

class OtherOpeners : public ::testing::Test {
protected:
    void process(const std::string& pid, const std::string& name, const std::vector<fs::path>& open,
                 const std::string& commandLine = "") {
        fs::create_directories(proc / pid / "fd");
        std::ofstream(proc / pid / "comm") << name << "\n";
        std::ofstream(proc / pid / "cmdline") << commandLine;
        int fd = 0;
        for (const auto& target : open)
            fs::create_symlink(target, proc / pid / "fd" / std::to_string(fd++));
    }
    test::WorkingDirectory work;
    fs::path proc = work.path() / "proc";
};

TEST_F(OtherOpeners, AProcessWithTheDeviceOpenIsFound) {
    process("1200", "bash", {"/dev/pts/1", "/dev/null"});
    process("1300", "minicom", {"/dev/null", "/dev/ttyUSB0"});
    fs::create_directories(proc / "sys");
    auto holder = OpenHolder(proc, "/dev/ttyUSB0");
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->pid, 1300);
    EXPECT_EQ(holder->name, "minicom");
    EXPECT_FALSE(OpenHolder(proc, "/dev/ttyUSB1"));
}

// The kernel keeps 15 characters of a process's name; its command line has the whole of it.
TEST_F(OtherOpeners, AHolderIsNamedByItsWholeProgramName) {
    process("1500", "serial-monitor-", {"/dev/ttyUSB0"},
            std::string("/opt/tools/serial-monitor-deluxe\0--port\0/dev/ttyUSB0\0", 52));
    process("1600", "kworker", {"/dev/ttyUSB1"});
    process("1650", "sshd", {"/dev/ttyUSB3"}, std::string("sshd: operator@pts/0\0", 21));
    process("1700", "esc\x1b[2Jape", {"/dev/ttyUSB2"}, std::string("/bin/esc\x1b[2Jape\0", 17));
    EXPECT_EQ(OpenHolder(proc, "/dev/ttyUSB0")->name, "serial-monitor-deluxe");
    EXPECT_EQ(OpenHolder(proc, "/dev/ttyUSB1")->name, "kworker")
        << "no command line: the short name";
    EXPECT_EQ(OpenHolder(proc, "/dev/ttyUSB3")->name, "sshd")
        << "a retitled process: the short name";
    EXPECT_EQ(OpenHolder(proc, "/dev/ttyUSB2")->name, "esc?[2Jape")
        << "shown without control characters";
}

TEST_F(OtherOpeners, ThisProcessAndUnreadableProcessesDoNotCount) {
    process(std::to_string(::getpid()), "self", {"/dev/ttyUSB0"});
    fs::create_directories(proc / "1400");  // no fd directory that we may read
    EXPECT_FALSE(OpenHolder(proc, "/dev/ttyUSB0"));
    EXPECT_FALSE(OpenHolder(work.path() / "missing", "/dev/ttyUSB0"));
}

}  // namespace
}  // namespace vantrel::platform
