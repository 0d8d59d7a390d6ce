#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "dialog/table_window.h"
#include "station/station_window.h"

namespace vantrel::screenshot {

// Four loads of the fast form for a picture of the station's window: one done, two under way,
// one refused by its instrument. The ports are named as the system shows them; the columns are
// sized as the station sizes them, for every text of a set of seven images.
class StationPictureModel : public dialog::TableWindowModel {
public:
    explicit StationPictureModel(std::array<std::string, 4> ports) : ports_(std::move(ports)) {}

    std::vector<std::string> headers() override { return station::StationWindowHeaders(); }
    int progressColumn() override { return station::kStationWindowProgressColumn; }
    std::vector<std::vector<std::string>> columnTexts() override {
        auto texts = station::StationWindowColumnTexts(
            {}, {{"maintenance", "rev 02", "rev 03"},
                 {"NV_PROG.AXF", "STAGEONE_03.AXF", "MORVNK6M.AXF", "SIGPROC1.AXF", "GATEARR.AXF",
                  "INIT.AXF", "RF_0102.AXF", "KDX00001.AXF"},
                 7});
        for (const auto& port : ports_) texts.front().push_back(port);
        return texts;
    }
    std::string stopQuestion() override { return station::StationStopQuestion(StationRows()); }
    std::vector<dialog::TableRow> rows() override {
        using dialog::TableTone;
        return {
            {{ports_[0], "Completed", "rev 02 Revision02", "7 / 7 KDX00001.AXF", "100%", "",
              "Bootload Completed. All files successfully sent to test-set"},
             100,
             TableTone::Completed},
            {{ports_[1], "Writing", "rev 03 Revision03", "4 / 7 GATEARR.AXF", "62%", "00:00:10",
              ""},
             62},
            {{ports_[2], "Erasing", "rev 02 Revision02", "2 / 7 MORVNK6M.AXF", "0%", "", ""}, 0},
            {{ports_[3], "Failed", "rev 02 Revision02", "3 / 7 SIGPROC1.AXF", "0%", "",
              "Bootload Erase Error - FAILED"},
             0,
             TableTone::Failed},
        };
    }
    std::string status() override { return "Loading..."; }
    bool finished() override { return false; }
    void stop() override {}

private:
    // The loads' states, for the close's question: two under way, one done, one failed.
    static std::vector<station::StationRow> StationRows() {
        std::vector<station::StationRow> rows(4);
        rows[0].state = station::RowState::Completed;
        rows[1].state = station::RowState::Writing;
        rows[2].state = station::RowState::Erasing;
        rows[3].state = station::RowState::Failed;
        return rows;
    }

    std::array<std::string, 4> ports_;
};

}  // namespace vantrel::screenshot
