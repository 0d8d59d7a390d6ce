// When a table window ends: a story of closes and their questions, readings and requests that
// the process end, told against a scripted model that counts its stop requests.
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

// The operator's answer to the close's question; None: no question may be put.
enum class Answer { None, Yes, No };

struct Step {
    Event event;
    bool endsNow;  // what the call answers: the window ends now
    Answer answer = Answer::None;
    std::vector<Event> meanwhile = {};  // while the question is open
};

struct EndingCase {
    const char* name;
    std::vector<Step> steps;
    int stops;                                           // model.stop() calls in all
    int questions;                                       // questions put in all
    std::string question = "Stop 2 loads in progress?";  // the model's; empty: none
};

void PrintTo(const EndingCase& c, std::ostream* out) { *out << c.name; }

class TableWindowEndingTest : public ::testing::TestWithParam<EndingCase> {};

TEST_P(TableWindowEndingTest, EndsWhenItShouldAsksWhenItShouldAndStopsTheWorkOnce) {
    const EndingCase& story = GetParam();
    test::ScriptedTableModel model;
    model.questionNow = story.question;
    TableWindowEnding ending(&model);
    int step = 0;
    bool ended = false;
    int questions = 0;
    // A reading, the work's end or a close, while the question is open: whether the window
    // ends at a reading.
    auto happen = [&](Event event) {
        switch (event) {
            case Event::Read:
            case Event::ReadWithRequest:
                EXPECT_FALSE(ending.Ended()) << "step " << step << ": no reading once ended";
                return ending.Read(event == Event::ReadWithRequest).ends;
            case Event::WorkEnds:
                model.finishedNow = true;
                return false;
            case Event::Close:
                return ending.Close([&](const std::string&) {
                    ADD_FAILURE() << "step " << step << ": a second question while one is open";
                    return true;
                });
        }
        return false;
    };
    for (const Step& s : story.steps) {
        ++step;
        bool endsNow = false;
        if (s.event == Event::Close) {
            endsNow = ending.Close([&](const std::string& question) {
                ++questions;
                EXPECT_NE(s.answer, Answer::None) << "step " << step << ": asked " << question;
                EXPECT_EQ(question, story.question) << "step " << step;
                EXPECT_TRUE(ending.Asking()) << "step " << step;
                for (Event event : s.meanwhile) ended = happen(event) || ended;
                return s.answer == Answer::Yes;
            });
            EXPECT_FALSE(ending.Asking()) << "step " << step;
        } else {
            endsNow = happen(s.event);
        }
        EXPECT_EQ(endsNow, s.endsNow) << "step " << step;
        ended = ended || endsNow;
        EXPECT_EQ(ending.Ended(), ended) << "step " << step;
    }
    EXPECT_EQ(model.stops, story.stops);
    EXPECT_EQ(questions, story.questions);
}

std::vector<EndingCase> Stories() {
    using enum Event;
    using enum Answer;
    return {
        {"YesStopsTheWorkAndTheWindowEndsWhenTheWorkHas",
         {{Close, false, Yes}, {Read, false}, {WorkEnds, false}, {Read, true}},
         1,
         1},
        {"NoKeepsTheWorkRunningAndTheNextCloseAsksAgain",
         {{Close, false, No},
          {Read, false},
          {Close, false, No},
          {Close, false, Yes},
          {WorkEnds, false},
          {Read, true}},
         1,
         3},
        {"WithoutAQuestionACloseStopsTheWorkAtOnce",
         {{Close, false}, {WorkEnds, false}, {Read, true}},
         1,
         0,
         ""},
        {"CloseAfterTheWorkEndedEndsAtOnceWithoutAsking",
         {{WorkEnds, false}, {Read, false}, {Read, false}, {Close, true}},
         0,
         0},
        {"CloseAfterYesAsksNothingMoreAndWaits",
         {{Close, false, Yes}, {Close, false}, {Read, false}, {WorkEnds, false}, {Close, true}},
         1,
         1},
        {"CloseOnceEndedDoesNothing", {{WorkEnds, false}, {Close, true}, {Close, false}}, 0, 0},
        {"RequestWhileRunningStopsWithoutAskingAndEndsWhenTheWorkHas",
         {{ReadWithRequest, false},
          {ReadWithRequest, false},
          {Close, false},
          {WorkEnds, false},
          {Read, true}},
         1,
         0},
        {"RequestAfterTheWorkEndedEndsWithoutStopping",
         {{WorkEnds, false}, {Read, false}, {ReadWithRequest, true}},
         0,
         0},
        {"RequestInTheReadingThatFindsTheWorkEndedEndsIt",
         {{WorkEnds, false}, {ReadWithRequest, true}},
         0,
         0},
        // While the question is open the window goes on reading the model.
        {"WorkEndsWhileAskedAndYesEndsTheWindowAtOnce",
         {{Close, true, Yes, {WorkEnds, Read}}},
         0,
         1},
        {"WorkEndsWhileAskedAndNoKeepsTheWindowForItsOutcome",
         {{Close, false, No, {WorkEnds, Read}}, {Read, false}, {Close, true}},
         0,
         1},
        {"RequestWhileAskedStopsTheWorkWhateverTheAnswer",
         {{Close, false, No, {ReadWithRequest}}, {WorkEnds, false}, {Read, true}},
         1,
         1},
        {"WindowEndedWhileAskedIsNotEndedAgainByTheAnswer",
         {{Close, false, Yes, {ReadWithRequest, WorkEnds, Read}}, {Close, false}},
         1,
         1},
        {"CloseWhileAskedAsksNothingMore", {{Close, false, No, {Close}}}, 0, 1},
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
    EXPECT_TRUE(ending.Close([](const std::string&) { return false; }));
    EXPECT_TRUE(ending.Ended());
}

}  // namespace
}  // namespace vantrel::dialog
