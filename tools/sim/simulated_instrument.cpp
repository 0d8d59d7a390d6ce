#include "simulated_instrument.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <system_error>

#include "line_speed.h"

namespace vantrel::sim {
namespace {

using SteadyClock = std::chrono::steady_clock;

// When paced, the instrument stops reading once this many bytes wait to be taken: the output
// queue that the program asks its serial driver for. Up to then bytes flow as into that queue,
// so a short write never waits on the line; beyond it the host's writes wait in the tty. Each
// byte is tagged with the speed the host had set when it was read.
constexpr std::size_t kPacedQueueBytes = 32 * 1024;

// The longest the line thread sleeps with nothing to do; stop() wakes it at once anyway.
constexpr auto kIdleWait = std::chrono::milliseconds(500);

// A reply the host's full input queue does not take at once gets this long.
constexpr int kSendWaitMilliseconds = 1000;

int MillisecondsUntil(SteadyClock::time_point deadline, SteadyClock::time_point now) {
    if (deadline <= now) return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count());
}

// The time a byte takes on the line: a start bit, 8 data bits and a stop bit.
SteadyClock::duration ByteTime(std::uint32_t baud, double pacing) {
    if (baud == 0 || pacing <= 0) return SteadyClock::duration::zero();
    return std::chrono::duration_cast<SteadyClock::duration>(
        std::chrono::duration<double>(10.0 / (baud * pacing)));
}

void CloseDescriptor(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

std::filesystem::path DefaultPortDirectory() {
    if (const char* dir = std::getenv("VANTREL_PORT_DIR"); dir != nullptr && *dir != '\0') {
        return dir;
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : "") / ".vantrel" / "ports";
}

SimulatedInstrument::SimulatedInstrument(InstrumentConfig config) : config_(std::move(config)) {}

SimulatedInstrument::~SimulatedInstrument() { stop(); }

bool SimulatedInstrument::start() {
    if (thread_.joinable() || master_ >= 0) {
        error_ = "already started";
        return false;
    }
    error_.clear();
    images_ = ReadFileSet(config_.fileSet, error_);
    if (!error_.empty()) return false;
    protocol_.emplace(ProtocolSettings{config_.handshakeReply, images_, config_.eraseDelay,
                                       config_.replyFaults, config_.lineFaults,
                                       config_.checksumWord});
    if (!openPty() || !makeLink()) {
        stop();
        return false;
    }
    if (!config_.lineLogPath.empty()) {
        lineLogFile_ = std::fopen(config_.lineLogPath.c_str(), "w");
        if (lineLogFile_ == nullptr) {
            error_ = "cannot write transcript " + config_.lineLogPath.string();
            stop();
            return false;
        }
        std::fprintf(lineLogFile_, "# vantrel-sim transcript: pty %s, link %s\n",
                     slavePath_.c_str(), linkPath_.c_str());
        for (std::size_t index = 0; index < images_.size(); ++index) {
            std::fprintf(lineLogFile_, "# image %zu: %s, %zu bytes to send\n", index,
                         images_[index].name.c_str(), images_[index].bytes.size());
        }
        std::fprintf(lineLogFile_,
                     "# seconds since start, recv|sent|event, byte, baud the host had set, "
                     "what\n");
    }
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        error_ = std::string("pipe: ") + std::strerror(errno);
        stop();
        return false;
    }
    wakeRead_ = wake[0];
    wakeWrite_ = wake[1];
    {
        std::lock_guard lock(mutex_);
        lineLog_.clear();
        received_.clear();
        sent_.clear();
        findings_.clear();
        status_ = InstrumentStatus{};
        status_.running = true;
    }
    outgoing_.clear();
    unpublished_ = {};
    stallUntil_ = {};
    lastBaud_ = 0;
    outputHeld_ = false;
    stopping_ = false;
    started_ = SteadyClock::now();
    thread_ = std::thread(&SimulatedInstrument::run, this);
    return true;
}

bool SimulatedInstrument::openPty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128];
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
        ::ptsname_r(master_, name, sizeof name) != 0) {
        error_ = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    slavePath_ = name;
    // Our own descriptor of the slave keeps the pty alive: without it the master reads EIO
    // whenever the host has its end closed, between loads and before the first.
    ownSlave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (ownSlave_ < 0) {
        error_ = "cannot open " + slavePath_.string() + ": " + std::strerror(errno);
        return false;
    }
    // Raw from the start: a fresh pty echoes, and the echo of our own replies would come back
    // as received bytes until the host has set its end up. The speed stays the driver's, so
    // a host that never sets one shows up in the findings.
    termios settings{};
    if (::tcgetattr(ownSlave_, &settings) == 0) {
        ::cfmakeraw(&settings);
        ::tcsetattr(ownSlave_, TCSANOW, &settings);
    }
    return true;
}

bool SimulatedInstrument::makeLink() {
    const auto directory =
        config_.portDirectory.empty() ? DefaultPortDirectory() : config_.portDirectory;
    std::error_code ec;
    std::filesystem::create_directories(directory, ec);
    if (ec) {
        error_ = "cannot create port directory " + directory.string() + ": " + ec.message();
        return false;
    }
    linkPath_ = directory / ("com" + std::to_string(config_.comNumber));
    const auto existing = std::filesystem::symlink_status(linkPath_, ec);
    if (std::filesystem::exists(existing) && !std::filesystem::is_symlink(existing)) {
        error_ = linkPath_.string() + " exists and is not a link; left alone";
        linkPath_.clear();
        return false;
    }
    // A new link renamed over the old one: a stale link is replaced without a moment in
    // which the name is missing.
    const auto fresh = directory / (".com" + std::to_string(config_.comNumber) + ".new." +
                                    std::to_string(::getpid()));
    std::filesystem::remove(fresh, ec);
    std::filesystem::create_symlink(slavePath_, fresh, ec);
    if (!ec) std::filesystem::rename(fresh, linkPath_, ec);
    if (ec) {
        error_ = "cannot link " + linkPath_.string() + ": " + ec.message();
        std::filesystem::remove(fresh, ec);
        linkPath_.clear();
        return false;
    }
    return true;
}

void SimulatedInstrument::stop(std::chrono::milliseconds unreadLimit) {
    if (thread_.joinable()) {
        stopping_ = true;
        const char wake = 1;
        [[maybe_unused]] auto ignored = ::write(wakeWrite_, &wake, 1);
        thread_.join();
    }
    // The bytes waiting in the host's end are counted through the slave that the instrument
    // holds (none after a hang-up).
    const auto deadline = SteadyClock::now() + unreadLimit;
    for (int unread = 0; ownSlave_ >= 0 && ::ioctl(ownSlave_, FIONREAD, &unread) == 0 &&
                         unread > 0 && SteadyClock::now() < deadline;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    CloseDescriptor(master_);
    CloseDescriptor(ownSlave_);
    CloseDescriptor(wakeRead_);
    CloseDescriptor(wakeWrite_);
    if (!linkPath_.empty()) {
        // Another instrument may have taken the name over since; its link stays.
        std::error_code ec;
        if (std::filesystem::read_symlink(linkPath_, ec) == slavePath_) {
            std::filesystem::remove(linkPath_, ec);
        }
    }
    if (lineLogFile_ != nullptr) {
        for (const Finding& finding : findings()) {
            std::fprintf(lineLogFile_, "# finding: %s\n", Describe(finding).c_str());
        }
        std::fclose(lineLogFile_);
        lineLogFile_ = nullptr;
    }
    std::lock_guard lock(mutex_);
    status_.running = false;
    changed_.notify_all();
}

void SimulatedInstrument::run() {
    // A byte is tagged with the speed the host has set when it is read, so the bytes before a
    // change of speed must be read in the pause the host makes before it (a second; 50 ms on a
    // test's fast clock). Above the other threads of a busy machine this one reads in time;
    // where the system refuses the priority (no privilege) it reads at the usual one.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), -10);
    const bool paced = config_.pacing > 0;
    // With a hang-up or a stall ahead the instrument takes the host's bytes in lockstep: it
    // holds the host's output from the moment bytes come until it has taken them. The host is
    // then a write or so ahead when the fault comes, not a whole pty buffer (some 18 KB) or
    // more (an instrument that reads as fast as bytes come can hold a whole image unread), and
    // its writes fail or block inside the image the fault names, as on a line that goes dead
    // or stops taking bytes.
    const bool lockstep = !config_.lineFaults.empty();
    std::deque<Incoming> queue;
    SteadyClock::time_point lineFreeAt{};
    auto releaseOf = [&](const Incoming& incoming) {
        return std::max(lineFreeAt, incoming.arrived) + ByteTime(incoming.baud, config_.pacing);
    };
    std::uint8_t buffer[4096];
    while (!stopping_) {
        auto now = SteadyClock::now();
        sendDue(now);
        while (!queue.empty() && now >= stallUntil_ && master_ >= 0) {
            auto at = queue.front().arrived;
            if (paced) {
                const auto release = releaseOf(queue.front());
                if (release > now) break;
                lineFreeAt = at = release;
            }
            const Incoming incoming = queue.front();
            queue.pop_front();
            takeByte(incoming, at);
        }
        publish();
        if (master_ < 0) break;  // hung up

        now = SteadyClock::now();
        const bool stalled = now < stallUntil_;
        // A full queue is not read: the host's writes then wait in the tty, as behind a full
        // transmit queue.
        const bool full = paced && queue.size() >= kPacedQueueBytes;
        holdOutput(stalled || (lockstep && !queue.empty()));
        auto deadline = now + kIdleWait;
        if (!outgoing_.empty()) deadline = std::min(deadline, outgoing_.front().due);
        if (stalled) {
            deadline = std::min(deadline, stallUntil_);
        } else if (paced && !queue.empty()) {
            deadline = std::min(deadline, releaseOf(queue.front()));
        } else if (!queue.empty()) {
            deadline = now;
        }
        pollfd ready[2] = {{master_, static_cast<short>(stalled || full ? 0 : POLLIN), 0},
                           {wakeRead_, POLLIN, 0}};
        ::poll(ready, 2, MillisecondsUntil(deadline, now));
        if ((ready[1].revents & POLLIN) != 0) {
            while (::read(wakeRead_, buffer, sizeof buffer) > 0) {
            }
        }
        if (stalled || full || (ready[0].revents & POLLIN) == 0) continue;
        if (lockstep) holdOutput(true);
        // The host changes speed only after a pause of a second or more, so the speed now is
        // the speed of every byte waiting.
        const std::uint32_t baud = LineBaud(master_);
        const bool framed = LineFramed(master_);
        const auto arrived = SteadyClock::now();
        for (;;) {
            // A paced queue fills no further than its size, however fast the host writes: a
            // host that kept writing would otherwise keep this loop reading a whole image.
            std::size_t room = sizeof buffer;
            if (paced)
                room = std::min(room, kPacedQueueBytes - std::min(kPacedQueueBytes, queue.size()));
            if (room == 0) break;
            const ssize_t count = ::read(master_, buffer, room);
            if (count <= 0) break;
            for (ssize_t index = 0; index < count; ++index) {
                queue.push_back({buffer[index], baud, framed, arrived});
            }
        }
    }
    holdOutput(false);
    std::lock_guard lock(mutex_);
    status_.running = false;
    changed_.notify_all();
}

void SimulatedInstrument::takeByte(const Incoming& incoming, SteadyClock::time_point at) {
    lastBaud_ = incoming.baud;
    const Reaction reaction = protocol_->receive(incoming.byte, incoming.baud);
    const bool stall = reaction.lineFault && reaction.lineFault->kind == LineFault::Kind::Stall;
    // Held at once, so that whoever sees the byte taken sees the line stalled.
    if (stall) {
        const auto duration = reaction.lineFault->duration;
        stallUntil_ = duration == LineFault::kForever ? SteadyClock::time_point::max()
                                                      : SteadyClock::now() + duration;
        holdOutput(true);
    }
    const auto time = sinceStart(at);
    record({time, Direction::Received, reaction.role, incoming.byte, incoming.baud, reaction.image,
            reaction.offset, reaction.size, reaction.detail});
    for (Finding finding : reaction.findings) {
        finding.time = time;
        addFinding(finding);
    }
    if (!incoming.framed) {
        Finding finding;
        finding.kind = FindingKind::WrongFrame;
        finding.time = time;
        finding.image = reaction.image;
        finding.offset = reaction.offset;
        finding.got = incoming.byte;
        finding.baud = incoming.baud;
        addFinding(finding);
    }
    auto event = [&](Role role, std::int32_t detail) {
        record({sinceStart(SteadyClock::now()), Direction::Event, role, 0, lineBaud(),
                reaction.image, reaction.offset, reaction.size, detail});
    };
    if (reaction.silent) event(Role::Silent, static_cast<std::int32_t>(*reaction.silent));
    if (reaction.lineFault) {
        if (!stall) {
            event(Role::HangUp, 0);
            hangUp();
            finishLoad(LoadEnd::HangUp);
            return;
        }
        const auto duration = reaction.lineFault->duration;
        event(Role::Stall, duration == LineFault::kForever
                               ? kStallForever
                               : static_cast<std::int32_t>(duration.count()));
    }
    if (reaction.erasing && !reaction.replies.empty()) {
        event(Role::Erasing, static_cast<std::int32_t>(reaction.replyDelay.count()));
    }
    if (reaction.replies.empty()) {
        if (reaction.loadFinished) finishLoad(*reaction.loadFinished);
        return;
    }
    const auto due = SteadyClock::now() + reaction.replyDelay;
    auto place = std::upper_bound(outgoing_.begin(), outgoing_.end(), due,
                                  [](auto time, const Outgoing& out) { return time < out.due; });
    std::vector<Outgoing> replies;
    for (const auto& reply : reaction.replies) {
        replies.push_back({due, reply.byte, reply.role, reaction.image, std::nullopt});
    }
    replies.back().finishesLoad = reaction.loadFinished;
    outgoing_.insert(place, replies.begin(), replies.end());
}

void SimulatedInstrument::sendDue(SteadyClock::time_point now) {
    while (!outgoing_.empty() && outgoing_.front().due <= now && master_ >= 0) {
        const Outgoing out = outgoing_.front();
        outgoing_.erase(outgoing_.begin());
        // Published before it goes, so that a host holding the byte finds it in sentBytes()
        // and the load it ends finished.
        record({sinceStart(SteadyClock::now()), Direction::Sent, out.role, out.byte,
                LineBaud(master_), out.image, -1, 0, 0});
        if (out.finishesLoad) finishLoad(*out.finishesLoad);
        publish();
        // A byte the host's input queue has no room for is lost, as on a real line.
        if (::write(master_, &out.byte, 1) != 1 && errno == EAGAIN) {
            pollfd ready{master_, POLLOUT, 0};
            ::poll(&ready, 1, kSendWaitMilliseconds);
            [[maybe_unused]] auto ignored = ::write(master_, &out.byte, 1);
        }
    }
}

void SimulatedInstrument::holdOutput(bool hold) {
    if (hold == outputHeld_ || ownSlave_ < 0) return;
    // Suspends the slave's output: the host's writes to its end block at once, where merely
    // not reading would let some 18 KB through into the pty's buffers first.
    ::tcflow(ownSlave_, hold ? TCOOFF : TCOON);
    outputHeld_ = hold;
}

void SimulatedInstrument::hangUp() {
    // Closing the master with no other slave descriptor of ours left is the hang-up: the
    // host's reads then see end of file and its writes fail with EIO.
    CloseDescriptor(master_);
    CloseDescriptor(ownSlave_);
    outgoing_.clear();
    unpublished_.hungUp = true;
}

void SimulatedInstrument::finishLoad(LoadEnd end) {
    record({sinceStart(SteadyClock::now()), Direction::Event, Role::LoadFinished, 0, lineBaud(), -1,
            -1, 0, static_cast<std::int32_t>(end)});
    if (lineLogFile_ != nullptr) std::fflush(lineLogFile_);
    unpublished_.loadEnds.push_back(end);
}

void SimulatedInstrument::record(const LineLogEntry& entry) {
    if (lineLogFile_ != nullptr) {
        std::fputs(FormatLine(entry).c_str(), lineLogFile_);
        std::fputc('\n', lineLogFile_);
    }
    unpublished_.entries.push_back(entry);
}

void SimulatedInstrument::addFinding(const Finding& finding) {
    unpublished_.findings.push_back(finding);
}

void SimulatedInstrument::publish() {
    if (unpublished_.entries.empty() && unpublished_.findings.empty()) return;
    std::lock_guard lock(mutex_);
    for (const Finding& finding : unpublished_.findings) {
        Finding* last = findings_.empty() ? nullptr : &findings_.back();
        if (last != nullptr && last->kind == finding.kind && finding.image >= 0 &&
            last->image == finding.image && last->offset + last->count == finding.offset) {
            ++last->count;
        } else {
            findings_.push_back(finding);
        }
    }
    for (const LineLogEntry& entry : unpublished_.entries) {
        if (entry.direction == Direction::Received) {
            received_.push_back(entry.byte);
        } else if (entry.direction == Direction::Sent) {
            sent_.push_back(entry.byte);
        }
        if (config_.keepLineLog) lineLog_.push_back(entry);
    }
    for (LoadEnd end : unpublished_.loadEnds) {
        ++status_.loadsFinished;
        status_.lastEnd = end;
    }
    status_.bytesReceived = received_.size();
    status_.bytesSent = sent_.size();
    status_.findings = findings_.size();
    status_.hungUp = status_.hungUp || unpublished_.hungUp;
    unpublished_.entries.clear();
    unpublished_.findings.clear();
    unpublished_.loadEnds.clear();
    unpublished_.hungUp = false;
    changed_.notify_all();
}

std::uint32_t SimulatedInstrument::lineBaud() const {
    return master_ >= 0 ? LineBaud(master_) : lastBaud_;
}

std::chrono::microseconds SimulatedInstrument::sinceStart(SteadyClock::time_point at) const {
    return std::chrono::duration_cast<std::chrono::microseconds>(at - started_);
}

std::vector<LineLogEntry> SimulatedInstrument::lineLog() const {
    std::lock_guard lock(mutex_);
    return lineLog_;
}

std::vector<std::uint8_t> SimulatedInstrument::receivedBytes() const {
    std::lock_guard lock(mutex_);
    return received_;
}

std::vector<std::uint8_t> SimulatedInstrument::sentBytes() const {
    std::lock_guard lock(mutex_);
    return sent_;
}

std::vector<Finding> SimulatedInstrument::findings() const {
    std::lock_guard lock(mutex_);
    return findings_;
}

InstrumentStatus SimulatedInstrument::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

bool SimulatedInstrument::waitUntil(const std::function<bool(const InstrumentStatus&)>& condition,
                                    std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return condition(status_); });
}

bool SimulatedInstrument::waitForBytesReceived(std::size_t count,
                                               std::chrono::milliseconds timeout) const {
    return waitUntil([count](const InstrumentStatus& s) { return s.bytesReceived >= count; },
                     timeout);
}

bool SimulatedInstrument::waitForLoadsFinished(int count, std::chrono::milliseconds timeout) const {
    return waitUntil([count](const InstrumentStatus& s) { return s.loadsFinished >= count; },
                     timeout);
}

}  // namespace vantrel::sim
