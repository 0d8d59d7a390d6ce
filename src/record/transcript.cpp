/*
 * Keeps a timed list of what happened during a load and prints it as text, one event to a line.
 * Most reports become an event through add(). Bytes sent while an image is open are instead merged
 * into a run, which keeps only its first and last bytes and a count, so a large image takes little
 * memory. The run being extended is the last event in the list, and whatever adds another event
 * closes it.
 */
#include "record/transcript.h"

#include <algorithm>
#include <cstdio>

#include "job/load_outcome.h"
#include "platform/exit_status.h"

namespace vantrel::record {
namespace {

// The bytes 0x0A and 0xFF give "0A FF"; no bytes give an empty string.
std::string HexBytes(std::span<const std::uint8_t> bytes) {
    std::string text;
    for (std::uint8_t byte : bytes) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02X", byte);
        if (!text.empty()) text += ' ';
        text += pair;
    }
    return text;
}

std::string_view PhaseName(LoadPhase phase) {
    switch (phase) {
        case LoadPhase::Ready:
            return "ready";
        case LoadPhase::Connecting:
            return "connecting";
        case LoadPhase::Erasing:
            return "erasing";
        case LoadPhase::Writing:
            return "writing";
        case LoadPhase::CompletedLoaderOnly:
            return "completed (loader only)";
        case LoadPhase::Completed:
            return "completed";
    }
    return "unknown";
}

std::string_view EventName(LineEvent event) {
    switch (event) {
        case LineEvent::Purge:
            return "purge input";
        case LineEvent::Drain:
            return "drain output";
        case LineEvent::LineLost:
            return "line lost";
        case LineEvent::LineStalled:
            return "line stalled";
    }
    return "unknown";
}

}  // namespace

// The stamps count from construction on a steady clock, so a change of the system time does not
// disturb them.
Transcript::Transcript() : start_(std::chrono::steady_clock::now()) {}

std::int64_t Transcript::now() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start_)
        .count();
}

void Transcript::add(std::string text) {
    auto& event = events_.emplace_back();
    event.milliseconds = now();
    event.text = std::move(text);
    // Closing the run here keeps events in order: image bytes that follow open a new run after
    // this event and are not added to one before it.
    runOpen_ = false;
}

void Transcript::portOpened(std::string_view comName, std::string_view device,
                            std::uint32_t baudRate) {
    rate_ = baudRate;
    add("open " + std::string(comName) + " on " + std::string(device) + " at " +
        std::to_string(baudRate) + " baud");
}

void Transcript::portRefused(std::string_view reason) {
    add("port not opened: " + std::string(reason));
}

void Transcript::phaseChanged(LoadPhase phase) { add("phase " + std::string(PhaseName(phase))); }

void Transcript::imageStarted(std::string_view name, std::string_view path, std::int32_t fileBytes,
                              std::int32_t sizeToSend) {
    // A name that is not empty is what makes lineBytes treat outgoing bytes as image data. Offsets
    // start again at 0 for each image.
    image_ = std::string(name);
    imageOffset_ = 0;
    add("image " + image_ + " (" + std::string(path) + "): " + std::to_string(fileBytes) +
        " bytes, " + std::to_string(sizeToSend) + " to send");
}

void Transcript::imageSent() {
    // The name is still needed for the text, so it is cleared only after the event is added.
    add("image " + image_ + " sent");
    image_.clear();
}

void Transcript::addImageBytes(std::span<const std::uint8_t> bytes) {
    if (!runOpen_) {
        add("out " + std::to_string(rate_) + " image " + image_);
        auto& run = events_.back();
        run.run = true;
        run.offset = imageOffset_;
        // Set after add(), which clears it. While it is true, events_.back() is this run, and the
        // code below relies on that.
        runOpen_ = true;
    }
    auto& run = events_.back();
    // The inner minimum keeps the unsigned subtraction from going below zero. Once `first` is full
    // the room is 0, and further bytes reach only `last`, which is trimmed at its front to the
    // newest kShownBytes. In a short run the two overlap, and text() sorts that out.
    const std::size_t firstRoom = kShownBytes - std::min(kShownBytes, run.first.size());
    const auto intoFirst = bytes.first(std::min(firstRoom, bytes.size()));
    run.first.insert(run.first.end(), intoFirst.begin(), intoFirst.end());
    const auto intoLast = bytes.last(std::min(kShownBytes, bytes.size()));
    run.last.insert(run.last.end(), intoLast.begin(), intoLast.end());
    if (run.last.size() > kShownBytes) {
        run.last.erase(run.last.begin(), run.last.end() - kShownBytes);
    }
    run.count += static_cast<std::int64_t>(bytes.size());
    // The offset goes on across runs of the same image: if 100 bytes are followed by an incoming
    // reply, the next run starts at offset 100.
    imageOffset_ += static_cast<std::int64_t>(bytes.size());
}

void Transcript::lineBytes(LineDirection direction, std::span<const std::uint8_t> bytes) {
    if (direction == LineDirection::Out && !image_.empty()) {
        addImageBytes(bytes);
        return;
    }
    add(std::string(direction == LineDirection::Out ? "out " : "in ") + std::to_string(rate_) +
        ": " + HexBytes(bytes));
}

void Transcript::rateChanged(std::uint32_t baudRate) {
    rate_ = baudRate;
    // This event also ends an open run, so the rate in a run's heading holds for all of its bytes.
    add("rate " + std::to_string(baudRate) + " baud");
}

void Transcript::lineEvent(LineEvent event) { add(std::string(EventName(event))); }

void Transcript::pauseStarted(std::chrono::milliseconds planned) {
    add("wait " + std::to_string(planned.count()) + " ms");
}

void Transcript::speedChangeStarted(std::uint32_t baudRate) {
    add("speed change to " + std::to_string(baudRate) + " baud");
}

void Transcript::checksumReported(int word) {
    char text[32];
    // Only the low 16 bits are shown, in four digits: 0x2B gives "002B".
    std::snprintf(text, sizeof text, "checksum %04X", static_cast<unsigned>(word) & 0xFFFF);
    add(text);
}

void Transcript::loadEnded(LoadPhase phase, LoadResult result, std::string_view currentFile) {
    // Bytes sent after the end are no longer taken for image data, even when the load stopped in
    // the middle of an image.
    image_.clear();
    add("outcome: " + OutcomeOnOneLine(DescribeOutcome(phase, result, currentFile).text) + " (exit status " +
        std::to_string(platform::ExitStatusSeenByParent(OutcomeExitStatus(phase, result))) + ")");
}

void Transcript::loadInterrupted(std::string_view cause) {
    add("interrupted: " + std::string(cause));
}

std::string Transcript::text() const {
    std::string text;
    for (const auto& event : events_) {
        char stamp[24];
        std::snprintf(stamp, sizeof stamp, "%8lld ", static_cast<long long>(event.milliseconds));
        text += stamp;
        text += event.text;
        if (event.run) {
            // The range includes both ends: offset 100 with 50 bytes prints "bytes 100-149 (50)".
            text += " bytes " + std::to_string(event.offset) + "-" +
                    std::to_string(event.offset + event.count - 1) + " (" +
                    std::to_string(event.count) + "): ";
            // Up to twice kShownBytes, `first` and `last` together hold the whole run, perhaps
            // with an overlap. If kShownBytes were 4, a run of 6 would hold bytes 1-4 and 3-6;
            // `rest` is 6 - 4 = 2, so only 5 and 6 are appended. A longer run has a gap, shown as
            // "...".
            if (event.count <= static_cast<std::int64_t>(2 * kShownBytes)) {
                std::vector<std::uint8_t> all = event.first;
                const auto rest = static_cast<std::size_t>(event.count) - all.size();
                all.insert(all.end(), event.last.end() - static_cast<std::ptrdiff_t>(rest),
                           event.last.end());
                text += HexBytes(all);
            } else {
                text += HexBytes(event.first) + " ... " + HexBytes(event.last);
            }
        }
        text += '\n';
    }
    return text;
}

}  // namespace vantrel::record
