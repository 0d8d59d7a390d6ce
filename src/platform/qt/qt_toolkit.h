#pragma once

#include <QApplication>
#include <QIcon>
#include <QString>

#include <string>
#include <string_view>
#include <vector>

#include "dialog/resource_types.h"

// What the program's Qt windows share: their texts, icons, and the application object they
// run in.
namespace vantrel::platform {

// The program's texts are 8-bit; they reach the toolkit as Latin-1.
QString ToQt(std::string_view text);
std::string FromQt(const QString& text);

QIcon IconOf(const dialog::IconResource& icon);

// The QApplication of a program. The toolkit gets the program's name alone, plus the
// platforms to try when they were chosen for it (the platform option of ChooseDisplay; empty
// leaves the toolkit's own setting): the program's own arguments are never the toolkit's
// options.
class ToolkitApplication {
public:
    ToolkitApplication(std::string program, const std::string& platform);
    ToolkitApplication(const ToolkitApplication&) = delete;
    ToolkitApplication& operator=(const ToolkitApplication&) = delete;

    QApplication& application() { return app_; }

private:
    // The toolkit keeps references to its argument count and vector for its whole life.
    std::vector<std::string> arguments_;
    std::vector<char*> argv_;
    int argc_;
    QApplication app_;
};

}  // namespace vantrel::platform
