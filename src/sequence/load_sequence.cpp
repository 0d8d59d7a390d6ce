#include "sequence/load_sequence.h"

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "job/load_job.h"
#include "link/failure_detail.h"
#include "link/image_download.h"
#include "link/load_context.h"
#include "link/loader_commands.h"
#include "link/protocol.h"
#include "link/serial_port.h"
#include "sequence/firmware_catalogue.h"

namespace vantrel {
namespace {

// Arguments of the loader image: sent straight, every byte of the file.
constexpr int kLoaderEraseMode = 2;
constexpr int kLoaderDropLastByte = 0;
// Arguments of each firmware image: behind the erase handshake, without the file's last byte.
constexpr int kFirmwareEraseMode = 1;
constexpr int kFirmwareDropLastByte = 1;
constexpr int kFailedChecksum = 0xFFFF;

// The outcome is the worker's last write; nothing but the unregistration follows it. A load
// that was asked to stop and did not complete ends as one aborted while writing, whatever step
// it had reached: the stop is the operator's, no failure of the instrument, so no detail of a
// step stands beside it. Its phase is written before its result, so whoever sees the result
// sees that phase.
void EndWith(LoadContext& load, LoadResult code) {
    auto& observer = load.observer;
    if (code != LoadResult::NoError && LoadStopRequested(load)) {
        code = LoadResult::Aborted;
        SetFailureDetail(load, {});
        WriteJob(load.job, &LoadJob::phase, LoadPhase::Writing);
        observer.loadInterrupted(LoadStopCause(load.job));
    }
    SetLoadResult(load.job, code);
    observer.loadEnded(ReadJob(load.job, &LoadJob::phase), code,
                       ReadJob(load.job, &LoadJob::currentFile));
    EndLoadWorker(load.job);
}

void EndWith(LoadContext& load, int code) { EndWith(load, static_cast<LoadResult>(code)); }

// The code of a step, or Aborted once the load has been asked to stop: it ends at the step it
// had reached, whatever that step made of being cut short.
int Checked(LoadContext& load, int code) {
    return LoadStopRequested(load) ? static_cast<int>(LoadResult::Aborted) : code;
}

// After a step that reports nothing: Aborted once the load has been asked to stop, TimedOut
// once a command of the step could not go out, else 0.
int Interruption(LoadContext& load, PortIndex port) {
    if (LineStalled(load, port)) return Checked(load, static_cast<int>(LoadResult::TimedOut));
    return Checked(load, 0);
}

}  // namespace

std::string_view RevisionNamedBy(std::string_view first) {
    if (first == "Q2" || first == "q2") return "Revision02";
    if (first == "Q3" || first == "q3") return "Revision03";
    return {};
}

int DecimalToInt(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    std::int64_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 + (text[at] - '0');
        if (value > static_cast<std::int64_t>(INT_MAX) + 1) break;
    }
    if (negative) value = -value;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

void LoadWorkerMain(LoadContext& load) {
    WriteJob(load.job, &LoadJob::fullLoad, 1);
    SignalWorkerStarted(load.job);

    // The fast form names its revision in slot 1 ("Q2", "q3", "Q"); only the first character
    // counts.
    int argumentCount = ReadJob(load.job, &LoadJob::argumentCount);
    std::string first = ReadArgumentSlot(load.job, 1);
    bool fastLink = argumentCount > 3 && !first.empty() && (first[0] == 'Q' || first[0] == 'q');
    int portSlot = fastLink ? 2 : 1;
    int keywordSlot = fastLink ? 3 : 2;
    auto port = static_cast<PortIndex>(DecimalToInt(ReadArgumentSlot(load.job, portSlot)));
    auto& observer = load.observer;
    observer.loadStarted({port + 1, fastLink, fastLink ? first : std::string(),
                          ReadArgumentSlot(load.job, keywordSlot),
                          ReadJob(load.job, &LoadJob::revision)});

    TargetState state{};
    if (int code = Checked(load, ConnectTarget(load, port, state)); code != 0)
        return EndWith(load, code);

    std::string suppliedRevision = ReadJob(load.job, &LoadJob::revision);
    bool revisionSupplied = !suppliedRevision.empty();
    if (state == TargetState::Maintenance && !revisionSupplied) {
        return EndWith(load, LoadResult::MaintenanceState);
    }
    std::string revision = ResolveRevision(state, suppliedRevision);
    std::string loaderImage = ChooseLoaderImage(state, revision);
    observer.revisionResolved(revision);

    FirmwarePlan plan;
    MissingFile missing;
    if (PlanFirmwareSet(ReadArgumentSlot(load.job, keywordSlot), revision, loaderImage, plan,
                        &missing) != LoadResult::NoError) {
        ReportMissingFile(load, missing);
        return EndWith(load, LoadResult::FileMissing);
    }
    std::vector<std::string> planned{loaderImage};
    planned.insert(planned.end(), plan.images.begin(), plan.images.end());
    observer.imagesPlanned(planned);
    if (TestImageFiles(plan, revision, &missing) != LoadResult::NoError) {
        ReportMissingFile(load, missing);
        return EndWith(load, LoadResult::FileMissing);
    }
    if (FullLoadFor(plan.setKind, revisionSupplied) == 0) WriteJob(load.job, &LoadJob::fullLoad, 0);
    WriteJob(load.job, &LoadJob::fileTotal, plan.fileTotal);

    int code = SendImage(load, loaderImage, port, revision, kLoaderEraseMode, kLoaderDropLastByte);
    // The pause after the loader image comes whatever its outcome.
    WaitSeconds(load, protocol::kSettleSeconds);
    if (code = Checked(load, code); code != 0) return EndWith(load, code);

    if (plan.setKind != FirmwareSetKind::Blank) {
        if (fastLink) SetLinkSpeed(load, protocol::kSpeedCode57600, port);
        if (code = Interruption(load, port); code != 0) return EndWith(load, code);
        for (const auto& image : plan.images) {
            code =
                SendImage(load, image, port, revision, kFirmwareEraseMode, kFirmwareDropLastByte);
            if (code = Checked(load, code); code != 0) return EndWith(load, code);
        }
        if (fastLink) SetLinkSpeed(load, protocol::kSpeedCode19200, port);
        if (code = Interruption(load, port); code != 0) return EndWith(load, code);
    }

    int checksum = QueryChecksum(load, port);
    // A device gone after the last block sent no word at all: the load did not complete, and
    // nothing more can go out.
    if (LineLost(load, port)) return EndWith(load, LoadResult::Aborted);
    if (code = Interruption(load, port); code != 0) return EndWith(load, code);
    WaitSeconds(load, protocol::kSettleSeconds);
    if (code = Checked(load, 0); code != 0) return EndWith(load, code);
    WriteByte(load, port, protocol::kClosingByte);
    // The closing byte is the last step: only a byte that could not go out undoes the load.
    if (LineStalled(load, port)) return EndWith(load, LoadResult::TimedOut);

    if (checksum == kFailedChecksum) {
        SetFailureDetail(load,
                         "The instrument reported the checksum word 0xFFFF, its report of a "
                         "failed load.");
        return EndWith(load, LoadResult::ChecksumFailed);
    }
    WriteJob(load.job, &LoadJob::phase,
             ReadJob(load.job, &LoadJob::fullLoad) == 1 ? LoadPhase::Completed
                                                        : LoadPhase::CompletedLoaderOnly);
    EndWith(load, LoadResult::NoError);
}

}  // namespace vantrel
