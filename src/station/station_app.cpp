#include "station/station_app.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/dialog/display_check.h"
#include "platform/dialog/station_window.h"
#include "platform/serial_ports.h"
#include "platform/stop_signals.h"
#include "platform/terminal.h"
#include "record/recorded_load.h"
#include "res/version.h"
#include "station/station_arguments.h"
#include "station/station_load.h"
#include "station/station_view.h"

namespace vantrel::station {
namespace {

using namespace std::chrono_literals;

constexpr auto kShowPeriod = 200ms;
constexpr int kFailureStatus = 255;
constexpr const char* kProgramName = "vantrel-station";

// The loads of one station, one per port, and what stops them.
class Station {
public:
    explicit Station(const StationRequest& request) {
        // Numbering the ports once, before any load opens one, gives an adapter seen for the
        // first time its number here, not in several loads at once.
        const auto table = platform::NumberPorts(platform::PortDirectory(), platform::CurrentSerialDevices());
        for (int number : request.comNumbers) {
            const auto* port = table.find(static_cast<unsigned>(number));
            std::string device = port != nullptr && port->present() ? port->deviceName() : std::string();
            loads_.push_back(std::make_unique<StationLoad>(request, number, std::move(device),
                                                           platform::NewSystemSerialDevice()));
        }
    }

    void start() {
        for (auto& load : loads_) load->start(record::RecordedLoadWorkerMain);
    }

    // A first Ctrl-C ends every load at its next step; a second ends the process (StopSignals).
    void stopOnSignal() {
        if (!stopping_ && platform::StopSignals::Received()) stop();
    }

    void stop() {
        stopping_ = true;
        for (auto& load : loads_) load->requestStop();
    }

    bool ended() const {
        return std::all_of(loads_.begin(), loads_.end(), [](const auto& load) { return load->ended(); });
    }

    bool stopped() const { return stopping_; }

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
    bool stopping_ = false;
};

// The table redrawn in place on a terminal.
class TerminalTable {
public:
    explicit TerminalTable(std::ostream& err) : err_(err) {}

    void show(const std::vector<StationRow>& rows) {
        const std::string table =
            RenderTable(rows, static_cast<std::size_t>(std::max(platform::StandardErrorColumns() - 1, 1)));
        std::string text;
        // Back to the first line of the table drawn last; each line is cleared as it is drawn.
        if (linesShown_ > 0) text += "\x1b[" + std::to_string(linesShown_) + "A";
        int lines = 0;
        std::size_t at = 0;
        while (at < table.size()) {
            auto end = table.find('\n', at);
            if (end == std::string::npos) end = table.size();
            text += "\r\x1b[K" + table.substr(at, end - at) + "\n";
            ++lines;
            at = end + 1;
        }
        linesShown_ = lines;
        err_ << text << std::flush;
    }

private:
    std::ostream& err_;
    int linesShown_ = 0;
};

// The window's view of the station: the terminal table's columns, the progress as a bar.
class StationWindowView final : public platform::StationWindowModel {
public:
    StationWindowView(Station& station, const StationRequest& request)
        : station_(station), request_(request) {}

    std::vector<std::string> headers() override {
        return {"Port", "State", "Instrument", "File", "Progress", "Remaining", "Outcome"};
    }
    int progressColumn() override { return 4; }
    std::vector<platform::StationWindowRow> rows() override {
        std::vector<platform::StationWindowRow> shown;
        for (const auto& row : station_.rows()) {
            const auto cells = CellsOf(row);
            platform::StationWindowRow line;
            const std::string percent = cells.bar.empty() ? "" : std::to_string(cells.percent) + "%";
            line.cells = {cells.port, cells.state, cells.instrument, cells.file, percent, cells.remaining,
                          cells.outcome};
            line.percent = cells.percent;
            line.tone = row.state == RowState::Completed ? platform::StationTone::Completed
                        : row.state == RowState::Failed  ? platform::StationTone::Failed
                                                         : platform::StationTone::Plain;
            shown.push_back(std::move(line));
        }
        return shown;
    }
    std::string status() override {
        if (!station_.ended()) return station_.stopped() ? "Stopping the loads..." : "Loading...";
        return SummaryText(request_, station_.rows());
    }
    bool finished() override { return station_.ended(); }
    void stop() override { station_.stop(); }

private:
    Station& station_;
    const StationRequest& request_;
};

void RunWithoutWindow(Station& station, std::ostream& err) {
    const bool terminal = platform::StandardErrorIsTerminal();
    TerminalTable table(err);
    ChangeLog log;
    auto show = [&] {
        const auto rows = station.rows();
        if (terminal) {
            table.show(rows);
            return;
        }
        for (const auto& line : log.update(rows, std::chrono::steady_clock::now())) err << line << '\n';
        err << std::flush;
    };
    while (!station.ended()) {
        station.stopOnSignal();
        show();
        std::this_thread::sleep_for(kShowPeriod);
    }
    show();
}

}  // namespace

int RunStation(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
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
    // written costs no load.
    std::ofstream json;
    if (!request.jsonFile.empty()) {
        json.open(request.jsonFile, std::ios::trunc);
        if (!json) {
            err << kProgramName << ": cannot write the summary to " << request.jsonFile << '\n';
            return kFailureStatus;
        }
    }

    const auto display = platform::ChooseDisplay(platform::SystemDisplayProbe(), kProgramName);
    if (!display.notice.empty()) err << display.notice << '\n';
    platform::StopSignals signals;
    Station station(request);
    station.start();
    if (display.headless) {
        RunWithoutWindow(station, err);
    } else {
        StationWindowView view(station, request);
        platform::RunStationWindow(kProgramName, display.toolkitPlatform, "Vantrel Station", view);
    }
    station.finish();

    const auto rows = station.rows();
    out << SummaryText(request, rows) << std::flush;
    int status = station.stopped() ? kFailureStatus : StationExitStatus(rows);
    if (json.is_open()) {
        json << SummaryJson(request, rows);
        json.close();
        if (!json) {
            err << kProgramName << ": cannot write the summary to " << request.jsonFile << '\n';
            status = kFailureStatus;
        }
    }
    return status;
}

}  // namespace vantrel::station
