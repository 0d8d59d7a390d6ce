#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>

#include "job/load_job.h"
#include "link/load_observer.h"
#include "load/load.h"
#include "platform/clock.h"
#include "station/error_lines.h"
#include "station/station_row.h"

namespace vantrel::station {

// One port's load in a station: a load of its own, on a device of its own, started as the
// single program starts a load from its command line, and watched for the station's row.
// What the load says on standard error goes into the row's messages.
class StationLoad final : private LoadObserver {
public:
    // Makes the load's serial device, which says why a port did not open on the stream given.
    using DeviceMaker = std::function<std::unique_ptr<platform::SerialDevice>(std::ostream& err)>;

    // `device` names the port's device in the row; `makeDevice` makes the serial device the
    // load opens, and the load runs on `clock`.
    StationLoad(const StationRequest& request, int comNumber, std::string device,
                const DeviceMaker& makeDevice, platform::Clock& clock);
    // Asks a load still running to stop, and waits for it.
    ~StationLoad() override;
    StationLoad(const StationLoad&) = delete;
    StationLoad& operator=(const StationLoad&) = delete;

    // Starts `body` (the worker's body, such as RecordedLoadWorkerMain) on the load's worker,
    // watched by the row, and returns once it runs.
    void start(const WorkerBody& body);
    // Ends the load at its next step, as Aborted. From any thread.
    void requestStop();
    // Ends the load as requestStop does, and has the row say what stopped it (`cause`, as
    // StationRow::interrupted names it) unless it completes. From any thread.
    void interrupt(const std::string& cause);
    // The stream for the line that says the load's record was not written: such a line becomes
    // the row's recordFailure. For the worker's body only.
    std::ostream& recordErrors() { return recordErrors_; }
    // True once the load has reported its outcome.
    bool ended() const;
    // Waits for the worker's end, then closes the port (its lock file goes with it).
    void finish();
    StationRow row() const;

private:
    void portRefused(std::string_view reason) override;
    void handshakeReply(std::uint8_t reply) override;
    void revisionResolved(std::string_view revision) override;
    void imagesPlanned(std::span<const std::string> names) override;
    void phaseChanged(LoadPhase phase) override;
    void imageStarted(std::string_view name, std::string_view path, std::int32_t fileBytes,
                      std::int32_t sizeToSend) override;
    void progress(std::int32_t bytesSent) override;
    void loadEnded(LoadPhase phase, LoadResult result, std::string_view currentFile) override;

    const StationRequest request_;
    mutable std::mutex lock_;
    StationRow row_;
    bool ended_ = false;
    std::string stopCause_;
    std::chrono::steady_clock::time_point started_;
    // Declared after the row, which they write into as they go.
    LineBuffer messageLines_;
    std::ostream messageErrors_;
    LineBuffer recordLines_;
    std::ostream recordErrors_;
    Load load_;
};

// The instrument as its handshake reply names it: "maintenance", "rev 02", "rev 03", else
// the byte ("reply 0x41").
std::string InstrumentName(std::uint8_t reply);

}  // namespace vantrel::station
