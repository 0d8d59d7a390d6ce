/*
 * Converts texts and icons to Qt's types and builds the QApplication from an argument list of its
 * own.
 */
#include "platform/qt/qt_toolkit.h"

#include <QPixmap>

#include <utility>

namespace vantrel::platform {
namespace {

std::vector<std::string> ToolkitArguments(std::string program, const std::string& platform) {
    std::vector<std::string> arguments = {std::move(program)};
    // For "offscreen" the list has three entries, program, "-platform" and "offscreen"; for an
    // empty platform just the program.
    if (!platform.empty()) arguments.insert(arguments.end(), {"-platform", platform});
    return arguments;
}

// The pointers lead into the strings themselves, so `arguments` must outlive them unchanged. The
// closing null is not counted in argc_.
std::vector<char*> Pointers(std::vector<std::string>& arguments) {
    std::vector<char*> pointers;
    for (auto& argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

QString ToQt(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

std::string FromQt(const QString& text) { return text.toLatin1().toStdString(); }

QIcon IconOf(const dialog::IconResource& icon) {
    QIcon result;
    // A QPixmap needs the application object to exist already.
    for (const auto& image : icon.images) result.addPixmap(QPixmap(image.xpm.data()));
    return result;
}

ToolkitApplication::ToolkitApplication(std::string program, const std::string& platform)
    : arguments_(ToolkitArguments(std::move(program), platform)),
      argv_(Pointers(arguments_)),
      argc_(static_cast<int>(arguments_.size())),
      app_(argc_, argv_.data()) {}

}  // namespace vantrel::platform
