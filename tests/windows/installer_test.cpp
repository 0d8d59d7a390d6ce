// The installer, in the throw-away Wine prefix of one run: a silent install puts the programs,
// the README, the firmware folder, the Start menu entry (started in that folder) and the Apps &
// features entry in place; the installed programs answer from their folder, whose path has a
// blank in it, with their output and exit status, and the console face fails where the program
// it runs is missing; the silent uninstall takes all of it away again, but the firmware. A file
// held open fails a reinstall or an uninstall, with its reason and status; the folder's rights
// are asked of icacls, whose failure fails the installation.
#include <gtest/gtest.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <tlhelp32.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <sstream>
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

// Waits for the processes that the process `parent` started, which may have ended itself, and
// returns their exit statuses.
std::vector<DWORD> WaitForStartedBy(DWORD parent) {
    std::vector<DWORD> statuses;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        ADD_FAILURE() << "no list of processes";
        return statuses;
    }
    std::vector<HANDLE> started;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (bool more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ParentProcessID != parent) continue;
        if (const HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION,
                                               FALSE, entry.th32ProcessID)) {
            started.push_back(process);
        }
    }
    CloseHandle(snapshot);
    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(kUninstallLimit);
    for (const HANDLE process : started) {
        EXPECT_EQ(WaitForSingleObject(process, static_cast<DWORD>(limit.count())), WAIT_OBJECT_0)
            << "the uninstaller's copy still runs after " << kUninstallLimit.count() << " s";
        DWORD status = STILL_ACTIVE;
        GetExitCodeProcess(process, &status);
        statuses.push_back(status);
        CloseHandle(process);
    }
    return statuses;
}

fs::path KnownFolder(REFKNOWNFOLDERID id) {
    wchar_t* path = nullptr;
    fs::path folder;
    if (SHGetKnownFolderPath(id, 0, nullptr, &path) == S_OK) folder = path;
    CoTaskMemFree(path);
    return folder;
}

// The working folder of a shortcut, empty when it cannot be read.
fs::path ShortcutWorkingFolder(const fs::path& shortcut) {
    fs::path folder;
    IShellLinkW* link = nullptr;
    if (CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                         reinterpret_cast<void**>(&link)) != S_OK) {
        return folder;
    }
    IPersistFile* file = nullptr;
    if (link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)) == S_OK) {
        wchar_t text[MAX_PATH];
        if (file->Load(shortcut.c_str(), STGM_READ) == S_OK &&
            link->GetWorkingDirectory(text, MAX_PATH) == S_OK) {
            folder = text;
        }
        file->Release();
    }
    link->Release();
    return folder;
}

// A file opened as a running program holds its own: others may read it, but neither write it
// nor delete it.
class HeldOpen {
public:
    explicit HeldOpen(const fs::path& file)
        : handle_(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr)) {
        EXPECT_NE(handle_, INVALID_HANDLE_VALUE) << file;
    }
    ~HeldOpen() { release(); }
    HeldOpen(const HeldOpen&) = delete;
    HeldOpen& operator=(const HeldOpen&) = delete;

    void release() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE handle_;
};

// System32's icacls.exe replaced by tests/windows/fake_icacls.cpp, which logs its command lines
// into `log` and ends with `status`; the real one back when the object goes. (Wine's icacls
// changes nothing; the prefix's files are links to the pristine prefix's, so they are renamed
// and made anew, never written.)
class FakeIcacls {
public:
    FakeIcacls(const fs::path& log, int status) {
        EXPECT_TRUE(MoveFileW(program_.c_str(), real_.c_str())) << program_;
        EXPECT_TRUE(CopyFileW(Utf16(VANTREL_FAKE_ICACLS).c_str(), program_.c_str(), TRUE));
        // Wine runs its own icacls in place of a file of that name unless its settings say not to.
        RegSetKeyValueW(HKEY_CURRENT_USER, kWineOverrides, L"icacls.exe", REG_SZ, L"native",
                        sizeof L"native");
        SetEnvironmentVariableW(L"VANTREL_FAKE_ICACLS_LOG", log.c_str());
        SetEnvironmentVariableW(L"VANTREL_FAKE_ICACLS_STATUS", std::to_wstring(status).c_str());
    }
    ~FakeIcacls() {
        RegDeleteKeyValueW(HKEY_CURRENT_USER, kWineOverrides, L"icacls.exe");
        SetEnvironmentVariableW(L"VANTREL_FAKE_ICACLS_LOG", nullptr);
        SetEnvironmentVariableW(L"VANTREL_FAKE_ICACLS_STATUS", nullptr);
        DeleteFileW(program_.c_str());
        MoveFileW(real_.c_str(), program_.c_str());
    }
    FakeIcacls(const FakeIcacls&) = delete;
    FakeIcacls& operator=(const FakeIcacls&) = delete;

    static fs::path System32() {
        wchar_t folder[MAX_PATH];
        GetSystemDirectoryW(folder, MAX_PATH);
        return folder;
    }

private:
    static constexpr wchar_t kWineOverrides[] = L"Software\\Wine\\DllOverrides";
    const fs::path program_ = System32() / L"icacls.exe";
    const fs::path real_ = System32() / L"icacls-real.exe";
};

std::vector<std::string> Lines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class Installer : public ::testing::Test {
protected:
    void SetUp() override {
        // A program that would open a window answers on the console instead, and ends.
        SetEnvironmentVariableW(L"VANTREL_HEADLESS", L"1");
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        ASSERT_FALSE(fs::exists(folder)) << folder;
        ASSERT_FALSE(fs::exists(firmware)) << firmware;
    }

    // Each test starts from a machine without the program, whatever the one before left.
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        fs::remove_all(firmware, ignored);
        fs::remove(shortcut, ignored);
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kUninstallKey, KEY_WOW64_64KEY, 0);
        CoUninitialize();
    }

    // Installs silently with `arguments` after /S; true when the installer ended with status 0.
    bool install(const std::wstring& arguments = L"") {
        auto setup = RunToEnd(L"\"" + setupProgram + L"\" /S" + arguments);
        EXPECT_EQ(setup.status, 0u) << setup.output;
        return setup.status == 0;
    }

    // Uninstalls silently, and waits for the uninstaller's copy to end.
    void uninstall() {
        auto run = RunToEnd(uninstaller + L" /S");
        EXPECT_EQ(run.status, 0u) << run.output;
        for (const DWORD status : WaitForStartedBy(run.processId)) EXPECT_EQ(status, 0u);
    }

    const std::wstring setupProgram = Utf16(VANTREL_SETUP_PROGRAM);
    const fs::path folder = KnownFolder(FOLDERID_ProgramFiles) / L"Vantrel Bootloader";
    const fs::path firmware = KnownFolder(FOLDERID_PublicDocuments) / L"Vantrel Firmware";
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
    // The window from the Start menu loads from the shared firmware folder.
    EXPECT_TRUE(fs::is_directory(firmware)) << firmware;
    EXPECT_EQ(ShortcutWorkingFolder(shortcut), firmware);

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
    EXPECT_TRUE(fs::is_directory(firmware)) << firmware;
}

// Firmware is the operators': the uninstaller removes its own files and entries around it, in the
// firmware folder and in the installation folder (where it went before there was a firmware
// folder), and leaves both folders with it.
TEST_F(Installer, UninstallLeavesTheFirmware) {
    ASSERT_TRUE(install());
    const fs::path images[] = {firmware / L"Revision02" / L"NV_PROG.AXF", firmware / L"INIT.AXF",
                               folder / L"Revision02" / L"NV_PROG.AXF"};
    for (const auto& image : images) {
        fs::create_directories(image.parent_path());
        std::ofstream(image, std::ios::binary) << "image";
    }

    uninstall();
    for (const auto& image : images) EXPECT_TRUE(fs::is_regular_file(image)) << image;
    for (const auto& file : installed) EXPECT_FALSE(fs::exists(file)) << file;
    EXPECT_FALSE(UninstallKeyExists());
}

// A reinstall over a program that runs cannot replace it: it fails, says which file and why,
// and the installation before it stays listed; once the program has ended, it succeeds.
TEST_F(Installer, ReinstallOverARunningProgramFailsAndSaysWhy) {
    ASSERT_TRUE(install());
    HeldOpen running(folder / L"vantrel-bootloader.exe");

    auto setup = RunToEnd(L"\"" + setupProgram + L"\" /S");
    EXPECT_EQ(setup.status, 2u) << setup.output;
    EXPECT_NE(setup.output.find((folder / L"vantrel-bootloader.exe").string() +
                                " cannot be replaced: it is in use."),
              std::string::npos)
        << setup.output;
    EXPECT_TRUE(UninstallKeyExists());

    running.release();
    EXPECT_TRUE(install());
}

// An uninstall that cannot remove a file (its program runs) fails and keeps what lets it run
// again: the uninstaller, the Start menu entry and the Apps & features entry. Both forms: in
// place (_?=, which waits and ends with the status) and the usual one, whose copy in the
// temporary folder does the work.
TEST_F(Installer, UninstallThatLeavesAFileFailsAndKeepsTheEntry) {
    const struct {
        const char* form;
        std::wstring arguments;
        bool inPlace;
    } forms[] = {
        {"in place", L" /S _?=" + folder.wstring(), true},
        {"from its copy", L" /S", false},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.form);
        ASSERT_TRUE(install());
        HeldOpen running(folder / L"vantrel-bootloader.exe");

        auto run = RunToEnd(uninstaller + form.arguments);
        auto copies = WaitForStartedBy(run.processId);
        if (form.inPlace) {
            EXPECT_EQ(run.status, 2u) << run.output;
            EXPECT_NE(run.output.find("Cannot remove from " + folder.string() +
                                      ": vantrel-bootloader.exe (in use)."),
                      std::string::npos)
                << run.output;
        } else {
            EXPECT_EQ(copies, std::vector<DWORD>{2u});
        }
        for (const auto& file : installed) {
            if (file.filename() != L"vantrel-bootloader.exe") {
                EXPECT_EQ(fs::exists(file), file.filename() == L"uninstall.exe" || file == shortcut)
                    << file;
            }
        }
        EXPECT_TRUE(fs::exists(folder / L"vantrel-bootloader.exe"));
        EXPECT_TRUE(UninstallKeyExists());

        running.release();
        uninstall();
        for (const auto& file : installed) EXPECT_FALSE(fs::exists(file)) << file;
        EXPECT_FALSE(UninstallKeyExists());
    }
}

// The folder's rights, wherever it is, are asked of icacls from System32: those of Program Files
// for the folder, its owner the administrators. When icacls fails, so does the installation,
// with icacls's words on one line, and nothing is installed or listed. (That the rights
// are then the folder's, only Windows can show: Wine keeps none.)
TEST_F(Installer, GivesTheFolderTheRightsOfProgramFilesOrFails) {
    const fs::path chosen = fs::path(L"C:\\") / L"Data volume" / L"Vantrel Tools";
    const fs::path log = fs::temp_directory_path() / L"icacls.log";
    const std::string program = "\"" + (FakeIcacls::System32() / L"icacls.exe").string() + "\" ";
    const std::string target = "\"" + chosen.string() + "\" ";
    {
        FakeIcacls icacls(log, 0);
        ASSERT_TRUE(install(L" /D=" + chosen.wstring()));
        EXPECT_EQ(Lines(log),
                  (std::vector<std::string>{
                      program + target +
                          "/inheritance:r /grant:r *S-1-5-32-544:(OI)(CI)F *S-1-5-18:(OI)(CI)F "
                          "*S-1-5-32-545:(OI)(CI)RX",
                      program + target + "/setowner *S-1-5-32-544"}));
        EXPECT_EQ(RegistryText(L"InstallLocation"), chosen.wstring());
        auto run = RunToEnd(Quoted(chosen / L"uninstall.exe") + L" /S");
        EXPECT_EQ(WaitForStartedBy(run.processId), std::vector<DWORD>{0u});
        EXPECT_FALSE(fs::exists(chosen));
        fs::remove(log);
    }
    {
        FakeIcacls icacls(log, 5);
        auto setup = RunToEnd(L"\"" + setupProgram + L"\" /S /D=" + chosen.wstring());
        EXPECT_EQ(setup.status, 2u) << setup.output;
        EXPECT_NE(setup.output.find("Cannot give " + chosen.string() +
                                    " the access rights of Program Files (icacls ended with 5): "
                                    "Access is denied. Successfully processed 0 files; Failed "
                                    "processing 1 files\r\n"),
                  std::string::npos)
            << setup.output;
        EXPECT_FALSE(fs::exists(chosen));
        EXPECT_FALSE(UninstallKeyExists());
        fs::remove_all(chosen.parent_path());
        fs::remove(log);
    }
}

}  // namespace
