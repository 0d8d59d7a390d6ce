// Who else holds a device: UUCP lock files and other processes' descriptors, in directories
// that stand in for /run/lock and /proc.
#include "platform/port_holders.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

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

TEST_F(LockFiles, StaleOrUnreadableLocksAreIgnoredAndReplaced) {
    for (const std::string& content : {std::to_string(DeadPid()), std::string("garbage"), std::string()}) {
        SCOPED_TRACE(content);
        std::ofstream(file) << content;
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

TEST_F(LockFiles, ADirectoryThatCannotBeWrittenIsPassedOver) {
    UucpLock lock;
    std::optional<PortHolder> seen;
    EXPECT_TRUE(lock.acquire({"/nonexistent/locks"}, device, seen));
}

class OtherOpeners : public ::testing::Test {
protected:
    void process(const std::string& pid, const std::string& name, const std::vector<fs::path>& open) {
        fs::create_directories(proc / pid / "fd");
        std::ofstream(proc / pid / "comm") << name << "\n";
        int fd = 0;
        for (const auto& target : open) fs::create_symlink(target, proc / pid / "fd" / std::to_string(fd++));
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

TEST_F(OtherOpeners, ThisProcessAndUnreadableProcessesDoNotCount) {
    process(std::to_string(::getpid()), "self", {"/dev/ttyUSB0"});
    fs::create_directories(proc / "1400");  // no fd directory that we may read
    EXPECT_FALSE(OpenHolder(proc, "/dev/ttyUSB0"));
    EXPECT_FALSE(OpenHolder(work.path() / "missing", "/dev/ttyUSB0"));
}

}  // namespace
}  // namespace vantrel::platform
