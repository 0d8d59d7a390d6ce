// The program's Qt platform on Qt's offscreen platform: Qt is handed none of the program's
// arguments, so it neither takes its own options out of them nor acts on them.
#include "platform/qt/qt_platform.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QStringList>
#include <string>
#include <vector>

namespace vantrel::platform {
namespace {

TEST(QtPlatformTest, QtGetsTheProgramsNameAloneAndTheArgumentsStayAsGiven) {
    std::vector<std::string> given = {"vantrel-bootloader", "-reverse", "-platform", "minimal",
                                      "-style", "fusion", "3", "ALLK4"};
    std::vector<char*> argv;
    for (auto& argument : given) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(given.size());

    auto platform = MakeQtPlatform(argc, argv.data(), "");

    EXPECT_EQ(QCoreApplication::arguments(), QStringList{"vantrel-bootloader"});
    EXPECT_EQ(QGuiApplication::platformName(), "offscreen");
    EXPECT_EQ(QGuiApplication::layoutDirection(), Qt::LeftToRight);
    for (std::size_t i = 0; i < given.size(); ++i) EXPECT_EQ(argv[i], given[i].data());
    EXPECT_EQ(given[1], "-reverse");
}

}  // namespace
}  // namespace vantrel::platform
