/*
 * Takes the name from the running executable's path at each call, so a renamed program reports its
 * new name.
 */
#include "platform/win32/program_path.h"

#include <filesystem>

#include "platform/path_text.h"

namespace vantrel::platform {

std::string ProgramName() {
    const std::wstring path = ProgramPath();
    if (path.empty()) return "vantrel-bootloader";
    return PathText(std::filesystem::path(path).stem());
}

}  // namespace vantrel::platform
