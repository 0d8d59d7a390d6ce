/*
 * Runs a dialog in Qt widgets: window events become messages to a DialogEvents object, and the
 * methods here let the dialog change its controls, menus and timers. Create comes first; RunModal
 * then blocks in a local event loop until EndDialog stores the result and stops it. DestroyWindow,
 * which the destructor also runs, takes the window down. The state lives in one heap-allocated
 * Impl, which the window, key filter and callbacks hold by reference. Controls are found by id
 * with at(), so an unknown id throws std::out_of_range.
 */
#include "platform/qt/qt_backend.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTimerEvent>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/qt/builder.h"
#include "platform/qt/controls.h"
#include "platform/qt/key_map.h"
#include "platform/qt/message_boxes.h"
#include "platform/qt/qt_toolkit.h"

namespace vantrel::platform {

using namespace dialog;

struct QtBackend::Impl {
    class Window;
    class KeyFilter;
    class Surface;

    // A control's widget with the range and position of a progress bar. The numbers are kept here
    // because the QProgressBar may be given others to look empty. `source` points into the
    // template passed to Create and is no copy.
    struct ControlState {
        const ControlTemplate* source;
        QWidget* widget;
        int lower = 0;
        int upper = 100;
        int pos = 0;
    };

    QWidget* WidgetOf(int id) const { return controls.at(id).widget; }
    // The cast is unchecked: the id must be that of a drop-down list.
    QComboBox* ListOf(int id) const { return static_cast<QComboBox*>(WidgetOf(id)); }
    void ShowProgress(const ControlState& bar) const;
    void Deliver(const Message& message) {
        // Null before Create and once DestroyWindow has begun; messages are then dropped.
        if (events != nullptr) events->Deliver(message);
    }

    DialogEvents* events = nullptr;
    const DialogTemplate* dialog = nullptr;
    Window* window = nullptr;
    KeyFilter* filter = nullptr;
    QMenuBar* menuBar = nullptr;
    std::vector<QWidget*> popupEntries;  // menu-bar buttons or the corner button, by position
    std::vector<QAction*> popupActions;  // the menu-bar action, or null for the corner button
    QMenu* systemMenu = nullptr;
    std::map<int, ControlState> controls;
    std::map<unsigned, int> timers;  // our id -> Qt timer id
    int menuHeight = 0;
    int clientWidth = 0;
    int clientHeight = 0;
    // True only while the window's paintEvent delivers its Paint message; BeginPaint depends on
    // it.
    bool painting = false;
    bool ended = false;
    int result = 0;
    // The loop on RunModal's stack, null when it is not running.
    QEventLoop* loop = nullptr;
    MessageBoxAnswer answer;
    std::function<void()> refusalSound = [] { QApplication::beep(); };
};

class QtBackend::Impl::Window : public QWidget {
public:
    explicit Window(Impl& impl) : impl_(impl) {}

protected:
    void closeEvent(QCloseEvent* event) override {
        // Qt must not close the window itself: the dialog decides, and ends by calling EndDialog.
        event->ignore();
        if (impl_.ended) return;
        impl_.Deliver({MessageKind::SysCommand, kScClose});
        // A close that the dialog refused (a load runs) is answered with the system's refusal
        // sound, as the system answers a click that a modal box refuses.
        if (!impl_.ended) impl_.refusalSound();
    }
    void paintEvent(QPaintEvent* event) override {
        // Qt allows painting on a widget only inside its paint event, so a surface from BeginPaint
        // must be gone before this event ends.
        impl_.painting = true;
        impl_.Deliver({MessageKind::Paint});
        impl_.painting = false;
        QWidget::paintEvent(event);
    }
    void timerEvent(QTimerEvent* event) override {
        for (const auto& [id, qtId] : impl_.timers) {
            if (qtId == event->timerId()) {
                impl_.Deliver({MessageKind::Timer, id});
                // Leaves the walk at once, because the dialog may set or kill timers while it
                // handles the message, which changes the map.
                return;
            }
        }
    }
    void contextMenuEvent(QContextMenuEvent* event) override {
        if (impl_.systemMenu != nullptr) impl_.systemMenu->exec(event->globalPos());
    }

private:
    Impl& impl_;
};

// Hands every key-down at the window or one of its controls to the dialog's filter first.
class QtBackend::Impl::KeyFilter : public QObject {
public:
    explicit KeyFilter(Impl& impl) : impl_(impl) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || impl_.events == nullptr) {
            return QObject::eventFilter(watched, event);
        }
        auto& key = static_cast<QKeyEvent&>(*event);
        // Alt+Space opens the system menu at the window's top left corner and goes no further.
        // Without a system menu it reaches the dialog's filter like other keys.
        if (key.key() == Qt::Key_Space && (key.modifiers() & Qt::AltModifier) != 0 &&
            impl_.systemMenu != nullptr) {
            impl_.systemMenu->exec(impl_.window->mapToGlobal(QPoint(0, 0)));
            return true;
        }
        // True stops the key here; false lets the widget handle it as usual.
        return impl_.events->FilterKeyDown(VirtualKey(key));
    }

private:
    Impl& impl_;
};

// Paints on the window in client coordinates, which start below the menu bar: with a menu 22
// pixels high, an icon at y = 10 is drawn at 32.
class QtBackend::Impl::Surface : public PaintSurface {
public:
    Surface(QWidget* window, int top) : painter_(window), window_(window), top_(top) {}
    void EraseIconBackground() override {
        painter_.fillRect(window_->rect(), window_->palette().window());
    }
    void DrawIcon(int x, int y, const IconResource& icon) override {
        if (icon.images.empty()) return;
        // The first image is used, whatever other sizes the icon has.
        painter_.drawPixmap(x, top_ + y, QPixmap(icon.images.front().xpm.data()));
    }

private:
    QPainter painter_;
    QWidget* window_;
    int top_;
};

void QtBackend::Impl::ShowProgress(const ControlState& bar) const {
    auto* progress = static_cast<QProgressBar*>(bar.widget);
    // An empty range would make the bar show a busy animation: show it empty instead.
    if (bar.upper <= bar.lower) {
        progress->setRange(0, 1);
        progress->setValue(0);
        return;
    }
    // The range goes first, since QProgressBar ignores a value outside its current range.
    progress->setRange(bar.lower, bar.upper);
    progress->setValue(bar.pos);
}

QtBackend::QtBackend() : impl_(std::make_unique<Impl>()) {}

QtBackend::~QtBackend() { DestroyWindow(); }

// Expects no window from an earlier call, as the pointers are overwritten. `dialog` and `events`
// are kept by address, so both must outlive the window.
void QtBackend::Create(const DialogTemplate& dialog, DialogEvents& events) {
    auto& d = *impl_;
    d.events = &events;
    d.dialog = &dialog;
    d.window = new Impl::Window(d);
    d.filter = new Impl::KeyFilter(d);
    // The callback may hold `d` by reference because Impl stays at one heap address and the window
    // is destroyed before it.
    BuiltDialog built = BuildDialog(dialog, *d.window, *d.filter,
                                    [&d](const Message& message) { d.Deliver(message); });
    d.menuBar = built.menuBar;
    d.popupEntries = std::move(built.popupEntries);
    d.popupActions = std::move(built.popupActions);
    d.systemMenu = built.systemMenu;
    d.menuHeight = built.menuHeight;
    d.clientWidth = built.clientWidth;
    d.clientHeight = built.clientHeight;
    for (const auto& control : dialog.controls) {
        d.controls.emplace(control.id, Impl::ControlState{&control, built.controls.at(control.id)});
        // Shows the starting state, 0 in a range of 0 to 100.
        if (control.kind == ControlKind::ProgressBar) d.ShowProgress(d.controls.at(control.id));
    }
}

int QtBackend::RunModal() {
    auto& d = *impl_;
    // The dialog may have ended before it was run; a loop started now would have nobody to stop
    // it.
    if (d.ended) return d.result;
    d.window->setWindowModality(Qt::ApplicationModal);
    d.window->show();
    QEventLoop loop;
    d.loop = &loop;
    loop.exec();
    d.loop = nullptr;
    return d.result;
}

// Only hides the window, so its controls can still be read until DestroyWindow. `ended` is set
// first, which lets closeEvent tell an accepted close from a refused one.
void QtBackend::EndDialog(int result) {
    auto& d = *impl_;
    d.ended = true;
    d.result = result;
    if (d.window != nullptr) d.window->hide();
    if (d.loop != nullptr) d.loop->exit(result);
}

// Does nothing without a window, so the destructor may follow an explicit call. The result and
// `ended` are kept.
void QtBackend::DestroyWindow() {
    auto& d = *impl_;
    if (d.window == nullptr) return;
    for (const auto& [id, qtId] : d.timers) d.window->killTimer(qtId);
    d.timers.clear();
    // Cleared before the window goes, so that nothing raised during its destruction reaches the
    // dialog.
    d.events = nullptr;
    d.controls.clear();
    d.popupEntries.clear();
    d.popupActions.clear();
    delete d.window;
    d.window = nullptr;
    // The filter has no parent, so it is deleted by hand.
    delete d.filter;
    d.filter = nullptr;
    d.menuBar = nullptr;
    d.systemMenu = nullptr;
}

void QtBackend::SetTitle(std::string_view title) { impl_->window->setWindowTitle(ToQt(title)); }

std::string QtBackend::Title() const { return FromQt(impl_->window->windowTitle()); }

void QtBackend::SetIcon(const IconResource& icon, bool) { impl_->window->setWindowIcon(IconOf(icon)); }

bool QtBackend::IsMinimized() const { return impl_->window->isMinimized(); }

ClientSize QtBackend::Client() const { return {impl_->clientWidth, impl_->clientHeight}; }

int QtBackend::SystemIconWidth() const {
    return QApplication::style()->pixelMetric(QStyle::PM_LargeIconSize);
}

int QtBackend::SystemIconHeight() const { return SystemIconWidth(); }

std::unique_ptr<PaintSurface> QtBackend::BeginPaint() {
    // Outside a Paint message there is nothing to paint on, and the caller gets null.
    if (!impl_->painting) return nullptr;
    return std::make_unique<Impl::Surface>(impl_->window, impl_->menuHeight);
}

bool QtBackend::HasControl(int id) const { return impl_->controls.count(id) != 0; }

// A widget that is neither label nor push button keeps the text as its window title, which a child
// widget does not show. Text reads it from there too, except for a list, where it gives the chosen
// entry.
void QtBackend::SetText(int id, std::string_view text) {
    QWidget* widget = impl_->WidgetOf(id);
    if (auto* label = qobject_cast<QLabel*>(widget)) SetLabelText(*label, ToQt(text));
    else if (auto* button = qobject_cast<QPushButton*>(widget)) button->setText(ToQt(text));
    else widget->setWindowTitle(ToQt(text));
}

std::string QtBackend::Text(int id) const {
    QWidget* widget = impl_->WidgetOf(id);
    if (auto* label = qobject_cast<QLabel*>(widget)) return FromQt(label->text());
    if (auto* button = qobject_cast<QPushButton*>(widget)) return FromQt(button->text());
    if (auto* list = qobject_cast<QComboBox*>(widget)) return FromQt(list->currentText());
    return FromQt(widget->windowTitle());
}

void QtBackend::Enable(int id, bool enable) { impl_->WidgetOf(id)->setEnabled(enable); }

bool QtBackend::IsEnabled(int id) const { return impl_->WidgetOf(id)->isEnabled(); }

void QtBackend::SetFocus(int id) { impl_->WidgetOf(id)->setFocus(Qt::OtherFocusReason); }

// Returns 0 when the focus is nowhere or on a widget that is not one of the controls.
int QtBackend::FocusId() const {
    QWidget* focus = QApplication::focusWidget();
    for (const auto& [id, control] : impl_->controls) {
        if (control.widget == focus) return id;
    }
    return 0;
}

int QtBackend::ListAdd(int id, std::string_view text) {
    QComboBox* list = impl_->ListOf(id);
    const QString item = ToQt(text);
    list->addItem(item);
    // The box keeps its size; its drop-down widens to show the longest entry whole.
    QAbstractItemView* view = list->view();
    const QFontMetrics metrics(view->font());
    // Room for the text, a margin, the view's frame and a scroll bar: 180 + 2 * 7 + 2 * 1 + 16 =
    // 212 pixels.
    const int wanted = metrics.horizontalAdvance(item) + 2 * metrics.averageCharWidth() +
                       2 * view->frameWidth() + list->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // The width only grows, so a short entry added later does not cut a longer one.
    view->setMinimumWidth(std::max(view->minimumWidth(), wanted));
    // Must follow addItem, as the tooltip is stored with the item.
    static_cast<DropDownList*>(list)->SetEntryTooltip(list->count() - 1);
    return list->count() - 1;
}

// Returns the number of entries left, or -1 when there is no such entry.
int QtBackend::ListDelete(int id, int index) {
    QComboBox* list = impl_->ListOf(id);
    if (index < 0 || index >= list->count()) return -1;
    list->removeItem(index);
    return list->count();
}

int QtBackend::ListCount(int id) const { return impl_->ListOf(id)->count(); }

std::string QtBackend::ListText(int id, int index) const {
    return FromQt(impl_->ListOf(id)->itemText(index));
}

void QtBackend::ListSelect(int id, int index) {
    QComboBox* list = impl_->ListOf(id);
    // An index outside the list clears the selection.
    list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
}

int QtBackend::ListSelection(int id) const { return impl_->ListOf(id)->currentIndex(); }

void QtBackend::SetProgressRange(int id, int lower, int upper) {
    auto& bar = impl_->controls.at(id);
    bar.lower = lower;
    bar.upper = upper;
    // std::clamp needs its bounds in order, so a reversed range is sorted first. A position of 80
    // becomes 50 when the range shrinks to 0 to 50.
    bar.pos = std::clamp(bar.pos, std::min(lower, upper), std::max(lower, upper));
    impl_->ShowProgress(bar);
}

void QtBackend::SetProgressPos(int id, int pos) {
    auto& bar = impl_->controls.at(id);
    bar.pos = std::clamp(pos, std::min(bar.lower, bar.upper), std::max(bar.lower, bar.upper));
    impl_->ShowProgress(bar);
}

int QtBackend::ProgressLower(int id) const { return impl_->controls.at(id).lower; }

int QtBackend::ProgressUpper(int id) const { return impl_->controls.at(id).upper; }

int QtBackend::ProgressPos(int id) const { return impl_->controls.at(id).pos; }

int QtBackend::MenuPopupCount() const { return static_cast<int>(impl_->popupEntries.size()); }

void QtBackend::EnableMenuPopup(int position, bool enable) {
    // A negative position becomes a huge index, so at() throws for it as for one past the end.
    auto index = static_cast<std::size_t>(position);
    // The corner button has no action, and its widget alone carries the state.
    if (QAction* action = impl_->popupActions.at(index)) action->setEnabled(enable);
    impl_->popupEntries.at(index)->setEnabled(enable);
}

bool QtBackend::IsMenuPopupEnabled(int position) const {
    auto index = static_cast<std::size_t>(position);
    if (QAction* action = impl_->popupActions.at(index)) return action->isEnabled();
    return impl_->popupEntries.at(index)->isEnabled();
}

void QtBackend::RedrawMenuBar() {
    if (impl_->menuBar != nullptr) impl_->menuBar->update();
}

bool QtBackend::HasSystemMenu() const { return impl_->systemMenu != nullptr; }

// This and AppendSystemMenuItem need a system menu; HasSystemMenu tells whether there is one.
void QtBackend::AppendSystemMenuSeparator() { impl_->systemMenu->addSeparator(); }

void QtBackend::AppendSystemMenuItem(unsigned command, std::string_view text) {
    auto& d = *impl_;
    QAction* action = d.systemMenu->addAction(ToQt(text));
    // With the window as context, the connection ends when the window is deleted.
    QObject::connect(action, &QAction::triggered, d.window,
                     [&d, command] { d.Deliver({MessageKind::SysCommand, command}); });
}

void QtBackend::SetTimer(unsigned id, int periodMs) {
    // Setting a running timer restarts it. Without this the old Qt timer would run on with no
    // entry left to stop it by.
    KillTimer(id);
    impl_->timers[id] = impl_->window->startTimer(periodMs);
}

void QtBackend::KillTimer(unsigned id) {
    auto found = impl_->timers.find(id);
    if (found == impl_->timers.end()) return;
    impl_->window->killTimer(found->second);
    impl_->timers.erase(found);
}

int QtBackend::MessageBox(const MessageBoxRequest& request) {
    // A set answer replaces the box: nothing is shown, and its return value stands for the button.
    if (impl_->answer) return impl_->answer(request);
    return ShowMessageBox(request, impl_->window);
}

QWidget* QtBackend::Window() const { return impl_->window; }

QWidget* QtBackend::Control(int id) const { return impl_->WidgetOf(id); }

QWidget* QtBackend::MenuBar() const { return impl_->menuBar; }

bool QtBackend::Ended() const { return impl_->ended; }

int QtBackend::Result() const { return impl_->result; }

void QtBackend::SetMessageBoxAnswer(MessageBoxAnswer answer) { impl_->answer = std::move(answer); }

void QtBackend::SetRefusalSound(std::function<void()> sound) {
    // Must be callable: closeEvent calls it without a check, and an empty std::function throws.
    impl_->refusalSound = std::move(sound);
}

}  // namespace vantrel::platform
