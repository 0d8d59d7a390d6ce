#include "platform/version_file.h"

#include <windows.h>
// <windows.h> makes these names macros for its own A and W functions; here they are the
// platform layer's.
#undef GetModuleFileName
#undef GetFileVersionInfoSize
#undef GetFileVersionInfo

#include <algorithm>
#include <vector>

#include "platform/win32/system_text.h"

namespace vantrel::platform {
namespace {

// The length that the program's own path may have, its terminator included.
constexpr DWORD kMaxModulePath = MAX_PATH;

std::optional<std::string> moduleFileOverride;

}  // namespace

bool GetModuleFileName(std::string& path) {
    if (moduleFileOverride) {
        path = *moduleFileOverride;
        return !path.empty();
    }
    wchar_t buffer[kMaxModulePath];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, kMaxModulePath);
    // A path cut to the buffer's size names another file, or none.
    if (length == 0 || length >= kMaxModulePath) return false;
    path = Utf8(std::wstring_view(buffer, length));
    return !path.empty();
}

std::uint32_t GetFileVersionInfoSize(const std::string& path) {
    const std::wstring wide = Utf16(path);
    if (wide.empty()) return 0;
    DWORD handle = 0;
    return GetFileVersionInfoSizeW(wide.c_str(), &handle);
}

bool GetFileVersionInfo(const std::string& path, std::span<std::uint8_t> block) {
    const std::wstring wide = Utf16(path);
    DWORD handle = 0;
    // The system fills a smaller buffer with what fits and calls that success; the file may
    // also have changed since its size was asked for.
    if (wide.empty() || block.empty() ||
        GetFileVersionInfoSizeW(wide.c_str(), &handle) != block.size()) {
        return false;
    }
    // Read into a copy first, so that `block` stays untouched on a failure.
    std::vector<std::uint8_t> data(block.size());
    if (!GetFileVersionInfoW(wide.c_str(), 0, static_cast<DWORD>(data.size()), data.data())) {
        return false;
    }
    std::copy(data.begin(), data.end(), block.begin());
    return true;
}

void SetModuleFileNameForTesting(std::optional<std::string> path) {
    moduleFileOverride = std::move(path);
}

}  // namespace vantrel::platform
