#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::test {

// A fixture whose tests run in an empty directory of their own below the system's temporary
// directory, removed afterwards: the file finder looks names up relative to the working
// directory.
class FileScratch : public ::testing::Test {
protected:
    FileScratch() : previous_(std::filesystem::current_path()) {
        const auto base = std::filesystem::temp_directory_path();
        for (unsigned attempt = 0;; ++attempt) {
            root_ = base / ("vantrel-files-" + std::to_string(::GetCurrentProcessId()) + "-" +
                            std::to_string(attempt));
            if (std::filesystem::create_directory(root_)) break;
        }
        std::filesystem::current_path(root_);
    }
    ~FileScratch() override {
        std::filesystem::current_path(previous_);
        // Under Wine a Unix link to a directory cannot be removed through Win32: rm takes the
        // tree, links and all, never what they lead to.
        if (const auto unixRoot = UnixName(root_)) {
            StartUnix(L"rm -rf " + *unixRoot);
            WaitUntil(
                [this] { return ::GetFileAttributesW(root_.c_str()) == INVALID_FILE_ATTRIBUTES; });
            return;
        }
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    const std::filesystem::path& root() const { return root_; }

    // Creates a file holding `text` (or a directory when the path ends in '/') below the working
    // directory, with the directories above it. `/` between parts.
    static void Make(const std::filesystem::path& path, std::string_view text = "AXF") {
        const std::wstring& name = path.native();
        if (!name.empty() && name.back() == L'/') {
            std::filesystem::create_directories(path);
            return;
        }
        if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        ASSERT_TRUE(std::filesystem::exists(path)) << path;
    }

    static std::string Read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

public:
    // The Unix name of `path` when the program runs under Wine; none on Windows.
    static std::optional<std::wstring> UnixName(const std::filesystem::path& path) {
        using UnixFileName = char*(CDECL*)(LPCWSTR);
        const auto unixName = reinterpret_cast<UnixFileName>(reinterpret_cast<void (*)()>(
            ::GetProcAddress(::GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
        if (unixName == nullptr) return std::nullopt;
        char* name = unixName(path.c_str());
        if (name == nullptr) return std::nullopt;
        std::wstring wide(name, name + std::strlen(name));
        ::HeapFree(::GetProcessHeap(), 0, name);
        return wide;
    }

    // Starts a Unix command line under Wine (which runs a Unix program as it runs its own) from
    // /bin, its words split at blanks. Wine gives no handle of such a process: the caller waits
    // for what it does, with WaitUntil.
    static void StartUnix(std::wstring command) {
        const std::wstring program = L"Z:\\bin\\" + command.substr(0, command.find(L' '));
        command.insert(0, L"/bin/");
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                             nullptr, &startup, &process)) {
            if (process.hProcess != nullptr) ::CloseHandle(process.hProcess);
            if (process.hThread != nullptr) ::CloseHandle(process.hThread);
        }
    }

    // Whether `done` comes true within 10 s.
    template <class Done>
    static bool WaitUntil(Done done) {
        for (int i = 0; i < 1000; ++i) {
            if (done()) return true;
            ::Sleep(10);
        }
        return done();
    }

private:
    std::filesystem::path previous_;
    std::filesystem::path root_;
};

}  // namespace vantrel::test
