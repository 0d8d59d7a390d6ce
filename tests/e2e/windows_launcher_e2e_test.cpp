// vantrel-bootloader.com ended as a CI time-out or Stop-Process ends it (TerminateProcess) while
// the vantrel-bootloader.exe it started waits for a silent instrument: the .exe ends its load as
// a stopped one within a second, and itself with -1. The shipped programs, on the real clock,
// under Wine, ended by launcher_end_probe (tests/platform/win32/launcher_end_probe.cpp).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "bootloader_bench.h"

namespace vantrel {
namespace {

using namespace std::chrono;
using test::kAllk6mRevision02;

// A UTC time as the load records and the probe write it: "2026-12-18T06:10:53.557Z".
std::optional<sys_time<milliseconds>> UtcTime(const std::string& text) {
    int year = 0;
    unsigned month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
    if (std::sscanf(text.c_str(), "%d-%u-%uT%u:%u:%u.%uZ", &year, &month, &day, &hour, &minute,
                    &second, &millisecond) != 7) {
        return std::nullopt;
    }
    return sys_days(std::chrono::year(year) / month / day) + hours(hour) + minutes(minute) +
           seconds(second) + milliseconds(millisecond);
}

// The text after `label` in `text`, up to the next `end`.
std::string After(const std::string& text, const std::string& label, char end) {
    const auto at = text.find(label);
    if (at == std::string::npos) return {};
    const auto from = at + label.size();
    return text.substr(from, text.find(end, from) - from);
}

class LauncherEnded : public test::BootloaderBench {
protected:
    LauncherEnded()
        : BootloaderBench(
              {VANTREL_WINE_RUN, VANTREL_WINDOWS_BUILD "/platform/win32/launcher_end_probe.exe",
               "Connecting", "Z:" VANTREL_WINDOWS_PROGRAMS "/vantrel-bootloader.com"}) {}
};

TEST_F(LauncherEnded, TheProgramEndsItsLoadAsStoppedWithinASecond) {
    allk6mRevision02();
    startInstrument(kAllk6mRevision02, test::Handshake(std::nullopt));

    auto outcome = run({"Q2", "1", "ALLK6M"});
    // Windows ends its lines with CR LF.
    std::erase(outcome.output, '\r');

    ASSERT_EQ(outcome.status, 0) << outcome.output;
    EXPECT_NE(outcome.output.find(Box("Bootload Error - ABORTED")), std::string::npos)
        << outcome.output;
    EXPECT_NE(outcome.output.find(" ms later with status -1\n"), std::string::npos)
        << outcome.output;
    // The load's record, the last line: stopped, and why; ended within a second of the launcher.
    const std::string record = After(outcome.output, " ms later with status -1\n", '\n');
    EXPECT_NE(record.find(R"("interrupted":"LAUNCHER_ENDED")"), std::string::npos) << record;
    EXPECT_NE(record.find(R"("outcome":"Bootload Error - ABORTED")"), std::string::npos) << record;
    const auto launcherEnded = UtcTime(After(outcome.output, "launcher ended at ", ';'));
    const auto loadEnded = UtcTime(After(record, R"("ended":")", '"'));
    ASSERT_TRUE(launcherEnded && loadEnded) << outcome.output;
    EXPECT_LT(*loadEnded - *launcherEnded, 1s) << outcome.output;
}

}  // namespace
}  // namespace vantrel
