// Drives vantrel-bootloader.exe's window from outside, as an operator would, under the same
// Wine server (so that a second copy meets the first), and says what it saw on standard output,
// one fact a line, for the test that started it.
//
//   window_probe load PROGRAM ARGS...   the load that ARGS start: the window, the status lines
//                                       shown, the message box at the end; then a second copy
//                                       (same ARGS) while the box is open; then OK on the box
//   window_probe about PROGRAM          Help, ...About: the version line; then File, Exit
//   window_probe pictures DIR PROGRAM ARGS...
//                                       ready.png, about.png, then (ARGS) loading.png and
//                                       completed.png in DIR, for people to look at
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "window_picture.h"

namespace {

using namespace std::chrono_literals;

constexpr int kPortList = 1001;
constexpr int kProgress = 1003;
constexpr int kVersion = 1010;
constexpr int kStatus = 1015;
constexpr int kMessageText = 0xFFFF;  // the text of a message box
constexpr UINT kFileExit = 32771;
constexpr UINT kHelpAbout = 32772;
constexpr auto kWait = 60s;

std::string Utf8(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), length,
                        nullptr, nullptr);
    return text;
}

std::wstring Wide(const char* text) {
    const int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), length);
    wide.resize(wide.size() - 1);
    return wide;
}

std::wstring Text(HWND window) {
    wchar_t text[1024] = {};
    // WM_GETTEXT, which another process's window answers, rather than GetWindowText's cache.
    SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                        2000, nullptr);
    return text;
}

// A text on one line: line breaks as \n.
std::string OneLine(const std::wstring& text) {
    std::string line;
    for (char c : Utf8(text)) line += c == '\n' ? std::string("\\n") : std::string(1, c);
    return line;
}

void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

struct Child {
    PROCESS_INFORMATION info{};
    bool started = false;
};

Child Start(int argc, char** argv, int first) {
    std::wstring command;
    for (int i = first; i < argc; ++i)
        command += (i > first ? L" \"" : L"\"") + Wide(argv[i]) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    Child child;
    child.started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                   nullptr, &startup, &child.info) != FALSE;
    if (!child.started) Say("cannot start " + Utf8(command));
    return child;
}

// The child's exit status, as the system gives it (0xFFFFFFFF for -1); -2 when it runs on.
long long Finish(Child& child, DWORD waitMs) {
    if (WaitForSingleObject(child.info.hProcess, waitMs) != WAIT_OBJECT_0) return -2;
    DWORD status = 0;
    GetExitCodeProcess(child.info.hProcess, &status);
    return static_cast<long long>(status);
}

// The first visible top-level window of the process that `wanted` accepts, waiting for it.
HWND WaitForWindow(const Child& child, const std::function<bool(HWND)>& wanted,
                   std::chrono::milliseconds limit = kWait) {
    struct Search {
        DWORD process;
        const std::function<bool(HWND)>* wanted;
        HWND found;
    };
    const auto end = std::chrono::steady_clock::now() + limit;
    do {
        Search search{child.info.dwProcessId, &wanted, nullptr};
        EnumWindows(
            [](HWND window, LPARAM param) -> BOOL {
                auto& s = *reinterpret_cast<Search*>(param);
                DWORD process = 0;
                GetWindowThreadProcessId(window, &process);
                if (process != s.process || !IsWindowVisible(window) || !(*s.wanted)(window))
                    return TRUE;
                s.found = window;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr) return search.found;
        if (WaitForSingleObject(child.info.hProcess, 0) == WAIT_OBJECT_0) return nullptr;
        std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < end);
    return nullptr;
}

bool IsMainWindow(HWND window) { return GetDlgItem(window, kPortList) != nullptr; }
bool IsMessageBox(HWND window) { return GetDlgItem(window, kMessageText) != nullptr; }
bool IsAboutBox(HWND window) { return GetDlgItem(window, kVersion) != nullptr; }

// The screen under the window (no window manager: nothing lies over it) as a PNG file.
bool SavePicture(HWND window, const std::string& path) {
    RedrawWindow(window, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
    std::this_thread::sleep_for(300ms);
    const bool saved = SaveWindowPicture(window, Wide(path.c_str()).c_str());
    Say((saved ? "picture: " : "cannot save picture: ") + path);
    return saved;
}

// The load: window, status lines in order, the box at the end, a second copy, OK.
int Load(int argc, char** argv, const std::string& pictures) {
    Child first = Start(argc, argv, pictures.empty() ? 2 : 3);
    if (!first.started) return 1;
    HWND main = WaitForWindow(first, IsMainWindow);
    if (main == nullptr) {
        Say("no window");
        return 1;
    }
    Say("window: " + OneLine(Text(main)));
    // Until the box: each status line as it changes (the blink's blank left out).
    std::wstring shown;
    HWND box = nullptr;
    bool pictured = false;
    const auto end = std::chrono::steady_clock::now() + kWait;
    while (box == nullptr && std::chrono::steady_clock::now() < end) {
        const std::wstring status = Text(GetDlgItem(main, kStatus));
        if (!status.empty() && status != shown) {
            shown = status;
            Say("status: " + OneLine(status));
        }
        // The picture of a load under way: a file a third to two thirds written.
        HWND bar = GetDlgItem(main, kProgress);
        const auto position = SendMessageW(bar, 0x0408 /* PBM_GETPOS */, 0, 0);
        const auto upper = SendMessageW(bar, 0x0407 /* PBM_GETRANGE */, FALSE, 0);
        if (!pictures.empty() && !pictured && status == L" Writing..." && 3 * position > upper &&
            3 * position < 2 * upper) {
            pictured = SavePicture(main, pictures + "/loading.png");
        }
        box = WaitForWindow(first, IsMessageBox, 20ms);
    }
    if (box == nullptr) {
        Say("no message box");
        return 1;
    }
    Say("title: " + OneLine(Text(main)));
    Say("box: " + OneLine(Text(box)) + ": " + OneLine(Text(GetDlgItem(box, kMessageText))));
    if (!pictures.empty()) SavePicture(box, pictures + "/completed.png");
    if (pictures.empty()) {
        // A second copy, which must bring the box forward and end at once: a window of the
        // probe's own is in front before it.
        HWND mine = CreateWindowExW(WS_EX_TOPMOST, L"Static", L"probe", WS_POPUP | WS_VISIBLE, 0, 0,
                                    40, 40, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        SetForegroundWindow(mine);
        Say(std::string("probe in front: ") + (GetForegroundWindow() == mine ? "yes" : "no"));
        Child second = Start(argc, argv, 2);
        Say("second copy: " + std::to_string(Finish(second, 30'000)));
        Say(std::string("box in front: ") + (GetForegroundWindow() == box ? "yes" : "no"));
        Say(std::string("first copy runs: ") + (Finish(first, 0) == -2 ? "yes" : "no"));
        DestroyWindow(mine);
    }
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    Say("exit: " + std::to_string(Finish(first, 30'000)));
    return 0;
}

// Help, ...About: the box's version line; OK; File, Exit.
int About(int argc, char** argv, const std::string& pictures) {
    Child child = Start(argc, argv, pictures.empty() ? 2 : 3);
    if (!child.started) return 1;
    HWND main = WaitForWindow(child, IsMainWindow);
    if (main == nullptr) {
        Say("no window");
        return 1;
    }
    Say("window: " + OneLine(Text(main)));
    if (!pictures.empty()) SavePicture(main, pictures + "/ready.png");
    PostMessageW(main, WM_COMMAND, kHelpAbout, 0);
    HWND about = WaitForWindow(child, IsAboutBox);
    if (about == nullptr) {
        Say("no About box");
        return 1;
    }
    Say("about: " + OneLine(Text(about)));
    Say("version line: " + OneLine(Text(GetDlgItem(about, kVersion))));
    if (!pictures.empty()) SavePicture(about, pictures + "/about.png");
    PostMessageW(about, WM_COMMAND, IDOK, 0);
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (IsWindowVisible(about) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(20ms);
    Say(std::string("About box closed: ") + (IsWindowVisible(about) ? "no" : "yes"));
    PostMessageW(main, WM_COMMAND, kFileExit, 0);
    Say("exit: " + std::to_string(Finish(child, 30'000)));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "load" && argc > 2) return Load(argc, argv, {});
    if (mode == "about" && argc > 2) return About(argc, argv, {});
    if (mode == "pictures" && argc > 4) {
        // The window at rest and the About box, from a copy without arguments; then the load.
        std::vector<char*> plain(argv, argv + 4);
        int status = About(static_cast<int>(plain.size()), plain.data(), argv[2]);
        if (status == 0) status = Load(argc, argv, argv[2]);
        return status;
    }
    std::fprintf(stderr,
                 "usage: window_probe load PROGRAM ARGS... | about PROGRAM |"
                 " pictures DIR PROGRAM ARGS...\n");
    return 2;
}
