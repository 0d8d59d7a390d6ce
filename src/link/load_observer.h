#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "job/load_job.h"

namespace vantrel {

enum class LineDirection { Out, In };

// What happens to the line besides bytes.
enum class LineEvent { Purge, Drain, LineLost, LineStalled };

// The load as the worker reads it from its parameters.
struct LoadDescription {
    int comNumber = 0;
    bool fast = false;
    std::string firstArgument;  // the fast form's first argument as typed ("Q2"), else empty
    std::string keyword;
    std::string suppliedRevision;
};

// A file that a load looked for and did not find.
struct MissingFile {
    // The places it was looked for, in order, as the loader names them ("Revision02\INIT.AXF",
    // then "INIT.AXF" in the working directory); the first names the file.
    std::vector<std::string> places;
    // Its path is longer than a load can name, so it was looked for nowhere.
    bool tooLong = false;
};

// What a load reports as it goes, called on its worker thread between the steps of the load.
// An implementation returns at once and never blocks: the calls come between bytes on the
// line. Every call has an empty default, so an observer takes only what it needs.
class LoadObserver {
public:
    virtual ~LoadObserver() = default;

    virtual void loadStarted(const LoadDescription& /*load*/) {}
    // `device` is the device the port opened (resolved when it was opened: "/dev/ttyUSB0").
    virtual void portOpened(std::string_view /*comName*/, std::string_view /*device*/,
                            std::uint32_t /*baudRate*/) {}
    // Why the port did not open, as the line on standard error says it (without the
    // program's name).
    virtual void portRefused(std::string_view /*reason*/) {}
    virtual void handshakeReply(std::uint8_t /*reply*/) {}
    virtual void revisionResolved(std::string_view /*revision*/) {}
    // The images of the firmware set in the order they go out, the loader image first.
    virtual void imagesPlanned(std::span<const std::string> /*names*/) {}
    // A file of the load was not found: the load ends with FileMissing.
    virtual void fileMissing(const MissingFile& /*missing*/) {}
    virtual void phaseChanged(LoadPhase /*phase*/) {}
    // `path` is the file as found on disk, `fileBytes` its size, `sizeToSend` what of it goes out.
    virtual void imageStarted(std::string_view /*name*/, std::string_view /*path*/,
                              std::int32_t /*fileBytes*/, std::int32_t /*sizeToSend*/) {}
    // The bytes of the image as the load took them into memory, whole, right after imageStarted
    // (the last byte of a firmware file too, though it is never sent).
    virtual void imageRead(std::span<const std::uint8_t> /*bytes*/) {}
    // The image went out whole.
    virtual void imageSent() {}
    virtual void progress(std::int32_t /*bytesSent*/) {}
    virtual void lineBytes(LineDirection /*direction*/, std::span<const std::uint8_t> /*bytes*/) {}
    virtual void rateChanged(std::uint32_t /*baudRate*/) {}
    virtual void lineEvent(LineEvent /*event*/) {}
    // A pause the protocol asks for, from its start to its end.
    virtual void pauseStarted(std::chrono::milliseconds /*planned*/) {}
    virtual void pauseEnded() {}
    // The instrument's change of line speed, from the command to the purge after it.
    virtual void speedChangeStarted(std::uint32_t /*baudRate*/) {}
    virtual void speedChangeEnded() {}
    virtual void checksumReported(int /*word*/) {}
    // The last report of a load: the phase and result the window shows, and the file the
    // load was at.
    virtual void loadEnded(LoadPhase /*phase*/, LoadResult /*result*/,
                           std::string_view /*currentFile*/) {}
    // The load was asked to stop and ended on it; `cause` says what asked ("SIGINT", "window",
    // ...). Comes right before loadEnded.
    virtual void loadInterrupted(std::string_view /*cause*/) {}
};

// Hands every report to each observer in turn.
class LoadObserverFanOut final : public LoadObserver {
public:
    void add(LoadObserver& observer);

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
    void lineBytes(LineDirection direction, std::span<const std::uint8_t> bytes) override;
    void rateChanged(std::uint32_t baudRate) override;
    void lineEvent(LineEvent event) override;
    void pauseStarted(std::chrono::milliseconds planned) override;
    void pauseEnded() override;
    void speedChangeStarted(std::uint32_t baudRate) override;
    void speedChangeEnded() override;
    void checksumReported(int word) override;
    void loadEnded(LoadPhase phase, LoadResult result, std::string_view currentFile) override;
    void loadInterrupted(std::string_view cause) override;

private:
    std::vector<LoadObserver*> observers_;
};

}  // namespace vantrel
