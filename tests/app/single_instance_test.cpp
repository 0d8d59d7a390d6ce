// The single-instance lock: the first copy holds it, a later copy of the same user finds it
// held and reaches the first copy's window; the fallback directory must be private.
#include "platform/single_instance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace vantrel::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vantrel-instance-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        const char* previous = std::getenv("XDG_RUNTIME_DIR");
        if (previous != nullptr) previous_ = previous;
        ::setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
    }
    void TearDown() override {
        if (previous_.empty()) ::unsetenv("XDG_RUNTIME_DIR");
        else ::setenv("XDG_RUNTIME_DIR", previous_.c_str(), 1);
        fs::remove_all(root_);
    }

    fs::path root_;

private:
    std::string previous_;
};

TEST_F(SingleInstanceTest, SecondCopyFindsTheLockHeldAndItsRequestReachesTheFirst) {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::string> titles;

    SingleInstance first("Vantrel Bootloader");
    ASSERT_EQ(first.state(), SingleInstance::State::First);
    first.AnswerLaterCopies([&](const std::string& title) {
        std::lock_guard hold(mutex);
        titles.push_back(title);
        arrived.notify_all();
    });

    {
        SingleInstance second("Vantrel Bootloader");
        EXPECT_EQ(second.state(), SingleInstance::State::Second);
        second.AskToBringForward("Vantrel Bootloader");
    }
    std::unique_lock hold(mutex);
    ASSERT_TRUE(arrived.wait_for(hold, 5s, [&] { return !titles.empty(); }));
    EXPECT_EQ(titles, std::vector<std::string>{"Vantrel Bootloader"});
}

TEST_F(SingleInstanceTest, TheLockIsFreeAgainOnceTheFirstCopyHasEnded) {
    { SingleInstance first("Vantrel Bootloader"); ASSERT_EQ(first.state(), SingleInstance::State::First); }
    SingleInstance next("Vantrel Bootloader");
    EXPECT_EQ(next.state(), SingleInstance::State::First);
}

TEST_F(SingleInstanceTest, NoUsableDirectoryMeansNoLock) {
    ::setenv("XDG_RUNTIME_DIR", (root_ / "missing").c_str(), 1);
    SingleInstance instance("Vantrel Bootloader");
    EXPECT_EQ(instance.state(), SingleInstance::State::Failed);
}

TEST_F(SingleInstanceTest, PrivateDirectoryIsCreatedForTheUserAlone) {
    auto directory = PrivateDirectory(root_ / "private");
    ASSERT_TRUE(directory);
    struct stat status{};
    ASSERT_EQ(::stat(directory->c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_EQ(status.st_uid, ::geteuid());
    EXPECT_TRUE(PrivateDirectory(root_ / "private")) << "an existing private directory is used";
}

TEST_F(SingleInstanceTest, PrivateDirectoryRefusesOneOthersMayEnterOrALink) {
    fs::create_directory(root_ / "open");
    ::chmod((root_ / "open").c_str(), 0755);
    EXPECT_FALSE(PrivateDirectory(root_ / "open"));

    fs::create_directory(root_ / "target");
    ::chmod((root_ / "target").c_str(), 0700);
    fs::create_directory_symlink(root_ / "target", root_ / "link");
    EXPECT_FALSE(PrivateDirectory(root_ / "link"));

    std::ofstream(root_ / "file") << "x";
    EXPECT_FALSE(PrivateDirectory(root_ / "file"));
}

}  // namespace
}  // namespace vantrel::platform
