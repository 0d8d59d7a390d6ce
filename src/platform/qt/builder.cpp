/*
 * Turns a dialog template into Qt widgets inside a window the caller supplies. BuildDialog sets
 * the window's frame and font, derives the scale for dialog units from that font, and then adds
 * the menu bar, the system menu and the controls. User actions do not run code here: each signal
 * is turned into a Message and given to `deliver`. The widgets are children of the window, so the
 * pointers in the returned BuiltDialog are good only as long as the window lives.
 */
#include "platform/qt/builder.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>
#include <cstdint>

#include "platform/qt/controls.h"
#include "platform/qt/dialog_units.h"
#include "platform/qt/qt_toolkit.h"

namespace vantrel::platform {
namespace {

using namespace dialog;
using Deliver = std::function<void(const Message&)>;

QPixmap PixmapOf(const BitmapResource& bitmap) {
    const auto pixels = bitmap.pixels();
    // The line length is given because Qt otherwise expects lines padded to four bytes: a bitmap 5
    // pixels wide has lines of 15 bytes, not 16. The image only borrows the buffer, hence the copy
    // below.
    QImage image(pixels.data(), bitmap.width, bitmap.height, bitmap.width * 3,
                 QImage::Format_RGB888);
    return QPixmap::fromImage(image.copy());
}

QFont FontOf(const FontTemplate& font) {
    QFont result;
    // The second family is used where the template's face is not installed.
    result.setFamilies({ToQt(font.face), QStringLiteral("Sans Serif")});
    result.setPointSize(font.pointSize);
    // The weight is passed on unconverted, so the template has to use QFont's own scale.
    result.setWeight(static_cast<QFont::Weight>(font.weight));
    result.setItalic(font.italic);
    return result;
}

void BuildMenuBar(const MenuTemplate& menu, QWidget& window, const Deliver& deliver,
                  BuiltDialog& built) {
    built.menuBar = new QMenuBar(&window);
    // Set explicitly, since the bar would otherwise inherit the dialog font that BuildDialog gave
    // the window.
    built.menuBar->setFont(QApplication::font());
    for (const auto& popupTemplate : menu.popups) {
        auto* popup = new QMenu(ToQt(popupTemplate.text), &window);
        popup->setFont(QApplication::font());
        for (const auto& item : popupTemplate.items) {
            QAction* action = popup->addAction(ToQt(item.text));
            unsigned command = static_cast<unsigned>(item.commandId);
            // `deliver` and the command are captured by value because the handler runs long after
            // this function has returned. With the window as context, the connection ends when the
            // window does.
            QObject::connect(action, &QAction::triggered, &window, [deliver, command] {
                deliver({MessageKind::Command, command});
            });
        }
        // popupEntries and popupActions grow together, one slot per popup in template order. A
        // right-justified popup becomes a button in the bar's corner and has no menu action, so
        // its slot holds null: if the third of three is such a popup, popupActions[2] is null and
        // popupEntries[2] is the button.
        if (popupTemplate.rightJustified) {
            auto* button = new QToolButton(built.menuBar);
            button->setText(ToQt(popupTemplate.text));
            button->setMenu(popup);
            button->setPopupMode(QToolButton::InstantPopup);
            button->setAutoRaise(true);
            // Opening this menu must not take the keyboard focus from a control.
            button->setFocusPolicy(Qt::NoFocus);
            button->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
            built.menuBar->setCornerWidget(button, Qt::TopRightCorner);
            built.popupEntries.push_back(button);
            built.popupActions.push_back(nullptr);
        } else {
            QAction* action = built.menuBar->addMenu(popup);
            built.popupEntries.push_back(popup);
            built.popupActions.push_back(action);
        }
    }
    // The size hint is available before the window is shown; BuildDialog moves the controls down
    // by this height.
    built.menuHeight = built.menuBar->sizeHint().height();
}

// Makes the widget but does not place it. `height` returns the template's height in pixels, except
// for a drop-down list, whose template height includes the opened part.
QWidget* BuildControl(const ControlTemplate& control, QWidget& window, const DialogUnits& units,
                      int fontHeight, const Deliver& deliver, int& height) {
    height = units.y(control.cy);
    switch (control.kind) {
        case ControlKind::StaticText: {
            auto* label = new StaticText(&window);
            Qt::Alignment align = control.align == TextAlign::Centre  ? Qt::AlignHCenter
                                  : control.align == TextAlign::Right ? Qt::AlignRight
                                                                      : Qt::AlignLeft;
            label->setAlignment(align);
            // Plain text keeps Qt from reading a text with angle brackets as markup.
            label->setTextFormat(Qt::PlainText);
            SetLabelText(*label, ToQt(control.text));
            // The client edge wins when both styles are set.
            if ((control.style & kStyleClientEdge) != 0) {
                label->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
            } else if ((control.style & kStyleSunken) != 0) {
                label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            }
            return label;
        }
        case ControlKind::DropDownList: {
            auto* list = new DropDownList(&window);
            for (auto item : control.initialItems) list->addItem(ToQt(item));
            // Done after the items are added, so that the list starts with nothing selected.
            list->setCurrentIndex(-1);
            height = list->sizeHint().height();
            // What the closed box leaves of the template's height is room for rows: 120 pixels in
            // all, a box of 24 and a font height of 16 give 96 / 16 = 6 rows. At least one row is
            // kept when the template allows less.
            int dropped = units.y(control.cy) - height;
            list->setMaxVisibleItems(std::max(1, dropped / fontHeight));
            return list;
        }
        case ControlKind::PushButton: {
            auto* button = new QPushButton(ToQt(control.text), &window);
            // With auto-default off, moving the focus does not make another button the default
            // one.
            button->setAutoDefault(false);
            button->setDefault((control.style & kStyleDefaultButton) != 0);
            int id = control.id;
            QObject::connect(button, &QPushButton::clicked, &window, [deliver, id] {
                deliver({MessageKind::Clicked, static_cast<std::uintptr_t>(id)});
            });
            return button;
        }
        case ControlKind::ProgressBar: {
            auto* bar = new QProgressBar(&window);
            bar->setTextVisible(false);
            return bar;
        }
        case ControlKind::Bitmap:
            return new QLabel(&window);
    }
    // BuildDialog uses the result without a check, so a new ControlKind needs a case above.
    return nullptr;
}

}  // namespace

BuiltDialog BuildDialog(const DialogTemplate& dialog, QWidget& window, QObject& keyFilter,
                        Deliver deliver) {
    BuiltDialog built;
    // CustomizeWindowHint drops the default title bar hints, so the frame has just the parts whose
    // style bits are set.
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint;
    if ((dialog.style & kWindowCaption) != 0) flags |= Qt::WindowTitleHint;
    if ((dialog.style & kWindowSystemMenu) != 0) {
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    }
    if ((dialog.style & kWindowMinimizeBox) != 0) flags |= Qt::WindowMinimizeButtonHint;
    if ((dialog.style & kWindowMaximizeBox) != 0) flags |= Qt::WindowMaximizeButtonHint;
    window.setWindowFlags(flags);
    window.setWindowTitle(ToQt(dialog.caption));
    window.installEventFilter(&keyFilter);

    const QFont font = FontOf(dialog.font);
    window.setFont(font);
    const QFontMetrics metrics(font);
    // The scale comes from the width of the 52 letters and the height of the font really in use,
    // so the layout follows a substitute font too.
    const DialogUnits units(metrics.horizontalAdvance(QStringLiteral(
                                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")),
                            metrics.height());

    if (dialog.menu != nullptr) BuildMenuBar(*dialog.menu, window, deliver, built);
    built.clientWidth = units.x(dialog.cx);
    built.clientHeight = units.y(dialog.cy);
    if (built.menuBar != nullptr)
        built.menuBar->setGeometry(0, 0, built.clientWidth, built.menuHeight);

    if ((dialog.style & kWindowSystemMenu) != 0) {
        built.systemMenu = new QMenu(&window);
        built.systemMenu->setFont(QApplication::font());
        QAction* close = built.systemMenu->addAction(QStringLiteral("Close"));
        QObject::connect(close, &QAction::triggered, &window, [deliver] {
            // Choosing Close only sends the message; whether the window closes is up to the
            // receiver.
            deliver({MessageKind::SysCommand, kScClose});
        });
    }

    for (const auto& control : dialog.controls) {
        int height = 0;
        QWidget* widget = BuildControl(control, window, units, metrics.height(), deliver, height);
        // Template positions count from below the menu bar: with a bar of 22 pixels, a control at
        // 30 goes to 52.
        widget->setGeometry(units.x(control.x), built.menuHeight + units.y(control.y),
                            units.x(control.cx), height);
        // A bitmap control takes the size of its bitmap.
        if (control.kind == ControlKind::Bitmap && control.bitmap != nullptr) {
            auto* label = static_cast<QLabel*>(widget);
            label->setPixmap(PixmapOf(*control.bitmap));
            label->resize(control.bitmap->width, control.bitmap->height);
        }
        bool focusable =
            control.kind == ControlKind::DropDownList || control.kind == ControlKind::PushButton;
        // A control with the tab stop style takes focus by Tab and by click, one without it by
        // click alone. Texts, bars and bitmaps take none.
        widget->setFocusPolicy(!focusable                             ? Qt::NoFocus
                               : (control.style & kStyleTabStop) != 0 ? Qt::StrongFocus
                                                                      : Qt::ClickFocus);
        widget->setEnabled((control.style & kStyleDisabled) == 0);
        // Key events go to the widget that has the focus, so the filter on the window alone would
        // not see them first.
        widget->installEventFilter(&keyFilter);
        built.controls.emplace(control.id, widget);
    }
    // The menu bar adds to the client height instead of covering part of it, and the user cannot
    // resize the result.
    window.setFixedSize(built.clientWidth, built.menuHeight + built.clientHeight);
    return built;
}

}  // namespace vantrel::platform
