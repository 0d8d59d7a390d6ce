// Takes the place of System32's icacls.exe in the installer's tests, where Wine's own changes no
// rights and says nothing: it appends its command line (UTF-8, one line) to the file named by
// VANTREL_FAKE_ICACLS_LOG, and ends with the status in VANTREL_FAKE_ICACLS_STATUS (0 without it),
// saying why on standard output when it is not 0, in two lines as icacls does.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "platform/win32/system_text.h"

namespace {

std::wstring Environment(const wchar_t* name) {
    wchar_t value[1024];
    const DWORD length = GetEnvironmentVariableW(name, value, 1024);
    return length > 0 && length < 1024 ? std::wstring(value, length) : std::wstring();
}

}  // namespace

int main() {
    if (const std::wstring log = Environment(L"VANTREL_FAKE_ICACLS_LOG"); !log.empty()) {
        if (FILE* file = _wfopen(log.c_str(), L"ab")) {
            std::fprintf(file, "%s\n", vantrel::platform::Utf8(GetCommandLineW()).c_str());
            std::fclose(file);
        }
    }
    const int status = std::wcstol(Environment(L"VANTREL_FAKE_ICACLS_STATUS").c_str(), nullptr, 10);
    if (status != 0) {
        std::printf(
            "Access is denied.\nSuccessfully processed 0 files; Failed processing 1 files\n");
    }
    return status;
}
