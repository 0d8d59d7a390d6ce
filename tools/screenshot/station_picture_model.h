#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "dialog/table_window.h"

namespace vantrel::screenshot {

// Four loads of the fast form for a picture of the station's window: one done, two under way,
// one refused by its instrument. The ports are named as the system shows them.
class StationPictureModel : public dialog::TableWindowModel {
public:
    explicit StationPictureModel(std::array<std::string, 4> ports) : ports_(std::move(ports)) {}

    std::vector<std::string> headers() override {
        return {"Port", "State", "Instrument", "File", "Progress", "Remaining", "Outcome"};
    }
    int progressColumn() override { return 4; }
    std::vector<dialog::TableRow> rows() override {
        using dialog::TableTone;
        return {
            {{ports_[0], "Completed", "rev 02 Revision02", "7 / 7 KDX00001.AXF", "100%", "",
              "Bootload Completed. All files successfully sent to test-set"},
             100,
             TableTone::Completed},
            {{ports_[1], "Writing", "rev 03 Revision03", "4 / 7 GATEARR.AXF", "62%", "00:00:10", ""},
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
    std::array<std::string, 4> ports_;
};

}  // namespace vantrel::screenshot
