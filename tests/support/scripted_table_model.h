#pragma once

#include <functional>
#include <string>
#include <vector>

#include "dialog/table_window.h"

namespace vantrel::test {

// A station window's model that the test scripts: two loads under way until told otherwise,
// counting the polls and the stop requests.
class ScriptedTableModel : public dialog::TableWindowModel {
public:
    static constexpr int kProgress = 3;
    static constexpr int kOutcome = 5;

    std::vector<std::string> headers() override {
        return {"Port", "Instrument", "File", "Progress", "Remaining", "Outcome"};
    }
    int progressColumn() override { return kProgress; }
    std::vector<std::vector<std::string>> columnTexts() override { return columnTextsNow; }
    std::vector<dialog::TableRow> rows() override {
        ++polls;
        if (onPoll) onPoll();
        return rowsNow;
    }
    std::string status() override { return statusNow; }
    bool finished() override { return finishedNow; }
    std::string stopQuestion() override { return questionNow; }
    void stop() override {
        ++stops;
        finishedNow = finishedOnStop;
    }

    std::vector<dialog::TableRow> rowsNow = {
        {{"COM1 ttyUSB0", "rev 02 / Revision02", "3 / 7 BT_K6M_02.AXF", "40%", "0:42", "writing"},
         40},
        {{"COM2 pts/3", "rev 03 / Revision03", "1 / 7 LOADER.AXF", "5%", "1:10", "erasing"}, 5},
    };
    std::vector<std::vector<std::string>> columnTextsNow;  // none: the headers' widths
    std::string statusNow = "2 loads running";
    std::string questionNow = "Stop 2 loads in progress?";
    bool finishedNow = false;
    bool finishedOnStop = false;  // the loads end as soon as they are asked to stop
    int polls = 0;
    int stops = 0;
    std::function<void()> onPoll;
};

}  // namespace vantrel::test
