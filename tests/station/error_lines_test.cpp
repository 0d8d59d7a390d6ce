// The lines a station's load writes to its error stream, handed on whole lines at a time.
#include "station/error_lines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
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

}  // namespace
}  // namespace vantrel::station
