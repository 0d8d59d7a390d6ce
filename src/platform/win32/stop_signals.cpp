#include "platform/stop_signals.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "platform/win32/console_events.h"
#include "platform/win32/launcher_process.h"

namespace vantrel::platform {
namespace {

constexpr int kNoEvent = -1;
// The first request's source when it was the end of vantrel-bootloader.com.
constexpr int kLauncherEnded = -2;

// The console's handler runs on a thread of its own, which the system starts for each event.
std::atomic<int> requests{0};
std::atomic<bool> received{false};
std::atomic<bool> taken{false};
std::atomic<int> firstEvent{kNoEvent};
// The objects alive now: the first installs the handler, the last removes it. On the
// user-interface thread only.
int instances = 0;
// The event that wakes the user-interface thread. The lock keeps it open while the handler
// sets it, and makes the request and the event one change.
std::mutex wakeLock;
HANDLE wake = nullptr;
// The wait, in the system's thread pool, for the end of the launcher that started this program;
// null when no launcher did. On the user-interface thread only.
HANDLE launcherWait = nullptr;

bool IsStopEvent(DWORD event) {
    return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT;
}

// Notes a request that the process end, from `source` (a console event, kLauncherEnded); true
// for the first one only.
bool NoteRequest(int source) {
    if (requests.fetch_add(1) > 0) return false;
    int none = kNoEvent;
    firstEvent.compare_exchange_strong(none, source);
    // Under the lock that take() holds, so that the request and the event are seen together:
    // never the event without the request, nor the event set again behind a take().
    std::lock_guard hold(wakeLock);
    received = true;
    if (wake != nullptr) SetEvent(wake);
    return true;
}

// The launcher has ended: the load stops as on Ctrl-C, with its record and its port closed. The
// process goes on until then even when this comes second, as it is nobody's second request.
void CALLBACK OnLauncherEnded(void*, BOOLEAN) { NoteRequest(kLauncherEnded); }

}  // namespace

BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (!IsStopEvent(event)) return FALSE;
    // The second request is not asked twice: the default handling ends the process now.
    if (!NoteRequest(static_cast<int>(event))) return FALSE;
    // After the close's handler returns, the system ends the process: meanwhile the load stops
    // and the process ends by itself, which ends this thread too.
    if (event == CTRL_CLOSE_EVENT) Sleep(kConsoleCloseGraceMs);
    return TRUE;
}

StopSignals::StopSignals() {
    if (instances++ > 0) return;
    requests = 0;
    received = false;
    taken = false;
    firstEvent = kNoEvent;
    {
        std::lock_guard hold(wakeLock);
        wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    // The launcher's end is a request, and so at once when it has ended already.
    if (const HANDLE launcher = LauncherProcess(); launcher != nullptr) {
        RegisterWaitForSingleObject(&launcherWait, launcher, OnLauncherEnded, nullptr, INFINITE,
                                    WT_EXECUTEONLYONCE);
    }
}

StopSignals::~StopSignals() {
    if (--instances > 0) return;
    SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    // Waits for a callback under way, which takes the lock below.
    if (launcherWait != nullptr) UnregisterWaitEx(launcherWait, INVALID_HANDLE_VALUE);
    launcherWait = nullptr;
    std::lock_guard hold(wakeLock);
    if (wake != nullptr) CloseHandle(wake);
    wake = nullptr;
}

StopSignals::Waitable StopSignals::waitable() const { return wake; }

bool StopSignals::take() {
    std::lock_guard hold(wakeLock);
    if (!Received() || taken.exchange(true)) return false;
    if (wake != nullptr) ResetEvent(wake);
    return true;
}

bool StopSignals::waitUntil(std::chrono::steady_clock::time_point due) const {
    if (wake == nullptr) {
        std::this_thread::sleep_until(due);
        return true;
    }
    for (;;) {
        auto left =
            std::chrono::ceil<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
        if (left.count() <= 0) return true;
        // Below INFINITE, which would never end.
        const auto wait = static_cast<DWORD>(std::min<long long>(left.count(), INFINITE - 1));
        if (WaitForSingleObject(wake, wait) == WAIT_OBJECT_0) {
            return false;
        }
    }
}

bool StopSignals::Received() { return received.load(); }

const char* StopSignals::FirstName() {
    if (!Received()) return "";
    switch (firstEvent.load()) {
        case CTRL_C_EVENT:
            return "CTRL_C_EVENT";
        case CTRL_BREAK_EVENT:
            return "CTRL_BREAK_EVENT";
        case CTRL_CLOSE_EVENT:
            return "CTRL_CLOSE_EVENT";
        case kLauncherEnded:
            return "LAUNCHER_ENDED";
        default:
            return "";
    }
}

}  // namespace vantrel::platform
