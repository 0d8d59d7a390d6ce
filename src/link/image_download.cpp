#include "link/image_download.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

#include "job/load_job.h"
#include "link/load_observer.h"
#include "link/load_stop.h"
#include "link/loader_commands.h"
#include "link/protocol.h"
#include "platform/clock.h"
#include "platform/file_finder.h"
#include "platform/input_file.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;

// The instrument needs a moment after the purge and after the erase head.
constexpr auto kErasePause = 100ms;
constexpr int kEraseHeadBytes = 2;

struct OpenedImage {
    std::string path;
    platform::InputFile file;
};

// The first of the two places that opens. When the path in the revision directory does not
// fit the texts of a load the file has no place at all: cut short, that path could name another
// file, and the bare name alone would pass over the revision directory, which comes first.
OpenedImage OpenImage(std::string_view name, std::string_view directory) {
    std::string inDirectory = std::string(directory) + "\\" + std::string(name);
    if (inDirectory.size() > kMaxTextLength) return {};
    for (const std::string& path : {inDirectory, std::string(name)}) {
        if (auto file = platform::OpenInputFile(path)) return {path, std::move(file)};
    }
    return {};
}

std::int32_t MeasureLength(std::FILE* file) {
    std::fseek(file, 0, SEEK_END);
    return static_cast<std::int32_t>(std::ftell(file));
}

void SetPhase(LoadPhase phase) {
    WriteJob(&LoadJob::phase, phase);
    CurrentLoadObserver().phaseChanged(phase);
}

// The rest of a file that went out whole, read for the observer only: what is not sent (the
// firmware file's last byte) still belongs to the file.
void ReadRest(std::FILE* file, LoadObserver& observer) {
    std::array<std::uint8_t, protocol::kBlockBytes> rest;
    while (std::size_t count = std::fread(rest.data(), 1, rest.size(), file)) {
        observer.imageRead(std::span(rest.data(), count));
    }
}

}  // namespace

int SendImage(std::string_view name, PortIndex port, std::string_view directory, int eraseMode,
              int dropLastByte) {
    auto measured = OpenImage(name, directory);
    if (!measured.file) {
        WriteJob(&LoadJob::bytesSent, 0);
        WriteJob(&LoadJob::fileSize, 0);
        WriteJob(&LoadJob::currentFile, std::string(name));
        return static_cast<int>(LoadResult::FileMissing);
    }
    const std::int32_t fileBytes = MeasureLength(measured.file.get());
    std::int32_t sizeToSend = fileBytes;
    measured.file.reset();
    // An empty image has nothing to send, whether or not its last byte is dropped: its size
    // shows as 0, never as -1.
    if (dropLastByte == 1 && sizeToSend > 0) --sizeToSend;
    const bool erase = eraseMode == 1;

    SetPhase(LoadPhase::Writing);
    WriteJob(&LoadJob::bytesSent, 0);
    WriteJob(&LoadJob::fileSize, sizeToSend);
    WriteJob(&LoadJob::currentFile, std::string(name));
    auto& observer = CurrentLoadObserver();
    const auto found = platform::FindFile(measured.path);
    observer.imageStarted(name, found ? found->string() : measured.path, fileBytes, sizeToSend);

    // An image with nothing to send, or too short for the erase head, would let the instrument
    // wait for bytes that never come while the load went on as if it had been sent.
    if (sizeToSend < (erase ? kEraseHeadBytes : 1)) return static_cast<int>(LoadResult::Failed);
    // Sent from the same path that was measured; a file gone since is reported by name.
    auto file = platform::OpenInputFile(measured.path);
    if (!file) return static_cast<int>(LoadResult::FileMissing);

    std::int32_t sent = 0;
    if (erase) {
        SetPhase(LoadPhase::Erasing);
        PurgeInput(port);
        Pause(kErasePause);
        for (int headByte = 0; headByte < kEraseHeadBytes; ++headByte) {
            int byte = std::fgetc(file.get());
            if (byte == EOF) return static_cast<int>(LoadResult::Failed);
            const auto headValue = static_cast<std::uint8_t>(byte);
            observer.imageRead({&headValue, 1});
            WriteByte(port, headValue);
        }
        sent = kEraseHeadBytes;
        Pause(kErasePause);
        int limit = sizeToSend > protocol::kLargeImageBytes ? protocol::kLargeEraseLimitSeconds
                                                            : protocol::kEraseLimitSeconds;
        std::uint8_t answer = 0;
        if (!AwaitAnswer(port, limit, answer)) {
            // A device gone before or during the erase did not time out: it left the line.
            bool aborted = LineLost(port) || LoadStopRequested();
            return static_cast<int>(aborted ? LoadResult::Aborted : LoadResult::TimedOut);
        }
        if (answer != protocol::kEraseAcknowledge) return static_cast<int>(LoadResult::Failed);
        SetPhase(LoadPhase::Writing);
    }

    std::array<std::uint8_t, protocol::kBlockBytes> block;
    while (sent < sizeToSend) {
        auto length = static_cast<std::size_t>(std::min(sizeToSend - sent, protocol::kBlockBytes));
        for (std::size_t i = 0; i < length; ++i) {
            int byte = std::fgetc(file.get());
            // The file shrank since it was measured: stop rather than send bytes it never had.
            if (byte == EOF) return static_cast<int>(LoadResult::Failed);
            block[i] = static_cast<std::uint8_t>(byte);
        }
        observer.imageRead(std::span(block.data(), length));
        // A block the device took no part of because it is gone, that the line would not take,
        // or that a stopped load did not send is no sent block.
        if (int code = WriteBlock(port, std::span(block.data(), length)); code != 0) return code;
        sent += static_cast<std::int32_t>(length);
        WriteJob(&LoadJob::bytesSent, sent);
        observer.progress(sent);
    }
    WriteJob(&LoadJob::bytesSent, sent);
    ReadRest(file.get(), observer);
    observer.imageSent();
    return static_cast<int>(LoadResult::NoError);
}

}  // namespace vantrel
