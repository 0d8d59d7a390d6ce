// The single-instance lock: the first copy holds it, a later copy of the same user finds it
// held and reaches the first copy's window; the fallback directory must be private.
#include "platform/single_instance.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantrel::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each test gets a scratch directory as its runtime directory and a state directory beside
// it; the environment is restored afterwards.
class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vantrel-instance-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        for (const char* name : {"XDG_RUNTIME_DIR", "XDG_STATE_HOME"}) {
            const char* previous = std::getenv(name);
            previous_.emplace_back(name, previous != nullptr ? std::optional<std::string>(previous)
                                                             : std::nullopt);
        }
        ::setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
        fs::create_directory(root_ / "state");
        ::setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
    }
    void TearDown() override {
        for (const auto& [name, value] : previous_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
        fs::remove_all(root_);
    }

    fs::path root_;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> previous_;
};

// A later copy that connects to the first and asks for a title, at its own pace.
class LaterCopy {
public:
    explicit LaterCopy(const fs::path& socket) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
        connected_ =
            ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~LaterCopy() { ::close(fd_); }
    LaterCopy(const LaterCopy&) = delete;
    LaterCopy& operator=(const LaterCopy&) = delete;

    bool connected() const { return connected_; }
    bool Send(std::string_view bytes) const {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

// The titles that reached the first copy's window, as the listener thread hands them over.
class Arrivals {
public:
    SingleInstance::BringForward Recorder() {
        return [this](const std::string& title) {
            std::lock_guard hold(mutex_);
            titles_.push_back(title);
            arrived_.notify_all();
        };
    }
    // Waits up to `limit` for `count` titles; those that came.
    std::vector<std::string> WaitFor(std::chrono::milliseconds limit, std::size_t count = 1) {
        std::unique_lock hold(mutex_);
        arrived_.wait_for(hold, limit, [&] { return titles_.size() >= count; });
        return titles_;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::string> titles_;
};

TEST_F(SingleInstanceTest, SecondCopyFindsTheLockHeldAndItsRequestReachesTheFirst) {
    Arrivals arrivals;
    SingleInstance first("Vantrel Bootloader");
    ASSERT_EQ(first.state(), SingleInstance::State::First);
    EXPECT_EQ(first.Diagnostic(), "");
    EXPECT_TRUE(fs::exists(root_ / "Vantrel Bootloader.lock"));
    first.AnswerLaterCopies(arrivals.Recorder());

    {
        SingleInstance second("Vantrel Bootloader");
        EXPECT_EQ(second.state(), SingleInstance::State::Second);
        EXPECT_EQ(second.Diagnostic(), "");
        second.AskToBringForward("Vantrel Bootloader");
    }
    EXPECT_EQ(arrivals.WaitFor(5s), std::vector<std::string>{"Vantrel Bootloader"});
}

// A later copy that sends a byte every 100 ms for 20 s, far longer than any request may take,
// and never a whole line.
class Trickler {
public:
    explicit Trickler(const fs::path& socket) : copy_(socket) {
        thread_ = std::thread([this] {
            for (int i = 0; i < 200 && !stop_; ++i) {
                copy_.Send("V");
                std::this_thread::sleep_for(100ms);
            }
            trickling_ = false;
        });
    }
    ~Trickler() {
        stop_ = true;
        thread_.join();
    }
    Trickler(const Trickler&) = delete;
    Trickler& operator=(const Trickler&) = delete;

    bool connected() const { return copy_.connected(); }
    bool trickling() const { return trickling_; }

private:
    LaterCopy copy_;
    std::atomic<bool> stop_ = false;
    std::atomic<bool> trickling_ = true;
    std::thread thread_;
};

// A copy that trickles its request has one deadline for all of it: it neither keeps the next
// copy waiting nor holds up the first copy's end.
TEST_F(SingleInstanceTest, ATricklingCopyCannotHoldTheListener) {
    Arrivals arrivals;
    auto first = std::make_unique<SingleInstance>("Vantrel Bootloader");
    ASSERT_EQ(first->state(), SingleInstance::State::First);
    first->AnswerLaterCopies(arrivals.Recorder());

    {
        Trickler trickler(root_ / "Vantrel Bootloader.socket");
        ASSERT_TRUE(trickler.connected());
        SingleInstance second("Vantrel Bootloader");
        ASSERT_EQ(second.state(), SingleInstance::State::Second);
        second.AskToBringForward("Vantrel Bootloader");
        EXPECT_EQ(arrivals.WaitFor(20s), std::vector<std::string>{"Vantrel Bootloader"});
        EXPECT_TRUE(trickler.trickling()) << "the request came only once the trickler gave up";
    }

    Trickler trickler(root_ / "Vantrel Bootloader.socket");
    ASSERT_TRUE(trickler.connected());
    std::this_thread::sleep_for(200ms);  // the listener is reading the trickler's bytes
    first.reset();
    EXPECT_TRUE(trickler.trickling()) << "the first copy's end waited for the trickler";
}

// With every descriptor in use the listener cannot accept the waiting copy; it tries again at
// a gentle pace rather than spinning on the ready socket, and answers once it can.
TEST_F(SingleInstanceTest, AcceptFailingForLackOfDescriptorsDoesNotSpin) {
    Arrivals arrivals;
    SingleInstance first("Vantrel Bootloader");
    ASSERT_EQ(first.state(), SingleInstance::State::First);
    first.AnswerLaterCopies(arrivals.Recorder());
    // One copy answered first: the listener runs before the descriptors run out (the sanitizers'
    // runtime needs a descriptor to check a thread that starts without any).
    {
        LaterCopy early(root_ / "Vantrel Bootloader.socket");
        ASSERT_TRUE(early.Send("Vantrel Bootloader\n"));
        ASSERT_EQ(arrivals.WaitFor(5s).size(), 1u);
    }

    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    rlimit lowered = limit;
    lowered.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    std::vector<int> filler;
    for (int fd; (fd = ::dup(STDERR_FILENO)) >= 0;) filler.push_back(fd);
    ASSERT_EQ(errno, EMFILE);
    auto restore = [&] {
        for (int fd : filler) ::close(fd);
        filler.clear();
        ::setrlimit(RLIMIT_NOFILE, &limit);
    };

    // The copy's socket is made before the descriptors run out; it needs none to connect.
    ::close(filler.back());
    filler.pop_back();
    LaterCopy copy(root_ / "Vantrel Bootloader.socket");
    ASSERT_TRUE(copy.connected());
    ASSERT_TRUE(copy.Send("Vantrel Bootloader\n"));

    auto cpuTime = [] {
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        return std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    };
    const auto before = cpuTime();
    std::this_thread::sleep_for(1s);
    const auto used = cpuTime() - before;
    restore();
    // A spinning listener takes whatever share of a core it is given; a waiting one, next to none.
    EXPECT_LT(used, 100ms);
    EXPECT_EQ(arrivals.WaitFor(5s, 2),
              (std::vector<std::string>{"Vantrel Bootloader", "Vantrel Bootloader"}));
}

TEST_F(SingleInstanceTest, TheLockIsFreeAgainOnceTheFirstCopyHasEnded) {
    { SingleInstance first("Vantrel Bootloader"); ASSERT_EQ(first.state(), SingleInstance::State::First); }
    SingleInstance next("Vantrel Bootloader");
    EXPECT_EQ(next.state(), SingleInstance::State::First);
}

// What a copy makes of its lock, run in a child process (optionally as the user nobody): its
// state, and the one line it has to say.
struct Outcome {
    SingleInstance::State state;
    std::string diagnostic;
};

constexpr uid_t kNobody = 65534;

Outcome TryLock(bool asNobody) {
    int channel[2];
    if (::pipe(channel) != 0) return {SingleInstance::State::Failed, "no pipe"};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        if (asNobody && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(2);
        SingleInstance instance("Vantrel Bootloader");
        const std::string report =
            std::to_string(static_cast<int>(instance.state())) + instance.Diagnostic();
        (void)!::write(channel[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string report;
    char buffer[512];
    for (ssize_t length; (length = ::read(channel[0], buffer, sizeof buffer)) > 0;) {
        report.append(buffer, static_cast<std::size_t>(length));
    }
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (report.empty()) return {SingleInstance::State::Failed, "the child said nothing"};
    return {static_cast<SingleInstance::State>(report[0] - '0'), report.substr(1)};
}

struct LockCase {
    const char* name;
    std::function<void(const fs::path& root)> prepare;
    bool asNobody;
    SingleInstance::State state;
    std::vector<std::string> said;  // parts of the one line; none: nothing is said
};

void PrintTo(const LockCase& c, std::ostream* out) { *out << c.name; }

void Own(const fs::path& path, uid_t user, mode_t mode) {
    ASSERT_EQ(::chown(path.c_str(), user, user), 0);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

class LockPlaceTest : public SingleInstanceTest, public ::testing::WithParamInterface<LockCase> {};

// Where the lock goes and what is said when it cannot be had. The suite runs as root, so the
// directories and files of another user are made with chown.
TEST_P(LockPlaceTest, TheLockGoesToAPrivateDirectoryOrOneLineSaysWhyNot) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
    GetParam().prepare(root_);
    const Outcome outcome = TryLock(GetParam().asNobody);
    EXPECT_EQ(outcome.state, GetParam().state) << outcome.diagnostic;
    EXPECT_EQ(outcome.diagnostic.find('\n'), std::string::npos) << "one line";
    if (GetParam().said.empty()) {
        EXPECT_EQ(outcome.diagnostic, "");
    }
    for (const std::string& part : GetParam().said) {
        std::string expected = part;
        for (std::size_t at; (at = expected.find("ROOT")) != std::string::npos;) {
            expected.replace(at, 4, root_.string());
        }
        EXPECT_NE(outcome.diagnostic.find(expected), std::string::npos)
            << "expected \"" << expected << "\" in: " << outcome.diagnostic;
    }
}

const fs::path kFallback = "state/vantrel-bootloader";

INSTANTIATE_TEST_SUITE_P(
    SingleInstance, LockPlaceTest,
    ::testing::Values(
        LockCase{"PrivateRuntimeDirectory", [](const fs::path&) {}, false,
                 SingleInstance::State::First, {}},
        LockCase{"NoRuntimeDirectoryTakesTheStateDirectorySilently",
                 [](const fs::path&) { ::unsetenv("XDG_RUNTIME_DIR"); }, false,
                 SingleInstance::State::First, {}},
        // A runtime directory that another user owns (one a sudo run pointed at, say) is not
        // this user's: the lock goes to the state directory, and the line says so.
        LockCase{"RuntimeDirectoryOfAnotherUser",
                 [](const fs::path& root) {
                     fs::create_directory(root / "runtime");
                     Own(root / "runtime", kNobody, 0700);
                     ::setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
                 },
                 false, SingleInstance::State::First,
                 {"XDG_RUNTIME_DIR ROOT/runtime", "owned by user 65534",
                  "kept in ROOT/state/vantrel-bootloader"}},
        LockCase{"RuntimeDirectoryOpenToOthers",
                 [](const fs::path& root) {
                     fs::create_directory(root / "runtime");
                     Own(root / "runtime", 0, 0755);
                     ::setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
                 },
                 false, SingleInstance::State::First, {"mode 0755", "kept in ROOT/state"}},
        LockCase{"RuntimeDirectoryMissing",
                 [](const fs::path& root) {
                     ::setenv("XDG_RUNTIME_DIR", (root / "missing").c_str(), 1);
                 },
                 false, SingleInstance::State::First, {"ROOT/missing", "No such file"}},
        // Another user made the fallback first: nothing is taken, and the line says what to do.
        LockCase{"FallbackDirectoryOfAnotherUser",
                 [](const fs::path& root) {
                     ::unsetenv("XDG_RUNTIME_DIR");
                     fs::create_directory(root / kFallback);
                     Own(root / kFallback, kNobody, 0700);
                 },
                 false, SingleInstance::State::Failed,
                 {"ROOT/state/vantrel-bootloader", "owned by user 65534", "remove it"}},
        LockCase{"LockThatIsADirectory",
                 [](const fs::path& root) {
                     fs::create_directory(root / "Vantrel Bootloader.lock");
                 },
                 false, SingleInstance::State::Failed,
                 {"cannot open the single-instance lock ROOT/Vantrel Bootloader.lock",
                  "Is a directory", "remove it"}},
        // A lock left by a run as root in the user's own runtime directory: the user cannot
        // open it.
        LockCase{"LockFileOfAnotherUser",
                 [](const fs::path& root) {
                     Own(root, 0, 0711);
                     fs::create_directory(root / "runtime");
                     Own(root / "runtime", kNobody, 0700);
                     std::ofstream(root / "runtime" / "Vantrel Bootloader.lock") << "";
                     Own(root / "runtime" / "Vantrel Bootloader.lock", 0, 0600);
                     ::setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
                 },
                 true, SingleInstance::State::Failed,
                 {"cannot open the single-instance lock ROOT/runtime/Vantrel Bootloader.lock",
                  "Permission denied", "sudo"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SingleInstanceTest, TheFallbackServesEveryCopyAlike) {
    ::unsetenv("XDG_RUNTIME_DIR");
    SingleInstance first("Vantrel Bootloader");
    ASSERT_EQ(first.state(), SingleInstance::State::First);
    EXPECT_TRUE(fs::exists(root_ / kFallback / "Vantrel Bootloader.lock"));
    struct stat status{};
    ASSERT_EQ(::stat((root_ / kFallback).c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    SingleInstance second("Vantrel Bootloader");
    EXPECT_EQ(second.state(), SingleInstance::State::Second);
}

TEST_F(SingleInstanceTest, PrivateDirectoryIsCreatedForTheUserAlone) {
    EXPECT_EQ(MakePrivateDirectory(root_ / "private"), "");
    struct stat status{};
    ASSERT_EQ(::stat((root_ / "private").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_EQ(status.st_uid, ::geteuid());
    EXPECT_EQ(MakePrivateDirectory(root_ / "private"), "") << "an existing one is used";
}

TEST_F(SingleInstanceTest, PrivateDirectoryRefusesOneOthersMayEnterOrALink) {
    fs::create_directory(root_ / "open");
    ::chmod((root_ / "open").c_str(), 0755);
    EXPECT_EQ(MakePrivateDirectory(root_ / "open"), "open to others (mode 0755)");

    fs::create_directory(root_ / "target");
    ::chmod((root_ / "target").c_str(), 0700);
    fs::create_directory_symlink(root_ / "target", root_ / "link");
    EXPECT_EQ(MakePrivateDirectory(root_ / "link"), "not a directory");

    std::ofstream(root_ / "file") << "x";
    EXPECT_EQ(MakePrivateDirectory(root_ / "file"), "not a directory");

    EXPECT_EQ(MakePrivateDirectory(root_ / "missing" / "below"), "No such file or directory");
}

}  // namespace
}  // namespace vantrel::platform
