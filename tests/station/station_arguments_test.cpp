// The station's command line: the port list's grammar and the two forms with --json.
#include "station/station_arguments.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

namespace vantrel::station {
namespace {

// Checks how the station reads its command line, mostly through tables: each row gives the input
// with either the values it must yield or the exact refusal. Port lists go to ParsePortList alone,
// whole command lines to ParseStationArguments, which passes on a port list's refusal as its own.
// Both return a value or a refusal text, so a test settles which one it has before it looks
// further. The rows for whole command lines compare the refusal's first line, and two separate
// tests at the end check the usage that follows it.
std::vector<int> Ports(int first, int last) {
    // Both ends count, so 1 to 256 makes 256 - 1 + 1 = 256 ports. `last` must not be less than
    // `first`: a negative size would turn into a huge one in the cast.
    std::vector<int> ports(static_cast<std::size_t>(last - first + 1));
    std::iota(ports.begin(), ports.end(), first);
    return ports;
}

// One list that must be accepted, with its ports in the order they are written.
struct AcceptedList {
    const char* text;
    std::vector<int> ports;
};

// Each case prints as its text, so that the test's name is the same in every build.
void PrintTo(const AcceptedList& c, std::ostream* out) { *out << c.text; }

class AcceptedPortLists : public ::testing::TestWithParam<AcceptedList> {};

TEST_P(AcceptedPortLists, GiveTheirPortsInTheOrderWritten) {
    const auto parsed = ParsePortList(GetParam().text);
    // Must stop the test on failure, because the next line dereferences the value.
    ASSERT_TRUE(parsed.value) << parsed.refusal;
    EXPECT_EQ(*parsed.value, GetParam().ports);
    EXPECT_EQ(parsed.refusal, "");
}

// The order written is kept and not sorted: "8,1-3,5" gives 8, 1, 2, 3, 5. The rows also cover
// both limits, 1 and 256, a range of a single port, and a range across the whole span.
INSTANTIATE_TEST_SUITE_P(
    PortList, AcceptedPortLists,
    ::testing::Values(AcceptedList{"1", {1}}, AcceptedList{"256", {256}},
                      AcceptedList{"1-4", {1, 2, 3, 4}},
                      AcceptedList{"1,3,5-8", {1, 3, 5, 6, 7, 8}},
                      AcceptedList{"8,1-3,5", {8, 1, 2, 3, 5}}, AcceptedList{"3-3", {3}},
                      AcceptedList{"1-256", Ports(1, 256)},
                      AcceptedList{"250-256,1", {250, 251, 252, 253, 254, 255, 256, 1}},
                      // Leading zeros are still decimal: 010 is COM10.
                      AcceptedList{"007,010", {7, 10}}));

// One list that must be refused, with the whole message, compared to the last character.
struct RefusedList {
    const char* text;
    const char* message;
};

// GoogleTest finds this overload through the type's namespace, so it has to stay in the same
// namespace as RefusedList.
void PrintTo(const RefusedList& c, std::ostream* out) { *out << c.text; }

class RefusedPortLists : public ::testing::TestWithParam<RefusedList> {};

TEST_P(RefusedPortLists, SayWhichPieceIsWrong) {
    const auto parsed = ParsePortList(GetParam().text);
    EXPECT_FALSE(parsed.value);
    EXPECT_EQ(parsed.refusal, GetParam().message);
}

// A message quotes the whole list first, then the piece at fault. In a range that is the bad end
// alone: "250-257" names "257". An empty list counts as one empty item, and a comma at either end
// leaves one too. Spaces and signs are not skipped. Duplicates are found by number and not by
// text, so "7,07" is refused, and in "2,1-3" it is port 2 that comes up again. Control characters
// are shown as "?", one for each: the escape and the carriage return in the row below become two.
INSTANTIATE_TEST_SUITE_P(
    PortList, RefusedPortLists,
    ::testing::Values(
        RefusedList{"", "bad port list \"\": empty item"},
        RefusedList{"1,,3", "bad port list \"1,,3\": empty item"},
        RefusedList{",1", "bad port list \",1\": empty item"},
        RefusedList{"1,", "bad port list \"1,\": empty item"},
        RefusedList{"1, 3",
                    "bad port list \"1, 3\": \" 3\" is neither a port number nor a range a-b"},
        RefusedList{" 1", "bad port list \" 1\": \" 1\" is neither a port number nor a range a-b"},
        RefusedList{"1-4 ",
                    "bad port list \"1-4 \": \"1-4 \" is neither a port number nor a range a-b"},
        RefusedList{"+1", "bad port list \"+1\": \"+1\" is neither a port number nor a range a-b"},
        RefusedList{"-1", "bad port list \"-1\": \"-1\" is neither a port number nor a range a-b"},
        RefusedList{"1-+4",
                    "bad port list \"1-+4\": \"1-+4\" is neither a port number nor a range a-b"},
        RefusedList{"1-", "bad port list \"1-\": \"1-\" is neither a port number nor a range a-b"},
        RefusedList{"1-2-3",
                    "bad port list \"1-2-3\": \"1-2-3\" is neither a port number nor a range a-b"},
        RefusedList{"0x10",
                    "bad port list \"0x10\": \"0x10\" is neither a port number nor a range a-b"},
        RefusedList{"COM3",
                    "bad port list \"COM3\": \"COM3\" is neither a port number nor a range a-b"},
        RefusedList{"1;2",
                    "bad port list \"1;2\": \"1;2\" is neither a port number nor a range a-b"},
        RefusedList{"0", "bad port list \"0\": \"0\" is not a port from 1 to 256"},
        RefusedList{"0-4", "bad port list \"0-4\": \"0\" is not a port from 1 to 256"},
        RefusedList{"257", "bad port list \"257\": \"257\" is not a port from 1 to 256"},
        RefusedList{"250-257", "bad port list \"250-257\": \"257\" is not a port from 1 to 256"},
        // Far too many digits for an int: refused, not wrapped round to a small port.
        RefusedList{"4294967297",
                    "bad port list \"4294967297\": \"4294967297\" is not a port from 1 to 256"},
        RefusedList{"5-3", "bad port list \"5-3\": range \"5-3\" runs backwards"},
        // A control character in the list would act on the terminal the refusal goes to.
        RefusedList{
            "1\x1b[2J\r",
            "bad port list \"1?[2J?\": \"1?[2J?\" is neither a port number nor a range a-b"},
        // Two loads on one port would fight for it, however the port comes in twice.
        RefusedList{"1,1", "bad port list \"1,1\": port 1 is given twice"},
        RefusedList{"1-4,3", "bad port list \"1-4,3\": port 3 is given twice"},
        RefusedList{"2,1-3", "bad port list \"2,1-3\": port 2 is given twice"},
        RefusedList{"1-3,3-5", "bad port list \"1-3,3-5\": port 3 is given twice"},
        RefusedList{"7,07", "bad port list \"7,07\": port 7 is given twice"}));

// One accepted command line and the request it must produce. The fields stand in the order the
// rows below fill them.
struct Form {
    std::vector<std::string> arguments;
    // True when the first argument begins with Q in either case; the line then has three arguments
    // besides --json, otherwise two.
    bool fast;
    // Kept as typed, so "q3" stays lower case. Empty in the form without a first argument.
    std::string firstArgument;
    std::vector<int> ports;
    std::string keyword;
    // Empty when --json is not given. A lone "-" is passed on as it stands.
    std::string jsonFile;
};

// Prints the arguments with a space after each, so a failing row can be told by its command line.
void PrintTo(const Form& c, std::ostream* out) {
    for (const auto& argument : c.arguments) *out << argument << ' ';
}

class AcceptedForms : public ::testing::TestWithParam<Form> {};

TEST_P(AcceptedForms, GiveTheRequest) {
    const auto& form = GetParam();
    const auto parsed = ParseStationArguments(form.arguments);
    // The request is read through the value from here on, so the test stops with the refusal if
    // there is none.
    ASSERT_TRUE(parsed.value) << parsed.refusal;
    EXPECT_EQ(parsed.value->fast, form.fast);
    EXPECT_EQ(parsed.value->firstArgument, form.firstArgument);
    EXPECT_EQ(parsed.value->comNumbers, form.ports);
    EXPECT_EQ(parsed.value->keyword, form.keyword);
    EXPECT_EQ(parsed.value->jsonFile, form.jsonFile);
}

// The --json pair may stand before, between or after the other arguments, and is taken out before
// they are counted. The last row sits on the length limit: "Q" and 78 more characters make 79, and
// the keyword has 79 as well.
INSTANTIATE_TEST_SUITE_P(
    Arguments, AcceptedForms,
    ::testing::Values(
        Form{{"Q2", "1-4", "ALLK6M"}, true, "Q2", {1, 2, 3, 4}, "ALLK6M", ""},
        Form{{"q3", "2", "ALLK4"}, true, "q3", {2}, "ALLK4", ""},
        Form{{"Q", "1,3,5-8", "ALLK6M"}, true, "Q", {1, 3, 5, 6, 7, 8}, "ALLK6M", ""},
        // Any first argument that begins with Q is the fast form, as in the single program.
        Form{{"Quick", "9", "ALLK6M"}, true, "Quick", {9}, "ALLK6M", ""},
        Form{{"1-4", "ALLK4"}, false, "", {1, 2, 3, 4}, "ALLK4", ""},
        Form{{"--json", "run.json", "Q2", "1", "ALLK6M"}, true, "Q2", {1}, "ALLK6M", "run.json"},
        Form{{"Q2", "1", "--json", "run.json", "ALLK6M"}, true, "Q2", {1}, "ALLK6M", "run.json"},
        Form{{"5", "ALLK4", "--json", "-"}, false, "", {5}, "ALLK4", "-"},
        // The longest first argument and keyword the load's texts hold.
        Form{{"Q" + std::string(78, '2'), "1", std::string(79, 'K')},
             true,
             "Q" + std::string(78, '2'),
             {1},
             std::string(79, 'K'),
             ""}));

struct RefusedForm {
    std::vector<std::string> arguments;
    // The first line of the refusal only; the usage that can follow is left out of the table.
    const char* message;
};

void PrintTo(const RefusedForm& c, std::ostream* out) {
    for (const auto& argument : c.arguments) *out << argument << ' ';
}

class RefusedForms : public ::testing::TestWithParam<RefusedForm> {};

TEST_P(RefusedForms, SayWhy) {
    const auto parsed = ParseStationArguments(GetParam().arguments);
    EXPECT_FALSE(parsed.value);
    // Cuts the refusal at its first newline. Without one, find() gives npos and substr() keeps the
    // whole text, so refusals with and without the usage go through the same check.
    EXPECT_EQ(parsed.refusal.substr(0, parsed.refusal.find('\n')), GetParam().message);
}

// The first argument decides how many must follow: "Q2" with "1-4" is a fast form lacking its
// keyword, and "1-4" with two more is one too many. With --json the count is made on what remains,
// so "--json run.json" alone leaves nothing. An empty file name is refused like a missing one. The
// last two rows go one past the limit of 79: "Q" with 79 more characters, and a keyword of 80.
INSTANTIATE_TEST_SUITE_P(
    Arguments, RefusedForms,
    ::testing::Values(RefusedForm{{}, "wrong number of arguments"},
                      RefusedForm{{"Q2", "1-4"}, "wrong number of arguments"},
                      RefusedForm{{"Q2", "1-4", "ALLK6M", "extra"}, "wrong number of arguments"},
                      RefusedForm{{"1-4"}, "wrong number of arguments"},
                      RefusedForm{{"1-4", "ALLK4", "extra"}, "wrong number of arguments"},
                      RefusedForm{{"--json", "run.json"}, "wrong number of arguments"},
                      RefusedForm{{"1-4", "ALLK4", "--json"}, "--json needs a file name"},
                      RefusedForm{{"--json", "", "1-4", "ALLK4"}, "--json needs a file name"},
                      RefusedForm{{"--json", "a.json", "1-4", "ALLK4", "--json", "b.json"},
                                  "--json is given twice"},
                      // An option where the file name belongs is a slip, not a file to write.
                      RefusedForm{{"--json", "--json", "1-4", "ALLK4"},
                                  "--json needs a file name, not the option \"--json\""},
                      RefusedForm{{"1-4", "ALLK4", "--json", "--help"},
                                  "--json needs a file name, not the option \"--help\""},
                      RefusedForm{{"--json", "-o", "1-4", "ALLK4"},
                                  "--json needs a file name, not the option \"-o\""},
                      RefusedForm{{"--json", "-\x1b[2J", "1-4", "ALLK4"},
                                  "--json needs a file name, not the option \"-?[2J\""},
                      RefusedForm{{"Q2", "1,,3", "ALLK6M"}, "bad port list \"1,,3\": empty item"},
                      RefusedForm{{"0", "ALLK4"},
                                  "bad port list \"0\": \"0\" is not a port from 1 to 256"},
                      RefusedForm{{"Q" + std::string(79, '2'), "1", "ALLK6M"},
                                  "the first argument is longer than 79 characters"},
                      RefusedForm{{"1", std::string(80, 'K')},
                                  "the model keyword is longer than 79 characters"}));

TEST(StationArguments, AWrongCountOfArgumentsIsRefusedWithTheUsage) {
    const auto parsed = ParseStationArguments(std::vector<std::string>{"ALLK6M"});
    ASSERT_FALSE(parsed.value);
    // Compares the full text, so the usage must follow the message after exactly one newline, with
    // nothing after it.
    EXPECT_EQ(parsed.refusal, std::string("wrong number of arguments\n") + kStationUsage);
}

// The second --json stands where the file name belongs. It is reported as an option in the wrong
// place and not as --json given twice, although the rest of the line is a complete fast form.
TEST(StationArguments, AnOptionAsTheSummarysFileIsRefusedWithTheUsage) {
    const auto parsed =
        ParseStationArguments(std::vector<std::string>{"--json", "--json", "Q2", "1-4", "ALLK6M"});
    ASSERT_FALSE(parsed.value);
    EXPECT_EQ(parsed.refusal,
              std::string("--json needs a file name, not the option \"--json\"\n") + kStationUsage);
}

}  // namespace
}  // namespace vantrel::station
