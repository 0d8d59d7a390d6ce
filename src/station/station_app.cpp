#include "station/station_app.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/path_text.h"
#include "platform/replaced_file.h"
#include "platform/serial_ports.h"
#include "platform/stop_signals.h"
#include "platform/terminal.h"
#include "record/recorded_load.h"
#include "res/version.h"
#include "sequence/firmware_catalogue.h"
#include "station/error_lines.h"
#include "station/station_arguments.h"
#include "station/station_load.h"
#include "station/station_view.h"
#include "station/station_window.h"
#include "station/station_window_choice.h"

namespace vantrel::station {
namespace {

using namespace std::chrono_literals;

constexpr auto kShowPeriod = 200ms;
constexpr int kFailureStatus = 255;
constexpr const char* kProgramName = "vantrel-station";

// The loads of one station, one per port, and what stops them.
class Station {
public:
    Station(const StationRequest& request, platform::Clock& clock) {
        // Numbering the ports once, before any load opens one, gives an adapter seen for the
        // first time its number here, not in several loads at once.
        const auto table =
            platform::NumberPorts(platform::PortDirectory(), platform::SystemSerialDevices());
        for (int number : request.comNumbers) {
            const auto* port = table.find(static_cast<unsigned>(number));
            std::string device =
                port != nullptr && port->present() ? port->deviceName() : std::string();
            loads_.push_back(std::make_unique<StationLoad>(request, number, std::move(device),
                                                           platform::NewSystemSerialDevice, clock));
        }
    }

    void start() {
        for (auto& load : loads_) {
            StationLoad& own = *load;
            load->start([&own](LoadContext& run) {
                record::RecordedLoadWorkerMain(run, own.recordErrors());
            });
        }
    }

    // A first Ctrl-C ends every load at its next step; a second ends the process (StopSignals).
    void stopOnSignal() {
        if (!stopped() && platform::StopSignals::Received())
            stop(platform::StopSignals::FirstName());
    }

    // Ends every load at its next step; `cause` says what asked it, as StationRow::interrupted.
    void stop(const std::string& cause) {
        if (stopCause_.empty()) stopCause_ = cause;
        for (auto& load : loads_) load->interrupt(stopCause_);
    }

    bool ended() const {
        return std::all_of(loads_.begin(), loads_.end(),
                           [](const auto& load) { return load->ended(); });
    }

    bool stopped() const { return !stopCause_.empty(); }
    // What stopped the station's loads; empty when nothing did.
    const std::string& stopCause() const { return stopCause_; }

    // Waits for every worker and closes every port.
    void finish() {
        for (auto& load : loads_) load->finish();
    }

    std::vector<StationRow> rows() const {
        std::vector<StationRow> rows;
        for (const auto& load : loads_) rows.push_back(load->row());
        return rows;
    }

private:
    std::vector<std::unique_ptr<StationLoad>> loads_;
    std::string stopCause_;
};

// What the loads of `request` may come to name in the window: every handshake answer, and the
// images of either revision (a set whose files are missing names its loader alone).
StationWindowNames WindowNamesOf(const StationRequest& request) {
    StationWindowNames names;
    for (int reply = 0; reply <= 0xFF; ++reply)
        names.instruments.push_back(InstrumentName(static_cast<std::uint8_t>(reply)));
    for (const char* revision : {"Revision02", "Revision03"}) {
        for (auto state : {TargetState::Maintenance, TargetState::HardwareRev02})
            names.files.push_back(ChooseLoaderImage(state, revision));
        FirmwarePlan plan;
        const std::string loader = ChooseLoaderImage(TargetState::HardwareRev02, revision);
        if (PlanFirmwareSet(request.keyword, revision, loader, plan) != LoadResult::NoError)
            continue;
        names.files.insert(names.files.end(), plan.images.begin(), plan.images.end());
        names.fileTotal = std::max(names.fileTotal, plan.fileTotal);
    }
    return names;
}

// The window's view of the station: the terminal table's columns, the progress as a bar.
// The loads' messages go to standard error as they come, as the window polls its rows.
class StationWindowView final : public dialog::TableWindowModel {
public:
    StationWindowView(Station& station, const StationRequest& request, std::ostream& err)
        : station_(station), request_(request), err_(err) {}

    std::vector<std::string> headers() override { return StationWindowHeaders(); }
    int progressColumn() override { return kStationWindowProgressColumn; }
    std::vector<std::vector<std::string>> columnTexts() override {
        return StationWindowColumnTexts(station_.rows(), WindowNamesOf(request_));
    }
    std::vector<dialog::TableRow> rows() override {
        std::vector<dialog::TableRow> shown;
        const auto rows = station_.rows();
        showMessages(rows);
        for (const auto& row : rows) shown.push_back(StationWindowRowOf(row));
        return shown;
    }
    std::string status() override {
        if (!station_.ended()) return station_.stopped() ? "Stopping the loads..." : "Loading...";
        return SummaryText(request_, station_.rows(), station_.stopCause());
    }
    bool finished() override { return station_.ended(); }
    std::string stopQuestion() override { return StationStopQuestion(station_.rows()); }
    // A signal to the process comes here as the window's own close does.
    void stop() override {
        station_.stop(platform::StopSignals::Received() ? platform::StopSignals::FirstName()
                                                        : "window");
    }

    // The loads' lines not shown yet, onto standard error.
    void showMessages(const std::vector<StationRow>& rows) {
        for (const auto& line : messages_.update(rows)) err_ << line << '\n';
        err_ << std::flush;
    }

private:
    Station& station_;
    const StationRequest& request_;
    std::ostream& err_;
    MessageFeed messages_;
};

void RunWithoutWindow(Station& station, std::ostream& err) {
    const bool terminal = platform::StandardErrorIsTerminal();
    TerminalTable table;
    ChangeLog log;
    MessageFeed messages;
    auto show = [&] {
        const auto rows = station.rows();
        const auto lines = messages.update(rows);
        if (terminal) {
            // One column short of the edge: a full line would wrap on some terminals.
            err << table.redraw(
                       lines, rows,
                       static_cast<std::size_t>(std::max(platform::StandardErrorColumns() - 1, 1)),
                       static_cast<std::size_t>(platform::StandardErrorLines()))
                << std::flush;
            return;
        }
        for (const auto& line : lines) err << line << '\n';
        for (const auto& line : log.update(rows, std::chrono::steady_clock::now()))
            err << line << '\n';
        err << std::flush;
    };
    while (!station.ended()) {
        station.stopOnSignal();
        show();
        std::this_thread::sleep_for(kShowPeriod);
    }
    // A load's record is written after its end: the last lines come once its worker is done.
    station.finish();
    show();
}

}  // namespace

int RunStation(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
               platform::Clock& clock) {
    std::vector<std::string> arguments(argv + std::min(argc, 1), argv + argc);
    if (!arguments.empty() && arguments.front() == "--help") {
        out << kStationUsage;
        return 0;
    }
    if (!arguments.empty() && arguments.front() == "--version") {
        out << "Vantrel Station " << res::kVersionText << '\n';
        return 0;
    }
    const auto parsed = ParseStationArguments(arguments);
    if (!parsed.value) {
        err << kProgramName << ": " << parsed.refusal << '\n';
        return kFailureStatus;
    }
    const StationRequest& request = *parsed.value;

    // The summary's file is made before any port is opened, so that a path that cannot be
    // written costs no load; it takes the place of an earlier one only once it is complete.
    std::optional<platform::ReplacedFile> json;
    if (!request.jsonFile.empty()) {
        json.emplace(platform::PathOfText(request.jsonFile));
        if (!json->failure().empty()) {
            err << kProgramName << ": cannot write the summary to " << request.jsonFile << ": "
                << json->failure() << '\n';
            return kFailureStatus;
        }
    }

    const StationWindowRun window = ChooseStationWindow(kProgramName, err);
    platform::StopSignals signals;
    Station station(request, clock);
    station.start();
    if (!window) {
        RunWithoutWindow(station, err);
    } else {
        StationWindowView view(station, request, err);
        window(view);
        station.finish();
        view.showMessages(station.rows());
    }

    const auto rows = station.rows();
    out << SummaryText(request, rows, station.stopCause()) << std::flush;
    // A record that was not written is said in the summary; it changes no load, nor the status.
    int status = station.stopped() ? kFailureStatus : StationExitStatus(rows);
    if (json) {
        if (auto failure = json->replace(SummaryJson(request, rows, station.stopCause()))) {
            err << kProgramName << ": cannot write the summary to " << request.jsonFile << ": "
                << *failure << '\n';
            status = kFailureStatus;
        }
    }
    return status;
}

}  // namespace vantrel::station
