// When a table window ends: a story of closes, readings and requests that the process end,
// told against a scripted model that counts its stop requests.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "dialog/table_window.h"
#include "support/scripted_table_model.h"

namespace vantrel::dialog {
namespace {

enum class Event {
    Close,            // the operator closes the window
    Read,             // a reading of the model
    ReadWithRequest,  // a reading after the process was asked to end
    WorkEnds,         // the model's work ends (not a call to the window)
};

struct Step {
    Event event;
    bool endsNow;  // what the call answers: the window ends now
};

struct EndingCase {
    const char* name;
    std::vector<Step> steps;
    int stops;  // model.stop() calls in all
};

void PrintTo(const EndingCase& c, std::ostream* out) { *out << c.name; }

class TableWindowEndingTest : public ::testing::TestWithParam<EndingCase> {};

TEST_P(TableWindowEndingTest, EndsWhenItShouldAndAsksTheWorkToStopOnce) {
    test::ScriptedTableModel model;
    TableWindowEnding ending(&model);
    int step = 0;
    bool ended = false;
    for (const Step& s : GetParam().steps) {
        ++step;
        bool endsNow = false;
        switch (s.event) {
            case Event::Close:
                endsNow = ending.Close();
                break;
            case Event::Read:
            case Event::ReadWithRequest:
                ASSERT_FALSE(ending.Ended()) << "step " << step << ": no reading once ended";
                endsNow = ending.Read(s.event == Event::ReadWithRequest).ends;
                break;
            case Event::WorkEnds:
                model.finishedNow = true;
                break;
        }
        EXPECT_EQ(endsNow, s.endsNow) << "step " << step;
        ended = ended || endsNow;
        EXPECT_EQ(ending.Ended(), ended) << "step " << step;
    }
    EXPECT_EQ(model.stops, GetParam().stops);
}

std::vector<EndingCase> Stories() {
    using enum Event;
    return {
        {"CloseWhileRunningStopsAndEndsWhenTheWorkHas",
         {{Close, false}, {Read, false}, {WorkEnds, false}, {Read, true}},
         1},
        {"CloseAfterTheWorkEndedEndsAtOnce",
         {{WorkEnds, false}, {Read, false}, {Read, false}, {Close, true}},
         0},
        {"CloseTwiceWhileRunningAsksOnceAndWaits",
         {{Close, false}, {Close, false}, {Read, false}, {WorkEnds, false}, {Close, true}},
         1},
        {"CloseOnceEndedDoesNothing", {{WorkEnds, false}, {Close, true}, {Close, false}}, 0},
        {"RequestWhileRunningStopsOnceAndEndsWhenTheWorkHas",
         {{ReadWithRequest, false},
          {ReadWithRequest, false},
          {Close, false},
          {WorkEnds, false},
          {Read, true}},
         1},
        {"RequestAfterTheWorkEndedEndsWithoutStopping",
         {{WorkEnds, false}, {Read, false}, {ReadWithRequest, true}},
         0},
        {"RequestInTheReadingThatFindsTheWorkEndedEndsIt",
         {{WorkEnds, false}, {ReadWithRequest, true}},
         0},
    };
}

INSTANTIATE_TEST_SUITE_P(Stories, TableWindowEndingTest, ::testing::ValuesIn(Stories()),
                         [](const auto& info) { return std::string(info.param.name); });

// The first failed row is brought into sight once: at the first reading that finds the work
// ended, not before, not again.
TEST(TableWindowEndingReadingTest, JustFinishedOnlyAtTheFirstReadingAfterTheEnd) {
    test::ScriptedTableModel model;
    TableWindowEnding ending(&model);
    EXPECT_FALSE(ending.Read(false).justFinished);
    model.finishedNow = true;
    EXPECT_TRUE(ending.Read(false).justFinished);
    EXPECT_FALSE(ending.Read(false).justFinished);
}

TEST(TableWindowEndingReadingTest, WithoutAModelTheFirstCloseEndsTheWindow) {
    TableWindowEnding ending;
    EXPECT_TRUE(ending.Close());
    EXPECT_TRUE(ending.Ended());
}

}  // namespace
}  // namespace vantrel::dialog
