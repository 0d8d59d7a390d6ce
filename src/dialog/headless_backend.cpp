/*
 * Models a dialog as plain data and turns key presses, clicks, menu choices and timer ticks into
 * messages for the events object given to Create. Create has to run first, because it fills in the
 * controls and the receiver of those messages. RunModal then alternates between serving outside
 * requests and firing the earliest timer until EndDialog sets ended_. Setters change only the
 * stored state; the output follows when UpdateLine runs, which Deliver does after each message. On
 * a terminal the line goes through redrawnLine_, otherwise LogLine asks logRule_ whether to print.
 */
#include "dialog/headless_backend.h"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/terminal.h"

namespace vantrel::dialog {
namespace {

// Dialog units to pixels for a nominal font of 8 x 16 pixels.
constexpr int kPixelsPerUnitX = 2;
constexpr int kPixelsPerUnitY = 2;
constexpr int kBarCells = 20;

// Strips spaces only, so tabs and line breaks stay. A text of nothing but spaces comes back empty,
// which Compose leaves out and LogLine takes as the dark phase of a blinking text.
std::string Trimmed(const std::string& text) {
    auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

// Writes paint calls straight into the backend's records, so it must not outlive the backend.
// Drawn icons are kept by address, not copied.
class HeadlessBackend::Surface : public PaintSurface {
public:
    explicit Surface(HeadlessBackend& backend) : backend_(backend) {}
    void EraseIconBackground() override { ++backend_.erasures_; }
    void DrawIcon(int x, int y, const IconResource& icon) override {
        backend_.drawnIcons_.push_back({x, y, &icon});
    }

private:
    HeadlessBackend& backend_;
};

HeadlessBackend::HeadlessBackend(std::ostream& out, bool terminal, std::vector<int> lineControls)
    : out_(out), terminal_(terminal), lineControls_(std::move(lineControls)) {
    if (terminal_) {
        // The new buffer receives the stream's current one before it is installed; the other way
        // round it would write into itself.
        redrawnLine_ = std::make_unique<RedrawnLine>(out_.rdbuf());
        writtenBefore_ = out_.rdbuf(redrawnLine_.get());
    }
}

HeadlessBackend::~HeadlessBackend() {
    // The line is ended while its buffer still exists, and the old buffer goes back before
    // redrawnLine_ is destroyed, or out_ would be left pointing at a dead object.
    EndLine();
    if (redrawnLine_) out_.rdbuf(writtenBefore_);
}

std::unique_ptr<HeadlessBackend> HeadlessBackend::ForStandardError() {
    return std::make_unique<HeadlessBackend>(std::cerr, platform::StandardErrorIsTerminal());
}

void HeadlessBackend::Create(const DialogTemplate& dialog, DialogEvents& events) {
    events_ = &events;
    // Only addresses are kept, here and in the source of each control and popup, so the template
    // must stay alive as long as the backend uses it.
    dialog_ = &dialog;
    title_ = dialog.caption;
    hasSystemMenu_ = (dialog.style & kWindowSystemMenu) != 0;
    for (const auto& control : dialog.controls) {
        Control state{&control, std::string(control.text), (control.style & kStyleDisabled) == 0,
                      {}};
        for (auto item : control.initialItems) state.items.emplace_back(item);
        controls_.emplace(control.id, std::move(state));
    }
    if (dialog.menu != nullptr) {
        for (const auto& popup : dialog.menu->popups) popups_.push_back({&popup});
    }
    if (lineControls_.empty()) {
        for (const auto& control : dialog.controls) {
            if (control.kind == ControlKind::StaticText && control.text.empty()) {
                lineControls_.push_back(control.id);
            }
        }
        for (const auto& control : dialog.controls) {
            if (control.kind == ControlKind::ProgressBar) lineControls_.push_back(control.id);
        }
    }
}

void BringForwardRequests::Post(std::string title) {
    std::lock_guard hold(mutex_);
    titles_.push_back(std::move(title));
}

// Swaps the list out under the lock, so each title is handed out once and the caller can print
// without holding up a poster.
std::vector<std::string> BringForwardRequests::Take() {
    std::lock_guard hold(mutex_);
    return std::exchange(titles_, {});
}

int HeadlessBackend::RunModal() {
    UpdateLine();
    while (!ended_) {
        ServeRequests();
        // Stop requests come before the timer check, so one is honoured even when no timer runs.
        // The continue tests ended_ again, since handling Terminate may have ended the dialog.
        if (stopSignals_ != nullptr && stopSignals_->take()) {
            TerminateDialogs();
            UpdateLine();
            continue;
        }
        if (timers_.empty()) {
            EndDialog(kIdCancel);
            break;
        }
        auto next = std::min_element(timers_.begin(), timers_.end(), [](auto& a, auto& b) {
            return a.second.due < b.second.due;
        });
        // When a stop request cuts the wait short, no timer fires and the next pass takes the
        // request. A posted title does not wake the wait; it is served on the pass after it.
        if (WaitUntil(next->second.due)) FireTimer(next->first);
    }
    return result_;
}

bool HeadlessBackend::WaitUntil(std::chrono::steady_clock::time_point due) {
    if (stopSignals_ != nullptr) return stopSignals_->waitUntil(due);
    std::this_thread::sleep_until(due);
    return true;
}

// Take empties the queue, so titles other than this dialog's are dropped. ClearLine also resets
// lineOnScreen_, without which UpdateLine would skip redrawing an unchanged line.
void HeadlessBackend::ServeRequests() {
    if (requests_ == nullptr) return;
    for (const auto& title : requests_->Take()) {
        if (title != title_) continue;
        ClearLine();
        out_ << "Another copy asked to bring \"" << title_ << "\" forward\n" << std::flush;
        UpdateLine();
    }
}

// Only records the outcome: RunModal leaves its loop at the next test of ended_, and a later call
// replaces the result.
void HeadlessBackend::EndDialog(int result) {
    ended_ = true;
    result_ = result;
}

void HeadlessBackend::DestroyWindow() {
    // With the timers gone and events_ null, Deliver and PressKey do nothing from here on, while
    // the controls can still be read.
    timers_.clear();
    EndLine();
    destroyed_ = true;
    events_ = nullptr;
}

void HeadlessBackend::SetIcon(const IconResource& icon, bool big) {
    (big ? bigIcon_ : smallIcon_) = &icon;
}

// Needs Create first, because dialog_ is dereferenced. A template of 150 by 80 units gives 300 by
// 160 pixels.
ClientSize HeadlessBackend::Client() const {
    return {dialog_->cx * kPixelsPerUnitX, dialog_->cy * kPixelsPerUnitY};
}

std::unique_ptr<PaintSurface> HeadlessBackend::BeginPaint() {
    return std::make_unique<Surface>(*this);
}

void HeadlessBackend::SetFocus(int id) {
    if (HasControl(id)) focus_ = id;
}

int HeadlessBackend::ListAdd(int id, std::string_view text) {
    auto& items = At(id).items;
    items.emplace_back(text);
    return static_cast<int>(items.size()) - 1;
}

// Returns the number of items left, or -1 for a bad index. The selection sticks to its item: with
// item 3 selected, deleting item 1 makes it 2, and deleting item 3 itself leaves -1, no selection.
int HeadlessBackend::ListDelete(int id, int index) {
    auto& list = At(id);
    if (index < 0 || index >= static_cast<int>(list.items.size())) return -1;
    list.items.erase(list.items.begin() + index);
    if (list.selection == index) list.selection = -1;
    else if (list.selection > index) --list.selection;
    return static_cast<int>(list.items.size());
}

int HeadlessBackend::ListCount(int id) const { return static_cast<int>(At(id).items.size()); }

std::string HeadlessBackend::ListText(int id, int index) const {
    const auto& items = At(id).items;
    if (index < 0 || index >= static_cast<int>(items.size())) return {};
    return items[static_cast<std::size_t>(index)];
}

void HeadlessBackend::ListSelect(int id, int index) {
    auto& list = At(id);
    list.selection = index >= 0 && index < static_cast<int>(list.items.size()) ? index : -1;
}

void HeadlessBackend::SetProgressRange(int id, int lower, int upper) {
    auto& bar = At(id);
    bar.lower = lower;
    bar.upper = upper;
    // The range may run backwards, and std::clamp needs its lower bound first, hence min and max.
    // Narrowing 0..100 to 0..50 moves a position of 80 to 50.
    bar.pos = std::clamp(bar.pos, std::min(lower, upper), std::max(lower, upper));
}

void HeadlessBackend::SetProgressPos(int id, int pos) {
    auto& bar = At(id);
    bar.pos = std::clamp(pos, std::min(bar.lower, bar.upper), std::max(bar.lower, bar.upper));
}

void HeadlessBackend::EnableMenuPopup(int position, bool enable) {
    // A negative position turns into a huge unsigned index, so at() throws for it just as for one
    // past the end.
    popups_.at(static_cast<std::size_t>(position)).enabled = enable;
}

bool HeadlessBackend::IsMenuPopupEnabled(int position) const {
    return popups_.at(static_cast<std::size_t>(position)).enabled;
}

// Setting a timer that already runs replaces its period and restarts the wait; the first tick
// comes one full period from now.
void HeadlessBackend::SetTimer(unsigned id, int periodMs) {
    std::chrono::milliseconds period(periodMs);
    timers_[id] = {period, std::chrono::steady_clock::now() + period};
}

int HeadlessBackend::TimerPeriod(unsigned id) const {
    auto found = timers_.find(id);
    return found == timers_.end() ? 0 : static_cast<int>(found->second.period.count());
}

int HeadlessBackend::MessageBox(const MessageBoxRequest& request) {
    ClearLine();
    out_ << request.caption << ": " << request.text << '\n' << std::flush;
    // Recorded before the answer is asked for, so the callback already finds this box in
    // MessageBoxes. The progress line stays off until the next UpdateLine.
    boxes_.push_back(request);
    return answer_ ? answer_(request) : kIdOk;
}

bool HeadlessBackend::PressKey(unsigned virtualKey) {
    if (events_ == nullptr) return false;
    if (events_->FilterKeyDown(virtualKey)) {
        UpdateLine();
        return true;
    }
    if (HasControl(focus_)) {
        auto& control = At(focus_);
        if (control.source->kind == ControlKind::DropDownList && control.enabled &&
            !control.items.empty()) {
            int last = static_cast<int>(control.items.size()) - 1;
            // With nothing selected (-1) either key picks item 0: Up gives max(0, -2) and Down
            // gives min(last, 0). The ends do not wrap, and no message is sent for the change.
            if (virtualKey == vk::kUp) control.selection = std::max(0, control.selection - 1);
            if (virtualKey == vk::kDown) control.selection = std::min(last, control.selection + 1);
        }
        if (control.source->kind == ControlKind::PushButton && virtualKey == vk::kSpace) {
            Click(focus_);
        }
    }
    if (virtualKey == vk::kTab) {
        const auto& list = dialog_->controls;
        auto at = std::find_if(list.begin(), list.end(), [&](auto& c) { return c.id == focus_; });
        // Searches onward from the focused control and wraps: with three controls and the focus on
        // index 2, step 1 gives (2 + 1) % 3 = 0. The last step is the focused control itself, so
        // the focus stays put when no other control qualifies. An empty list never reaches the
        // modulo.
        for (std::size_t step = 1; step <= list.size(); ++step) {
            auto index = (static_cast<std::size_t>(at - list.begin()) + step) % list.size();
            const auto& next = list[index];
            if ((next.style & kStyleTabStop) != 0 && At(next.id).enabled) {
                focus_ = next.id;
                break;
            }
        }
    }
    UpdateLine();
    return false;
}

bool HeadlessBackend::Click(int id) {
    if (!At(id).enabled) return false;
    Deliver({MessageKind::Clicked, static_cast<std::uintptr_t>(id)});
    return true;
}

bool HeadlessBackend::ChooseMenuCommand(unsigned command) {
    for (const auto& popup : popups_) {
        for (const auto& item : popup.source->items) {
            if (static_cast<unsigned>(item.commandId) != command) continue;
            // The first item carrying the command decides; a greyed popup refuses it even if a
            // later popup lists it too.
            if (!popup.enabled) return false;
            Deliver({MessageKind::Command, command});
            return true;
        }
    }
    return false;
}

bool HeadlessBackend::ChooseSystemCommand(unsigned command) {
    bool listed = std::any_of(systemMenu_.begin(), systemMenu_.end(),
                              [&](auto& item) { return item.command == command; });
    // Close is accepted without having been appended, but like the other commands it needs the
    // system menu style.
    if (!hasSystemMenu_ || (!listed && command != kScClose)) return false;
    Deliver({MessageKind::SysCommand, command});
    return true;
}

void HeadlessBackend::RequestClose() { ChooseSystemCommand(kScClose); }

bool HeadlessBackend::FireTimer(unsigned id) {
    auto found = timers_.find(id);
    if (found == timers_.end()) return false;
    // Rescheduled before delivery, because the handler may kill the timer, which invalidates
    // found, or set a new period that must stand. Counting from now means missed ticks are not
    // made up: a 100 ms timer served 250 ms late next fires 100 ms after that.
    found->second.due = std::chrono::steady_clock::now() + found->second.period;
    Deliver({MessageKind::Timer, id});
    return true;
}

void HeadlessBackend::Paint() { Deliver({MessageKind::Paint}); }

// The line is refreshed once after the handler returns, so several changes made by one message
// appear together.
void HeadlessBackend::Deliver(const Message& message) {
    if (events_ == nullptr) return;
    events_->Deliver(message);
    UpdateLine();
}

std::string HeadlessBackend::Line() const { return Compose(false); }

std::string HeadlessBackend::Compose(bool holdBlinks) const {
    std::string line;
    for (int id : lineControls_) {
        const auto& control = At(id);
        std::string field;
        auto held = heldTexts_.find(id);
        if (holdBlinks && held != heldTexts_.end()) {
            field = held->second;
        } else if (control.source->kind == ControlKind::ProgressBar) {
            // Computed in 64 bits so that neither the span nor the multiplication overflows. In
            // 0..100 a position of 37 fills 37 * 20 / 100 = 7 cells and leaves 13. The setters
            // keep pos inside the range, so both counts stay within 0 to 20; an empty or backward
            // range shows no filled cell.
            std::int64_t span = std::int64_t{control.upper} - control.lower;
            std::int64_t filled =
                span > 0 ? (std::int64_t{control.pos} - control.lower) * kBarCells / span : 0;
            field = "[" + std::string(static_cast<std::size_t>(filled), '#') +
                    std::string(static_cast<std::size_t>(kBarCells - filled), '-') + "]";
        } else {
            field = Trimmed(control.text);
        }
        if (field.empty()) continue;
        if (!line.empty()) line += "  ";
        line += field;
    }
    return line;
}

void HeadlessBackend::UpdateLine() {
    if (dialog_ == nullptr || destroyed_) return;
    if (!terminal_) {
        LogLine();
        return;
    }
    std::string line = Line();
    // An equal text is skipped only while it is still displayed; after ClearLine it has to be
    // drawn again.
    if (line == shownLine_ && lineOnScreen_) return;
    shownLine_ = line;
    redrawnLine_->Show(line);
    lineOnScreen_ = true;
}

bool HeadlessBackend::HasStyle(int id, std::uint32_t style) const {
    return (At(id).source->style & style) != 0;
}

bool HeadlessBackend::IsProgressField(int id) const {
    return At(id).source->kind == ControlKind::ProgressBar || HasStyle(id, kStyleFollowsProgress);
}

void HeadlessBackend::LogLine() {
    // A blinking text is remembered only while it is visible. When "Loading" turns blank, the held
    // "Loading" still goes to the rule, which then sees no change.
    for (int id : lineControls_) {
        const std::string text = Trimmed(At(id).text);
        if (HasStyle(id, kStyleBlinks) && !text.empty()) heldTexts_[id] = text;
    }
    std::string texts;
    std::vector<ProgressLogRule::Bar> bars;
    for (int id : lineControls_) {
        const auto& control = At(id);
        if (control.source->kind == ControlKind::ProgressBar) {
            bars.push_back({control.lower, control.upper, control.pos});
        }
        // Any difference in texts makes a line due at once, so fields that move with the progress
        // are left out here; Compose still prints them.
        if (IsProgressField(id)) continue;
        auto held = heldTexts_.find(id);
        texts += held != heldTexts_.end() ? held->second : Trimmed(control.text);
        // The separator keeps neighbouring fields apart: "ab", "c" and "a", "bc" would otherwise
        // compare equal.
        texts += '\n';
    }
    if (!logRule_.Due(texts, bars, now_())) return;
    out_ << Compose(true) << '\n' << std::flush;
}

void HeadlessBackend::ClearLine() {
    // Only the terminal path sets lineOnScreen_, so this test also keeps a log from using the null
    // redrawnLine_.
    if (!lineOnScreen_) return;
    redrawnLine_->Clear();
    lineOnScreen_ = false;
}

void HeadlessBackend::EndLine() {
    if (!lineOnScreen_) return;
    redrawnLine_->End();
    lineOnScreen_ = false;
}

// Throws std::out_of_range for an id the template lacks; callers that tolerate unknown ids ask
// HasControl first.
HeadlessBackend::Control& HeadlessBackend::At(int id) { return controls_.at(id); }

const HeadlessBackend::Control& HeadlessBackend::At(int id) const { return controls_.at(id); }

std::unique_ptr<DialogBackend> HeadlessPlatform::CreateBackend() {
    auto backend = HeadlessBackend::ForStandardError();
    // The backend keeps these addresses, so the platform must outlive the backends it creates.
    backend->ServeBringForward(&requests_);
    backend->ServeStopSignals(&stopSignals_);
    return backend;
}

}  // namespace vantrel::dialog
