#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/load_observer.h"
#include "platform/exit_status.h"
#include "platform/serial_ports.h"
#include "platform/sha256.h"
#include "platform/state_files.h"

namespace vantrel::record {

// What one load was and how it ended, gathered from its reports: the line of loads.jsonl.
class LoadRecord final : public LoadObserver {
public:
    LoadRecord();

    void loadStarted(const LoadDescription& load) override;
    void portOpened(std::string_view comName, std::string_view device,
                    std::uint32_t baudRate) override;
    void portRefused(std::string_view reason) override;
    void handshakeReply(std::uint8_t reply) override;
    void revisionResolved(std::string_view revision) override;
    void imagesPlanned(std::span<const std::string> names) override;
    void fileMissing(const MissingFile& missing) override;
    void phaseChanged(LoadPhase phase) override;
    void imageStarted(std::string_view name, std::string_view path, std::int32_t fileBytes,
                      std::int32_t sizeToSend) override;
    void imageRead(std::span<const std::uint8_t> bytes) override;
    void imageSent() override;
    void progress(std::int32_t bytesSent) override;
    void pauseStarted(std::chrono::milliseconds planned) override;
    void pauseEnded() override;
    void speedChangeStarted(std::uint32_t baudRate) override;
    void speedChangeEnded() override;
    void checksumReported(int word) override;
    void loadEnded(LoadPhase phase, LoadResult result, std::string_view currentFile) override;
    void loadInterrupted(std::string_view cause) override;

    // Whether the load ended, and completed.
    bool ended() const { return ended_; }
    bool completed() const { return exitStatus_ == 0; }
    int comNumber() const { return load_.comNumber; }
    const std::string& started() const { return started_; }

    // The record as one line of JSON; `transcript` is the path of the load's transcript, if any.
    std::string jsonLine(const std::string& transcript) const;

private:
    enum class Activity { Connecting, Erasing, Writing, SpeedChange, Pause };
    struct Image {
        std::string name;
        std::optional<std::string> path;
        std::optional<std::int32_t> size;
        std::int32_t bytesSent = 0;
        std::optional<std::string> sha256;
    };

    Activity activity() const;
    // Counts the time since the last change towards what the load was doing.
    void account();
    Image& image(std::string_view name);

    using SteadyClock = std::chrono::steady_clock;
    std::string started_;
    std::string endedAt_;
    SteadyClock::time_point startMark_;
    SteadyClock::time_point endMark_;
    SteadyClock::time_point mark_;
    std::array<SteadyClock::duration, 5> spent_{};
    Activity base_ = Activity::Connecting;
    bool speedChanging_ = false;
    int pauses_ = 0;

    LoadDescription load_;
    // The device the port opened and what the system told of it then, or why it did not open.
    std::optional<std::string> device_;
    platform::DeviceFacts deviceFacts_;
    std::optional<std::string> reason_;
    std::optional<std::string> revisionUsed_;
    std::optional<std::uint8_t> reply_;
    std::vector<Image> images_;
    std::size_t nextImage_ = 0;
    Image* current_ = nullptr;
    std::unique_ptr<platform::Sha256> hash_;
    std::optional<int> checksum_;
    bool ended_ = false;
    std::string outcome_;
    int exitStatus_ = platform::ExitStatusSeenByParent(-1);
    std::optional<std::string> interrupted_;
    // The file the load did not find, in its first place.
    std::optional<std::string> missing_;
};

}  // namespace vantrel::record
