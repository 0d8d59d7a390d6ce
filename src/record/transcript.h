#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "link/load_observer.h"

namespace vantrel::record {

// The exchange of one load as readable text, one event a line: milliseconds since the start,
// then the event. Image bytes that go out in a row make one line with their count, their
// offsets in the image and the first and last 16 of them.
class Transcript final : public LoadObserver {
public:
    static constexpr std::size_t kShownBytes = 16;

    Transcript();

    void portOpened(std::string_view comName, std::string_view device,
                    std::uint32_t baudRate) override;
    void portRefused(std::string_view reason) override;
    void phaseChanged(LoadPhase phase) override;
    void imageStarted(std::string_view name, std::string_view path, std::int32_t fileBytes,
                      std::int32_t sizeToSend) override;
    void imageSent() override;
    void lineBytes(LineDirection direction, std::span<const std::uint8_t> bytes) override;
    void rateChanged(std::uint32_t baudRate) override;
    void lineEvent(LineEvent event) override;
    void pauseStarted(std::chrono::milliseconds planned) override;
    void speedChangeStarted(std::uint32_t baudRate) override;
    void checksumReported(int word) override;
    void loadEnded(LoadPhase phase, LoadResult result, std::string_view currentFile) override;
    void loadInterrupted(std::string_view cause) override;

    std::string text() const;

private:
    struct Event {
        std::int64_t milliseconds = 0;
        std::string text;  // a whole event, or the start of a run of image bytes
        // A run of image bytes: where in the image it starts, how many, the first and last ones.
        bool run = false;
        std::int64_t offset = 0;
        std::int64_t count = 0;
        std::vector<std::uint8_t> first;
        std::vector<std::uint8_t> last;
    };

    std::int64_t now() const;
    void add(std::string text);
    void addImageBytes(std::span<const std::uint8_t> bytes);

    std::chrono::steady_clock::time_point start_;
    std::vector<Event> events_;
    std::uint32_t rate_ = 0;
    std::string image_;  // the image whose bytes go out; empty between images
    std::int64_t imageOffset_ = 0;
    bool runOpen_ = false;
};

}  // namespace vantrel::record
