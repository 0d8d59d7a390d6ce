#include "platform/version_file.h"

#include <windows.h>
// <windows.h> makes these names macros for its own A and W functions; here they are the
// platform layer's.
#undef GetModuleFileName
#undef GetFileVersionInfoSize
#undef GetFileVersionInfo

#include <algorithm>
#include <vector>

#include "platform/win32/program_path.h"
#include "platform/win32/system_library.h"
#include "platform/win32/system_text.h"

namespace vantrel::platform {
namespace {

std::optional<std::string> moduleFileOverride;

// The version functions, from System32; both null when either is missing.
struct VersionFunctions {
    decltype(&GetFileVersionInfoSizeW) size = nullptr;
    decltype(&GetFileVersionInfoW) read = nullptr;

    VersionFunctions() {
        const SystemLibrary version(L"version.dll");
        if (!version.Find(size, "GetFileVersionInfoSizeW") ||
            !version.Find(read, "GetFileVersionInfoW")) {
            size = nullptr;
            read = nullptr;
        }
    }
};

const VersionFunctions& Version() {
    static const VersionFunctions functions;
    return functions;
}

}  // namespace

bool GetModuleFileName(std::string& path) {
    if (moduleFileOverride) {
        path = *moduleFileOverride;
        return !path.empty();
    }
    path = Utf8(ProgramPath());
    return !path.empty();
}

std::uint32_t GetFileVersionInfoSize(const std::string& path) {
    const std::wstring wide = Utf16(path);
    if (wide.empty() || Version().size == nullptr) return 0;
    DWORD handle = 0;
    return Version().size(wide.c_str(), &handle);
}

bool GetFileVersionInfo(const std::string& path, std::span<std::uint8_t> block) {
    const std::wstring wide = Utf16(path);
    DWORD handle = 0;
    // The system fills a smaller buffer with what fits and calls that success; the file may
    // also have changed since its size was asked for.
    if (wide.empty() || block.empty() || Version().size == nullptr ||
        Version().size(wide.c_str(), &handle) != block.size()) {
        return false;
    }
    // Read into a copy first, so that `block` stays untouched on a failure.
    std::vector<std::uint8_t> data(block.size());
    if (!Version().read(wide.c_str(), 0, static_cast<DWORD>(data.size()), data.data())) {
        return false;
    }
    std::copy(data.begin(), data.end(), block.begin());
    return true;
}

void SetModuleFileNameForTesting(std::optional<std::string> path) {
    moduleFileOverride = std::move(path);
}

}  // namespace vantrel::platform
