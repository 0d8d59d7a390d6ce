/*
 * Compares the whole string that Printable returns for each row of a table, so that the characters
 * it keeps are checked along with those it replaces.
 */
#include "platform/printable_text.h"

#include <gtest/gtest.h>

#include <ostream>

namespace vantrel::platform {
namespace {

struct Case {
    const char* name;
    std::string text;
    bool keepLineFeeds;
    std::string shown;

    // GoogleTest finds this by the argument's type; without it a failing row would be printed as
    // raw bytes.
    friend void PrintTo(const Case& row, std::ostream* out) { *out << row.name; }
};

class PrintableText : public ::testing::TestWithParam<Case> {};

TEST_P(PrintableText, ShowsEveryControlCharacterAsAQuestionMark) {
    EXPECT_EQ(Printable(GetParam().text, GetParam().keepLineFeeds), GetParam().shown);
}

// A hex escape takes in every hex digit after it, so the literals are split: "\x07A" and "\x9b2"
// would each be read as one escape. The two bytes c2 9b give one question mark, not two.
INSTANTIATE_TEST_SUITE_P(
    Texts, PrintableText,
    ::testing::Values(Case{"Plain", "ALLK6M Revision02", false, "ALLK6M Revision02"},
                      Case{"TitleSequence",
                           "\x1b]0;owned\x07"
                           "A",
                           false, "?]0;owned?A"},
                      Case{"CarriageReturnAndDelete", "a\rb\x7f", false, "a?b?"},
                      Case{"LineFeedInALine", "a\nb", false, "a?b"},
                      Case{"LineFeedInAMessage", "a\nb\tc", true, "a\nb?c"},
                      // C1 controls as UTF-8 writes them; other letters beyond ASCII stay.
                      Case{"C1Control",
                           "a\xc2\x9b"
                           "2Jb",
                           false, "a?2Jb"},
                      Case{"LettersBeyondAscii", "Gr\xc3\xbc\xc3\x9f", false, "Gr\xc3\xbc\xc3\x9f"},
                      Case{"LoneLeadByteAtTheEnd", "a\xc2", false, "a\xc2"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantrel::platform
