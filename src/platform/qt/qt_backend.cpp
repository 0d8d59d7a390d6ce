#include "platform/dialog/qt_backend.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QSocketNotifier>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QTimerEvent>
#include <QToolButton>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "platform/dialog/display_check.h"
#include "platform/dialog/headless_backend.h"
#include "platform/dialog/qt_toolkit.h"
#include "platform/stop_signals.h"
#include "res/resources.h"

namespace vantrel::platform {
namespace {

unsigned VirtualKey(const QKeyEvent& event) {
    int key = event.key();
    switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter: return vk::kReturn;
        case Qt::Key_Escape: return vk::kEscape;
        case Qt::Key_Tab:
        case Qt::Key_Backtab: return vk::kTab;
        case Qt::Key_Space: return vk::kSpace;
        case Qt::Key_Left: return vk::kLeft;
        case Qt::Key_Up: return vk::kUp;
        case Qt::Key_Right: return vk::kRight;
        case Qt::Key_Down: return vk::kDown;
        case Qt::Key_Cancel: return vk::kCancel;
        case Qt::Key_Pause:
            return (event.modifiers() & Qt::ControlModifier) != 0 ? vk::kCancel : 0x13;
        default: break;
    }
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) {
        return static_cast<unsigned>(key);
    }
    return 0;
}

// A text of several lines starts at the top of its control, as a multi-line static text
// does; a single line is centred in the control's height.
void SetLabelText(QLabel& label, const QString& text) {
    Qt::Alignment vertical = text.contains(QLatin1Char('\n')) ? Qt::AlignTop : Qt::AlignVCenter;
    label.setAlignment((label.alignment() & Qt::AlignHorizontal_Mask) | vertical);
    label.setText(text);
}

// A static text control. Several lines are drawn one font height apart, without the font's
// extra leading, as dialog units count them, so that a text of n lines fits in n * 8 units.
class StaticText : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override {
        if (!text().contains(QLatin1Char('\n'))) {
            QLabel::paintEvent(event);
            return;
        }
        QFrame::paintEvent(event);
        QPainter painter(this);
        const QRect area = contentsRect();
        const int step = fontMetrics().height();
        int top = area.top();
        for (const QString& line : text().split(QLatin1Char('\n'))) {
            painter.drawText(QRect(area.left(), top, area.width(), step),
                             static_cast<int>((alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignTop),
                             line);
            top += step;
        }
    }
};

// A drop-down list that shows its entry with FittedListEntry, and the whole entry on hover
// whenever it had to be cut.
class DropDownList : public QComboBox {
public:
    explicit DropDownList(QWidget* parent) : QComboBox(parent) {
        connect(this, &QComboBox::currentIndexChanged, this, [this] { ShowWholeOnHover(); });
    }

    // The width an entry has in the closed box: the style draws it 1 pixel in from either side
    // of its field.
    int EntryWidth() const {
        QStyleOptionComboBox option;
        initStyleOption(&option);
        const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                    QStyle::SC_ComboBoxEditField, this);
        return field.width() - 2;
    }

    // The entry's whole text as its tooltip in the drop-down, when the box cuts it.
    void SetEntryTooltip(int index) {
        const QString text = itemText(index);
        const bool cut = FittedListEntry(text, fontMetrics(), EntryWidth()) != text;
        setItemData(index, cut ? QVariant(text) : QVariant(), Qt::ToolTipRole);
        if (index == currentIndex()) ShowWholeOnHover();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QStylePainter painter(this);
        QStyleOptionComboBox option;
        initStyleOption(&option);
        painter.drawComplexControl(QStyle::CC_ComboBox, option);
        option.currentText = FittedListEntry(option.currentText, fontMetrics(), EntryWidth());
        painter.drawControl(QStyle::CE_ComboBoxLabel, option);
    }
    void resizeEvent(QResizeEvent* event) override {
        QComboBox::resizeEvent(event);
        for (int index = 0; index < count(); ++index) SetEntryTooltip(index);
    }

private:
    void ShowWholeOnHover() { setToolTip(itemData(currentIndex(), Qt::ToolTipRole).toString()); }
};

QPixmap PixmapOf(const BitmapResource& bitmap) {
    QImage image(bitmap.pixels.data(), bitmap.width, bitmap.height, bitmap.width * 3,
                 QImage::Format_RGB888);
    return QPixmap::fromImage(image.copy());
}

// The message boxes open now, innermost last.
std::vector<QMessageBox*> openBoxes;

// Once the process has been asked to end nobody is there to answer a box: it goes to standard
// error as the headless form prints it, and is answered at once.
void PrintBox(const MessageBoxRequest& request) {
    std::cerr << request.caption << ": " << request.text << '\n' << std::flush;
}

}  // namespace

struct QtBackend::Impl {
    class Window;
    class KeyFilter;
    class Surface;

    struct ControlState {
        const ControlTemplate* source;
        QWidget* widget;
        int lower = 0;
        int upper = 100;
        int pos = 0;
    };

    QWidget* WidgetOf(int id) const { return controls.at(id).widget; }
    QComboBox* ListOf(int id) const { return static_cast<QComboBox*>(WidgetOf(id)); }
    void ShowProgress(const ControlState& bar) const;
    void Deliver(const Message& message) {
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
    bool painting = false;
    bool ended = false;
    int result = 0;
    QEventLoop* loop = nullptr;
    MessageBoxAnswer answer;
};

class QtBackend::Impl::Window : public QWidget {
public:
    explicit Window(Impl& impl) : impl_(impl) {}

protected:
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        if (!impl_.ended) impl_.Deliver({MessageKind::SysCommand, kScClose});
    }
    void paintEvent(QPaintEvent* event) override {
        impl_.painting = true;
        impl_.Deliver({MessageKind::Paint});
        impl_.painting = false;
        QWidget::paintEvent(event);
    }
    void timerEvent(QTimerEvent* event) override {
        for (const auto& [id, qtId] : impl_.timers) {
            if (qtId == event->timerId()) {
                impl_.Deliver({MessageKind::Timer, id});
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
        if (key.key() == Qt::Key_Space && (key.modifiers() & Qt::AltModifier) != 0 &&
            impl_.systemMenu != nullptr) {
            impl_.systemMenu->exec(impl_.window->mapToGlobal(QPoint(0, 0)));
            return true;
        }
        return impl_.events->FilterKeyDown(VirtualKey(key));
    }

private:
    Impl& impl_;
};

class QtBackend::Impl::Surface : public PaintSurface {
public:
    Surface(QWidget* window, int top) : painter_(window), window_(window), top_(top) {}
    void EraseIconBackground() override {
        painter_.fillRect(window_->rect(), window_->palette().window());
    }
    void DrawIcon(int x, int y, const IconResource& icon) override {
        if (icon.images.empty()) return;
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
    progress->setRange(bar.lower, bar.upper);
    progress->setValue(bar.pos);
}

QtBackend::QtBackend() : impl_(std::make_unique<Impl>()) {}

QtBackend::~QtBackend() { DestroyWindow(); }

void QtBackend::Create(const DialogTemplate& dialog, const MenuTemplate* menu,
                       DialogEvents& events) {
    auto& d = *impl_;
    d.events = &events;
    d.dialog = &dialog;
    d.window = new Impl::Window(d);
    d.filter = new Impl::KeyFilter(d);
    QWidget* window = d.window;

    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint;
    if ((dialog.style & kWindowCaption) != 0) flags |= Qt::WindowTitleHint;
    if ((dialog.style & kWindowSystemMenu) != 0) {
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    }
    if ((dialog.style & kWindowMinimizeBox) != 0) flags |= Qt::WindowMinimizeButtonHint;
    if ((dialog.style & kWindowMaximizeBox) != 0) flags |= Qt::WindowMaximizeButtonHint;
    window->setWindowFlags(flags);
    window->setWindowTitle(ToQt(dialog.caption));
    window->installEventFilter(d.filter);

    QFont font;
    font.setFamilies({ToQt(dialog.font.face), QStringLiteral("Sans Serif")});
    font.setPointSize(dialog.font.pointSize);
    font.setWeight(static_cast<QFont::Weight>(dialog.font.weight));
    font.setItalic(dialog.font.italic);
    window->setFont(font);

    // Dialog units: x by a quarter of the average width of the Latin letters, y by an
    // eighth of the font height.
    QFontMetrics metrics(font);
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const int baseX = (metrics.horizontalAdvance(letters) / 26 + 1) / 2;
    const int baseY = metrics.height();
    auto px = [](int units, int base) { return (units * base + 2) / 4; };
    auto toX = [&](int units) { return px(units, baseX); };
    auto toY = [&](int units) { return (units * baseY + 4) / 8; };

    if (menu != nullptr) {
        d.menuBar = new QMenuBar(window);
        d.menuBar->setFont(QApplication::font());
        for (const auto& popupTemplate : menu->popups) {
            auto* popup = new QMenu(ToQt(popupTemplate.text), window);
            popup->setFont(QApplication::font());
            for (const auto& item : popupTemplate.items) {
                QAction* action = popup->addAction(ToQt(item.text));
                unsigned command = static_cast<unsigned>(item.commandId);
                QObject::connect(action, &QAction::triggered, window,
                                 [&d, command] { d.Deliver({MessageKind::Command, command}); });
            }
            if (popupTemplate.rightJustified) {
                auto* button = new QToolButton(d.menuBar);
                button->setText(ToQt(popupTemplate.text));
                button->setMenu(popup);
                button->setPopupMode(QToolButton::InstantPopup);
                button->setAutoRaise(true);
                button->setFocusPolicy(Qt::NoFocus);
                button->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
                d.menuBar->setCornerWidget(button, Qt::TopRightCorner);
                d.popupEntries.push_back(button);
                d.popupActions.push_back(nullptr);
            } else {
                QAction* action = d.menuBar->addMenu(popup);
                d.popupEntries.push_back(popup);
                d.popupActions.push_back(action);
            }
        }
        d.menuHeight = d.menuBar->sizeHint().height();
    }
    d.clientWidth = toX(dialog.cx);
    d.clientHeight = toY(dialog.cy);
    if (d.menuBar != nullptr) d.menuBar->setGeometry(0, 0, d.clientWidth, d.menuHeight);

    if ((dialog.style & kWindowSystemMenu) != 0) {
        d.systemMenu = new QMenu(window);
        d.systemMenu->setFont(QApplication::font());
        QAction* close = d.systemMenu->addAction(QStringLiteral("Close"));
        QObject::connect(close, &QAction::triggered, window,
                         [&d] { d.Deliver({MessageKind::SysCommand, kScClose}); });
    }

    for (const auto& control : dialog.controls) {
        QWidget* widget = nullptr;
        int height = toY(control.cy);
        switch (control.kind) {
            case ControlKind::StaticText: {
                auto* label = new StaticText(window);
                Qt::Alignment align = control.align == TextAlign::Centre ? Qt::AlignHCenter
                                      : control.align == TextAlign::Right ? Qt::AlignRight
                                                                          : Qt::AlignLeft;
                label->setAlignment(align);
                label->setTextFormat(Qt::PlainText);
                SetLabelText(*label, ToQt(control.text));
                if ((control.style & kStyleClientEdge) != 0) {
                    label->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
                } else if ((control.style & kStyleSunken) != 0) {
                    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
                }
                widget = label;
                break;
            }
            case ControlKind::DropDownList: {
                auto* list = new DropDownList(window);
                for (auto item : control.initialItems) list->addItem(ToQt(item));
                list->setCurrentIndex(-1);
                height = list->sizeHint().height();
                int dropped = toY(control.cy) - height;
                list->setMaxVisibleItems(std::max(1, dropped / metrics.height()));
                widget = list;
                break;
            }
            case ControlKind::PushButton: {
                auto* button = new QPushButton(ToQt(control.text), window);
                button->setAutoDefault(false);
                button->setDefault((control.style & kStyleDefaultButton) != 0);
                int id = control.id;
                QObject::connect(button, &QPushButton::clicked, window, [&d, id] {
                    d.Deliver({MessageKind::Clicked, static_cast<std::uintptr_t>(id)});
                });
                widget = button;
                break;
            }
            case ControlKind::ProgressBar: {
                auto* bar = new QProgressBar(window);
                bar->setTextVisible(false);
                widget = bar;
                break;
            }
            case ControlKind::Bitmap: {
                auto* label = new QLabel(window);
                widget = label;
                break;
            }
        }
        widget->setGeometry(toX(control.x), d.menuHeight + toY(control.y), toX(control.cx), height);
        // A bitmap control takes the size of its bitmap.
        if (const BitmapResource* bitmap = control.kind == ControlKind::Bitmap
                                               ? res::FindBitmap(control.bitmapId)
                                               : nullptr) {
            auto* label = static_cast<QLabel*>(widget);
            label->setPixmap(PixmapOf(*bitmap));
            label->resize(bitmap->width, bitmap->height);
        }
        bool focusable = control.kind == ControlKind::DropDownList ||
                         control.kind == ControlKind::PushButton;
        widget->setFocusPolicy(!focusable ? Qt::NoFocus
                               : (control.style & kStyleTabStop) != 0 ? Qt::StrongFocus
                                                                      : Qt::ClickFocus);
        widget->setEnabled((control.style & kStyleDisabled) == 0);
        widget->installEventFilter(d.filter);
        d.controls.emplace(control.id, Impl::ControlState{&control, widget});
        if (control.kind == ControlKind::ProgressBar) d.ShowProgress(d.controls.at(control.id));
    }
    window->setFixedSize(d.clientWidth, d.menuHeight + d.clientHeight);
}

int QtBackend::RunModal() {
    auto& d = *impl_;
    if (d.ended) return d.result;
    d.window->setWindowModality(Qt::ApplicationModal);
    d.window->show();
    QEventLoop loop;
    d.loop = &loop;
    loop.exec();
    d.loop = nullptr;
    return d.result;
}

void QtBackend::EndDialog(int result) {
    auto& d = *impl_;
    d.ended = true;
    d.result = result;
    if (d.window != nullptr) d.window->hide();
    if (d.loop != nullptr) d.loop->exit(result);
}

void QtBackend::DestroyWindow() {
    auto& d = *impl_;
    if (d.window == nullptr) return;
    for (const auto& [id, qtId] : d.timers) d.window->killTimer(qtId);
    d.timers.clear();
    d.events = nullptr;
    d.controls.clear();
    d.popupEntries.clear();
    d.popupActions.clear();
    delete d.window;
    d.window = nullptr;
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
    if (!impl_->painting) return nullptr;
    return std::make_unique<Impl::Surface>(impl_->window, impl_->menuHeight);
}

bool QtBackend::HasControl(int id) const { return impl_->controls.count(id) != 0; }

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
    const int wanted = metrics.horizontalAdvance(item) + 2 * metrics.averageCharWidth() +
                       2 * view->frameWidth() + list->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    view->setMinimumWidth(std::max(view->minimumWidth(), wanted));
    static_cast<DropDownList*>(list)->SetEntryTooltip(list->count() - 1);
    return list->count() - 1;
}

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
    list->setCurrentIndex(index >= 0 && index < list->count() ? index : -1);
}

int QtBackend::ListSelection(int id) const { return impl_->ListOf(id)->currentIndex(); }

void QtBackend::SetProgressRange(int id, int lower, int upper) {
    auto& bar = impl_->controls.at(id);
    bar.lower = lower;
    bar.upper = upper;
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
    auto index = static_cast<std::size_t>(position);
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

void QtBackend::AppendSystemMenuSeparator() { impl_->systemMenu->addSeparator(); }

void QtBackend::AppendSystemMenuItem(unsigned command, std::string_view text) {
    auto& d = *impl_;
    QAction* action = d.systemMenu->addAction(ToQt(text));
    QObject::connect(action, &QAction::triggered, d.window,
                     [&d, command] { d.Deliver({MessageKind::SysCommand, command}); });
}

void QtBackend::SetTimer(unsigned id, int periodMs) {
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
    if (impl_->answer) return impl_->answer(request);
    if (StopSignals::Received()) {
        PrintBox(request);
        return kIdOk;
    }
    QMessageBox::Icon icon = request.icon == MessageBoxIcon::Warning ? QMessageBox::Warning
                             : request.icon == MessageBoxIcon::Error ? QMessageBox::Critical
                                                                     : QMessageBox::Information;
    QMessageBox box(icon, ToQt(request.caption), ToQt(request.text), QMessageBox::Ok,
                    impl_->window);
    // A file name such as "<b>x" is shown as typed, not read as markup.
    box.setTextFormat(Qt::PlainText);
    openBoxes.push_back(&box);
    box.exec();
    openBoxes.erase(std::find(openBoxes.begin(), openBoxes.end(), &box));
    return kIdOk;
}

QWidget* QtBackend::Window() const { return impl_->window; }

QWidget* QtBackend::Control(int id) const { return impl_->WidgetOf(id); }

QWidget* QtBackend::MenuBar() const { return impl_->menuBar; }

bool QtBackend::Ended() const { return impl_->ended; }

int QtBackend::Result() const { return impl_->result; }

void QtBackend::SetMessageBoxAnswer(MessageBoxAnswer answer) { impl_->answer = std::move(answer); }

void BringWindowForward(std::string_view title) {
    const QString wanted = ToQt(title);
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || window->windowTitle() != wanted) continue;
        if (window->isMinimized()) window->showNormal();
        QWidget* front = QApplication::activeModalWidget();
        if (front == nullptr) front = window;
        front->raise();
        front->activateWindow();
        return;
    }
}

namespace {

class QtPlatform : public DialogPlatform {
public:
    QtPlatform(const char* program, const std::string& platform)
        : toolkit_(program != nullptr ? program : "vantrel-bootloader", platform) {
        if (stopSignals_.descriptor() < 0) return;
        stopNotifier_ = std::make_unique<QSocketNotifier>(stopSignals_.descriptor(), QSocketNotifier::Read);
        QApplication* app = &toolkit_.application();
        QObject::connect(stopNotifier_.get(), &QSocketNotifier::activated, app, [this] {
            if (!stopSignals_.take()) return;
            // The boxes open now are answered; the dialogs then end their loads and themselves.
            for (QMessageBox* box : openBoxes) box->done(QMessageBox::Ok);
            TerminateDialogs();
        });
    }
    std::unique_ptr<DialogBackend> CreateBackend() override {
        return std::make_unique<QtBackend>();
    }
    void BringForward(std::string title) override {
        QMetaObject::invokeMethod(
            &toolkit_.application(), [title = std::move(title)] { BringWindowForward(title); },
            Qt::QueuedConnection);
    }

private:
    ToolkitApplication toolkit_;
    StopSignals stopSignals_;
    std::unique_ptr<QSocketNotifier> stopNotifier_;
};

}  // namespace

QString FittedListEntry(const QString& text, const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(text) <= width) return text;
    const QString gap = QStringLiteral("  ");
    qsizetype end = text.indexOf(gap);
    if (end >= 0) end = text.indexOf(gap, end + gap.size());
    if (end >= 0) {
        const QString kept = text.left(end + gap.size());
        const QString rest = metrics.elidedText(text.mid(kept.size()), Qt::ElideRight,
                                                width - metrics.horizontalAdvance(kept));
        if (!rest.isEmpty()) return kept + rest;
    }
    return metrics.elidedText(text, Qt::ElideRight, width);
}

std::unique_ptr<DialogPlatform> MakeDialogPlatform(int argc, char** argv) {
    DisplayChoice choice = ChooseDisplay(SystemDisplayProbe());
    if (!choice.notice.empty()) std::cerr << choice.notice << '\n' << std::flush;
    if (choice.headless) return std::make_unique<HeadlessPlatform>();
    return std::make_unique<QtPlatform>(argc > 0 ? argv[0] : nullptr, choice.toolkitPlatform);
}

}  // namespace vantrel::platform
