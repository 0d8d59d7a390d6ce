#include "link/image_download.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <span>
#include <string>

#include "job/load_job.h"
#include "link/failure_detail.h"
#include "link/load_context.h"
#include "link/loader_commands.h"
#include "link/protocol.h"
#include "platform/clock.h"
#include "platform/input_file.h"

namespace vantrel {
namespace {

using namespace std::chrono_literals;

// The instrument needs a moment after the purge and after the erase head.
constexpr auto kErasePause = 100ms;
constexpr int kEraseHeadBytes = 2;

// The most bytes an image may have: the load counts them in signed 32 bits.
constexpr std::uint64_t kMaxImageBytes = std::numeric_limits<std::int32_t>::max();

// The image from the first of the two places that holds one, taken whole into memory: the load
// sends and hashes those bytes, whatever becomes of the file. When the path in the revision
// directory does not fit the texts of a load the file has no place at all: cut short, that path
// could name another file, and the bare name alone would pass over the revision directory,
// which comes first. A place that holds no regular file passes to the next; none is Missing,
// and `missing` then says where the image was looked for.
platform::TakenFile TakeImage(LoadContext& load, std::string_view name, std::string_view directory,
                              MissingFile& missing) {
    std::string inDirectory = std::string(directory) + "\\" + std::string(name);
    if (inDirectory.size() > kMaxTextLength) {
        missing = {{inDirectory}, true};
        return {};
    }
    missing.places = {inDirectory, std::string(name)};
    for (const std::string& path : missing.places) {
        auto image = platform::TakeFile(path, kMaxImageBytes, load.err);
        if (image.status == platform::TakenFile::Status::Taken ||
            image.status == platform::TakenFile::Status::Refused) {
            return image;
        }
    }
    return {};
}

void SetPhase(LoadContext& load, LoadPhase phase) {
    WriteJob(load.job, &LoadJob::phase, phase);
    load.observer.phaseChanged(phase);
}

}  // namespace

int SendImage(LoadContext& load, std::string_view name, PortIndex port, std::string_view directory,
              int eraseMode, int dropLastByte) {
    using Status = platform::TakenFile::Status;
    MissingFile missing;
    const auto image = TakeImage(load, name, directory, missing);
    if (image.status == Status::Missing) {
        WriteJob(load.job, &LoadJob::bytesSent, 0);
        WriteJob(load.job, &LoadJob::fileSize, 0);
        WriteJob(load.job, &LoadJob::currentFile, std::string(name));
        ReportMissingFile(load, missing);
        return static_cast<int>(LoadResult::FileMissing);
    }
    if (image.status == Status::Refused) {
        // The window names the file as a failed image; a size the counts cannot carry is shown
        // as nothing to send.
        SetPhase(load, LoadPhase::Writing);
        WriteJob(load.job, &LoadJob::bytesSent, 0);
        WriteJob(load.job, &LoadJob::fileSize, 0);
        WriteJob(load.job, &LoadJob::currentFile, std::string(name));
        return static_cast<int>(LoadResult::Failed);
    }
    const std::span<const std::uint8_t> bytes = image.bytes;
    const auto fileBytes = static_cast<std::int32_t>(bytes.size());
    std::int32_t sizeToSend = fileBytes;
    // An empty image has nothing to send, whether or not its last byte is dropped: its size
    // shows as 0, never as -1.
    if (dropLastByte == 1 && sizeToSend > 0) --sizeToSend;
    const bool erase = eraseMode == 1;

    SetPhase(load, LoadPhase::Writing);
    WriteJob(load.job, &LoadJob::bytesSent, 0);
    WriteJob(load.job, &LoadJob::fileSize, sizeToSend);
    WriteJob(load.job, &LoadJob::currentFile, std::string(name));
    auto& observer = load.observer;
    observer.imageStarted(name, image.path.string(), fileBytes, sizeToSend);
    observer.imageRead(bytes);

    // An image with nothing to send, or too short for the erase head, would let the instrument
    // wait for bytes that never come while the load went on as if it had been sent.
    if (sizeToSend < (erase ? kEraseHeadBytes : 1)) return static_cast<int>(LoadResult::Failed);

    std::int32_t sent = 0;
    if (erase) {
        SetPhase(load, LoadPhase::Erasing);
        PurgeInput(load, port);
        Pause(load, kErasePause);
        for (int headByte = 0; headByte < kEraseHeadBytes; ++headByte)
            WriteByte(load, port, bytes[headByte]);
        sent = kEraseHeadBytes;
        Pause(load, kErasePause);
        int limit = sizeToSend > protocol::kLargeImageBytes ? protocol::kLargeEraseLimitSeconds
                                                            : protocol::kEraseLimitSeconds;
        std::uint8_t answer = 0;
        if (!AwaitAnswer(load, port, limit, answer)) {
            // A device gone before or during the erase did not time out: it left the line.
            bool aborted = LineLost(load, port) || LoadStopRequested(load);
            return static_cast<int>(aborted ? LoadResult::Aborted : LoadResult::TimedOut);
        }
        if (answer != protocol::kEraseAcknowledge) {
            SetFailureDetail(load, "The instrument answered the erase of " + std::string(name) +
                                       " with " + ByteText(answer) +
                                       " instead of its acknowledgement " +
                                       ByteText(protocol::kEraseAcknowledge) + ".");
            return static_cast<int>(LoadResult::Failed);
        }
        SetPhase(load, LoadPhase::Writing);
    }

    while (sent < sizeToSend) {
        const auto length = std::min(sizeToSend - sent, protocol::kBlockBytes);
        // A block the device took no part of because it is gone, that the line would not take,
        // or that a stopped load did not send is no sent block.
        const auto block =
            bytes.subspan(static_cast<std::size_t>(sent), static_cast<std::size_t>(length));
        if (int code = WriteBlock(load, port, block); code != 0) return code;
        sent += length;
        WriteJob(load.job, &LoadJob::bytesSent, sent);
        observer.progress(sent);
    }
    WriteJob(load.job, &LoadJob::bytesSent, sent);
    observer.imageSent();
    return static_cast<int>(LoadResult::NoError);
}

}  // namespace vantrel
