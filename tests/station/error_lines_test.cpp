// The lines the loads' workers write to standard error: each thread's into its own buffer,
// whole lines at a time, the rest where they went before.
#include "station/error_lines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vantrel::station {
namespace {

using ::testing::ElementsAre;

TEST(LineBuffer, HandsOnWholeLinesHoweverTheyAreWritten) {
    std::vector<std::string> lines;
    {
        LineBuffer buffer([&](std::string_view line) { lines.emplace_back(line); });
        std::ostream out(&buffer);
        out << "vantrel-station: COM3: "
            << "no such device" << std::endl;
        out.put('a');
        out << "b\n\nc\nlast without a newline";
        EXPECT_THAT(lines, ElementsAre("vantrel-station: COM3: no such device", "ab", "", "c"));
    }
    EXPECT_EQ(lines.back(), "last without a newline");
}

TEST(ErrorRouting, SendsEachBoundThreadsLinesToItsOwnBufferAndTheRestOnAsBefore) {
    std::ostringstream before;
    std::streambuf* const standard = std::cerr.rdbuf(before.rdbuf());
    std::vector<std::string> first;
    std::vector<std::string> second;
    {
        ErrorRouting routing(std::cerr);
        LineBuffer firstBuffer([&](std::string_view line) { first.emplace_back(line); });
        LineBuffer secondBuffer([&](std::string_view line) { second.emplace_back(line); });
        // Two workers at once, each writing its lines in pieces, as the loads' workers do.
        auto worker = [](LineBuffer& buffer, const std::string& name) {
            ThreadErrors errors(buffer);
            for (int line = 0; line < 200; ++line) std::cerr << name << ' ' << line << '\n';
            std::cerr << std::flush;
        };
        std::thread one(worker, std::ref(firstBuffer), "one");
        std::thread two(worker, std::ref(secondBuffer), "two");
        std::cerr << "the station's own line\n";
        one.join();
        two.join();
    }
    // Gone with the routing: std::cerr writes where it wrote before.
    std::cerr << "after\n";
    std::cerr.rdbuf(standard);

    EXPECT_EQ(before.str(), "the station's own line\nafter\n");
    ASSERT_EQ(first.size(), 200u);
    ASSERT_EQ(second.size(), 200u);
    for (int line = 0; line < 200; ++line) {
        EXPECT_EQ(first[line], "one " + std::to_string(line));
        EXPECT_EQ(second[line], "two " + std::to_string(line));
    }
}

}  // namespace
}  // namespace vantrel::station
