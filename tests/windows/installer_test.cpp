// The installer, in the throw-away Wine prefix of one run: a silent install puts the programs,
// the README, the Start menu entry and the Apps & features entry in place; the installed
// programs answer from their folder, whose path has a blank in it, with their output and exit
// status, and the console face fails where the program it runs is missing; the silent uninstall
// takes all of it away again.
#include <gtest/gtest.h>
#include <shlobj.h>
#include <tlhelp32.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/win32/system_text.h"
#include "res/version.h"
#include "res/version_block.h"
#include "support/windows_process.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using vantrel::platform::Utf16;
using vantrel::platform::Utf8;

const wchar_t kUninstallKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vantrel Bootloader";
// The silent uninstaller runs from a copy of itself in the temporary folder and returns at once;
// the copy is waited for, up to this.
constexpr auto kUninstallLimit = 60s;

struct Finished {
    DWORD processId = 0;
    DWORD status = 0;
    std::string output;  // standard output and error together
};

// Runs the command line, waits for it and reads what it wrote, through a file: the processes
// that Wine starts for a program's window (its desktop) inherit the handles too and outlive it,
// so a pipe would never end.
Finished RunToEnd(std::wstring commandLine) {
    wchar_t folder[MAX_PATH];
    wchar_t name[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    GetTempFileNameW(folder, L"out", 0, name);
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    const HANDLE output = CreateFileW(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    Finished finished;
    if (output == INVALID_HANDLE_VALUE) {
        ADD_FAILURE() << "cannot make " << Utf8(name);
        return finished;
    }
    PROCESS_INFORMATION process;
    const bool started = vantrel::test::StartWithOutput(commandLine, output, process);
    const DWORD error = GetLastError();
    CloseHandle(output);
    if (!started) {
        ADD_FAILURE() << "cannot start " << Utf8(commandLine) << ": "
                      << vantrel::platform::SystemErrorText(error);
    } else {
        finished.processId = process.dwProcessId;
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &finished.status);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        std::ifstream written(fs::path(name), std::ios::binary);
        finished.output.assign(std::istreambuf_iterator<char>(written), {});
    }
    DeleteFileW(name);
    return finished;
}

std::wstring Quoted(const fs::path& path) { return L"\"" + path.wstring() + L"\""; }

std::optional<std::wstring> RegistryText(const wchar_t* name) {
    wchar_t value[1024];
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kUninstallKey, name, RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY,
                     nullptr, value, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return value;
}

std::optional<DWORD> RegistryNumber(const wchar_t* name) {
    DWORD value = 0;
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kUninstallKey, name,
                     RRF_RT_REG_DWORD | RRF_SUBKEY_WOW6464KEY, nullptr, &value,
                     &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return value;
}

bool UninstallKeyExists() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_READ | KEY_WOW64_64KEY, &key) !=
        ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

// Waits for the processes that the process `parent` started, which may have ended itself.
void WaitForStartedBy(DWORD parent) {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
    std::vector<HANDLE> started;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (bool more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ParentProcessID != parent) continue;
        if (const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, entry.th32ProcessID)) {
            started.push_back(process);
        }
    }
    CloseHandle(snapshot);
    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(kUninstallLimit);
    for (const HANDLE process : started) {
        EXPECT_EQ(WaitForSingleObject(process, static_cast<DWORD>(limit.count())), WAIT_OBJECT_0)
            << "the uninstaller's copy still runs after " << kUninstallLimit.count() << " s";
        CloseHandle(process);
    }
}

fs::path KnownFolder(REFKNOWNFOLDERID id) {
    wchar_t* path = nullptr;
    fs::path folder;
    if (SHGetKnownFolderPath(id, 0, nullptr, &path) == S_OK) folder = path;
    CoTaskMemFree(path);
    return folder;
}

class Installer : public ::testing::Test {
protected:
    void SetUp() override {
        // A program that would open a window answers on the console instead, and ends.
        SetEnvironmentVariableW(L"VANTREL_HEADLESS", L"1");
        ASSERT_FALSE(fs::exists(folder)) << folder;
    }

    // Installs silently; true when the installer ended with status 0.
    bool install() {
        auto setup = RunToEnd(L"\"" + setupProgram + L"\" /S");
        EXPECT_EQ(setup.status, 0u) << setup.output;
        return setup.status == 0;
    }

    // Uninstalls silently, and waits for the uninstaller's copy to end.
    void uninstall() {
        auto run = RunToEnd(uninstaller + L" /S");
        EXPECT_EQ(run.status, 0u) << run.output;
        WaitForStartedBy(run.processId);
    }

    const std::wstring setupProgram = Utf16(VANTREL_SETUP_PROGRAM);
    const fs::path folder = KnownFolder(FOLDERID_ProgramFiles) / L"Vantrel Bootloader";
    const fs::path shortcut = KnownFolder(FOLDERID_CommonPrograms) / L"Vantrel Bootloader.lnk";
    const std::wstring uninstaller = Quoted(folder / L"uninstall.exe");
    const std::vector<fs::path> installed = {
        folder / L"vantrel-bootloader.exe", folder / L"vantrel-bootloader.com",
        folder / L"vantrel-station.exe",    folder / L"README.md",
        folder / L"uninstall.exe",          shortcut};
};

TEST_F(Installer, InstallsSilentlyAnswersAndUninstallsSilently) {
    // The installer's own version block (its Properties, Details).
    std::vector<std::uint8_t> block(GetFileVersionInfoSizeW(setupProgram.c_str(), nullptr));
    ASSERT_FALSE(block.empty());
    ASSERT_TRUE(GetFileVersionInfoW(setupProgram.c_str(), 0, static_cast<DWORD>(block.size()),
                                    block.data()));
    const struct {
        const char* key;
        std::string_view value;
    } details[] = {
        {"ProductName", vantrel::res::kProductName},
        {"CompanyName", vantrel::res::kCompanyName},
        {"ProductVersion", vantrel::res::kVersionText},
        {"FileVersion", vantrel::res::kVersionText},
    };
    for (const auto& detail : details) {
        EXPECT_EQ(vantrel::res::QueryVersionText(
                      block, std::string("\\StringFileInfo\\040904b0\\") + detail.key),
                  detail.value)
            << detail.key;
    }

    ASSERT_TRUE(install());
    for (const auto& file : installed) EXPECT_TRUE(fs::is_regular_file(file)) << file;

    // Apps & features: what it shows, and how it removes the program, quietly too.
    const std::wstring version = Utf16(vantrel::res::kVersionText);
    const struct {
        const wchar_t* name;
        std::wstring value;
    } texts[] = {
        {L"DisplayName", L"Vantrel Bootloader"},
        {L"DisplayVersion", version},
        {L"Publisher", Utf16(vantrel::res::kCompanyName)},
        {L"InstallLocation", folder.wstring()},
        {L"DisplayIcon", (folder / L"vantrel-bootloader.exe").wstring()},
        {L"UninstallString", uninstaller},
        {L"QuietUninstallString", uninstaller + L" /S"},
    };
    for (const auto& text : texts) {
        EXPECT_EQ(RegistryText(text.name), text.value) << Utf8(text.name);
    }
    EXPECT_EQ(RegistryNumber(L"NoModify"), 1u);
    EXPECT_EQ(RegistryNumber(L"NoRepair"), 1u);
    // In KiB: the files of the folder together.
    std::uintmax_t bytes = 0;
    for (const auto& entry : fs::directory_iterator(folder)) bytes += entry.file_size();
    EXPECT_EQ(RegistryNumber(L"EstimatedSize"), bytes / 1024);

    // The installed programs, by a path with a blank in it: the window's program and its console
    // face with their output and exit status, the console face with the arguments as given.
    const struct {
        std::wstring commandLine;
        DWORD status;
        std::string output;
    } answers[] = {
        {Quoted(folder / L"vantrel-bootloader.exe") + L" --version", 0,
         "Vantrel Bootloader " + std::string(vantrel::res::kVersionText)},
        {Quoted(folder / L"vantrel-bootloader.com") + L" --version", 0,
         "Vantrel Bootloader " + std::string(vantrel::res::kVersionText)},
        {Quoted(folder / L"vantrel-bootloader.com") + L" --history 1", 0, ""},
        // An empty argument is one too, which a command line put together again would lose.
        {Quoted(folder / L"vantrel-bootloader.com") + L" --history \"\"", 255,
         "--history takes one number of loads"},
        {Quoted(folder / L"vantrel-station.exe") + L" --version", 0,
         std::string(vantrel::res::kVersionText)},
    };
    for (const auto& answer : answers) {
        auto run = RunToEnd(answer.commandLine);
        EXPECT_EQ(run.status, answer.status) << Utf8(answer.commandLine) << "\n" << run.output;
        EXPECT_NE(run.output.find(answer.output), std::string::npos)
            << Utf8(answer.commandLine) << "\n"
            << run.output;
    }

    // Without the program beside it, the console face says so and fails.
    const fs::path alone = fs::temp_directory_path() / L"console face alone";
    fs::create_directories(alone);
    fs::copy_file(folder / L"vantrel-bootloader.com", alone / L"vantrel-bootloader.com");
    auto orphan = RunToEnd(Quoted(alone / L"vantrel-bootloader.com") + L" --version");
    EXPECT_EQ(orphan.status, 0xFFFFFFFF) << orphan.output;
    EXPECT_NE(orphan.output.find("vantrel-bootloader: cannot start " +
                                 (alone / L"vantrel-bootloader.exe").string()),
              std::string::npos)
        << orphan.output;
    fs::remove_all(alone);

    uninstall();
    EXPECT_FALSE(fs::exists(folder));
    for (const auto& file : installed) EXPECT_FALSE(fs::exists(file)) << file;
    EXPECT_FALSE(UninstallKeyExists());
}

// Firmware that the operator copied into the installation folder is theirs: the uninstaller
// removes its own files and entries around it, and leaves the folder.
TEST_F(Installer, UninstallLeavesTheFirmwareCopiedIntoTheFolder) {
    ASSERT_TRUE(install());
    const fs::path firmware = folder / L"Revision02" / L"NV_PROG.AXF";
    fs::create_directories(firmware.parent_path());
    std::ofstream(firmware, std::ios::binary) << "image";

    uninstall();
    EXPECT_TRUE(fs::is_regular_file(firmware));
    for (const auto& file : installed) EXPECT_FALSE(fs::exists(file)) << file;
    EXPECT_FALSE(UninstallKeyExists());
    fs::remove_all(folder);
}

}  // namespace
