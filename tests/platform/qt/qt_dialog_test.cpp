/*
 * Drives the dialog's Qt window with key, mouse and close events and checks what the widgets show
 * and what the load job records. QtDialogTest opens the window with a quick worker and tests
 * focus, keys, closing, layout and activation. FittedListEntryTest checks shortened list entries
 * as text, and the test after it compares such an entry with the drawn list box. QtCommandLineTest
 * opens the dialog for given arguments, up to whole loads against a simulated instrument. They
 * share one QApplication, which must exist before a widget is made, and the fixtures wait for an
 * active window because keys go to the focused widget.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "job/load_job.h"
#include "link/protocol.h"
#include "platform/qt/bring_forward.h"
#include "platform/qt/controls.h"
#include "platform/qt/qt_backend.h"
#include "res/resource.h"
#include "sequence/load_sequence.h"
#include "simulated_instrument.h"
#include "support/fake_serial_devices.h"
#include "support/pty_port.h"
#include "support/scaled_clock.h"
#include "support/working_directory.h"
#include "ui/exit_status.h"
#include "ui/test_dialog.h"

namespace vantrel {
namespace {

using namespace dialog;
using namespace platform;
using namespace res;
using test::RegisteredWorker;

// The one QApplication of the test program, taken down before the program's statics.
class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override { app_ = std::make_unique<QApplication>(argc_, argv_); }
    void TearDown() override { app_.reset(); }

private:
    // QApplication takes argc by reference and goes on using argc and argv during its life, so
    // they are members, declared before app_ and destroyed after it. The name's 11 letters and its
    // closing zero fill the 12 bytes.
    int argc_ = 1;
    char name_[12] = "ui_qt_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

// Registered while the program's statics are set up, hence before the tests run. GoogleTest owns
// the object and deletes it, so nothing here may.
const auto* const qtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

// Opens a fresh dialog in a shown, active window for each test and gives the tests short ways to
// reach controls, send keys and end a load.
class QtDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        dlg.Create(backend);
        backend.Window()->show();
        QApplication::setActiveWindow(backend.Window());
        ASSERT_TRUE(QTest::qWaitForWindowActive(backend.Window()));
    }
    void TearDown() override { dlg.DestroyWindow(); }

    QWidget* Control(int id) const { return backend.Control(id); }
    QComboBox* PortList() const { return static_cast<QComboBox*>(Control(IDC_PORT_LIST)); }
    // A failed assertion here leaves only this helper, not the test that called it; the failure is
    // still recorded.
    void Focus(int id) {
        Control(id)->setFocus(Qt::OtherFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), Control(id));
    }
    // The key goes to whichever widget has the focus, so the focus has to be settled before the
    // call.
    void Press(Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); }
    // Lets the start-up timer tick on its own.
    void WaitForCommandLine() {
        // Gives up after 200 waits of 10 ms, about 2 seconds. qWait runs the event loop, without
        // which the timer could not tick.
        for (int wait = 0; wait < 200 && !dlg.commandLineRead; ++wait) QTest::qWait(10);
        ASSERT_TRUE(dlg.commandLineRead);
    }
    // Ends the running load as a poll that finds the record back in Ready does.
    void EndLoad() {
        // The worker is waited for first, so that no load is still running when the phase is set
        // by hand. The timer message is then sent directly, so the test does not depend on when a
        // real poll comes.
        dlg.load().waitForWorkerEnd();
        WriteJob(dlg.job(), &LoadJob::phase, LoadPhase::Ready);
        dlg.SendMessage({MessageKind::Timer, 2});
    }

    // dlg is built with devices and creates its window in backend; declared last, it is destroyed
    // before both.
    test::FakeSerialDevices devices;
    QtBackend backend;
    test::TestBootloaderDlg dlg{test::QuickWorker, platform::SystemClock(), devices};
};

TEST_F(QtDialogTest, SetUpGivesThePortListTheFocusWithComOneSelected) {
    EXPECT_EQ(QApplication::focusWidget(), Control(IDC_PORT_LIST));
    // Entry i is COM(i + 1): index 0 is COM1 and index 255 is COM256.
    ASSERT_EQ(PortList()->count(), 256);
    EXPECT_EQ(PortList()->itemText(0), "COM1");
    EXPECT_EQ(PortList()->itemText(255), "COM256");
    EXPECT_EQ(PortList()->currentIndex(), 0);
    EXPECT_EQ(backend.Window()->windowTitle(), "Vantrel Bootloader");
}

TEST_F(QtDialogTest, EnterOnTheStartButtonStartsALoad) {
    WaitForCommandLine();
    Focus(IDC_START);
    Press(Qt::Key_Return);
    EXPECT_EQ(dlg.startRequests, 1);
    EndLoad();
    // Qt takes the focus from a widget that becomes disabled, as the Start button does in a load,
    // so it is focused again. Key_Return is the main key and Key_Enter the one on the keypad; both
    // have to work.
    Focus(IDC_START);
    Press(Qt::Key_Enter);
    EXPECT_EQ(dlg.startRequests, 2);
    EXPECT_EQ(dlg.unattended, 0);
    EXPECT_FALSE(backend.Ended());
}

TEST_F(QtDialogTest, AClickOnTheStartButtonStartsALoad) {
    WaitForCommandLine();
    PortList()->setCurrentIndex(3);
    QTest::mouseClick(Control(IDC_START), Qt::LeftButton);
    EXPECT_EQ(dlg.startRequests, 1);
    EXPECT_EQ(ReadJob(dlg.job(), &LoadJob::argumentCount), 4);
    EXPECT_EQ(ReadArgumentSlot(dlg.job(), 1), "Q");
    // The slot holds the list's index, counted from 0, not the COM number: index 3 is the entry
    // COM4. The argument count of 4 includes slot 0.
    EXPECT_EQ(ReadArgumentSlot(dlg.job(), 2), "3");
    EXPECT_EQ(ReadArgumentSlot(dlg.job(), 3), "ALLK6M");
}

TEST_F(QtDialogTest, ASecondStartBeforeTheFirstPollStartsNothing) {
    WaitForCommandLine();
    QTest::mouseClick(Control(IDC_START), Qt::LeftButton);
    dlg.load().waitForWorkerEnd();  // the worker has ended, but its outcome is still to be polled
    QTest::mouseClick(Control(IDC_START), Qt::LeftButton);
    // Qt gives the focus only to an enabled widget, so this passes only while the Start button is
    // still enabled. The second start is therefore turned down by the dialog itself, not by a
    // greyed button.
    Focus(IDC_START);
    Press(Qt::Key_Return);
    EXPECT_EQ(dlg.startRequests, 1);
}

// A plain QDialog would press its default button on Enter and close on Escape. This window must do
// neither, whether the list or the button has the focus.
TEST_F(QtDialogTest, EnterElsewhereAndEscapeDoNothing) {
    Focus(IDC_PORT_LIST);
    Press(Qt::Key_Return);
    Press(Qt::Key_Escape);
    Focus(IDC_START);
    Press(Qt::Key_Escape);
    EXPECT_EQ(dlg.startRequests, 0);
    EXPECT_FALSE(backend.Ended());
    EXPECT_TRUE(backend.Window()->isVisible());
    EXPECT_EQ(PortList()->currentIndex(), 0);
}

TEST_F(QtDialogTest, UpAndDownMoveOnlyInThePortList) {
    Focus(IDC_PORT_LIST);
    Press(Qt::Key_Down);
    Press(Qt::Key_Down);
    Press(Qt::Key_Up);
    // From index 0, two steps down and one up lead to 1.
    EXPECT_EQ(PortList()->currentIndex(), 1);

    // By default a Qt button passes the focus to a neighbour on an arrow key, so the test checks
    // that the focus stays as well as that the list does not move.
    Focus(IDC_START);
    Press(Qt::Key_Up);
    Press(Qt::Key_Down);
    Press(Qt::Key_Left);
    EXPECT_EQ(PortList()->currentIndex(), 1);
    EXPECT_EQ(QApplication::focusWidget(), Control(IDC_START));
}

TEST_F(QtDialogTest, ACloseRequestInReadyEndsTheDialogWithoutASound) {
    int sounds = 0;
    // The counter takes the place of the sound, so a refusal can be counted.
    backend.SetRefusalSound([&] { ++sounds; });
    backend.Window()->close();
    EXPECT_TRUE(backend.Ended());
    EXPECT_EQ(backend.Result(), kIdCancel);
    EXPECT_EQ(sounds, 0);
}

// A close during a load is refused with the system's refusal sound, and nothing on the window
// changes: its texts stay as the load has them.
TEST_F(QtDialogTest, ACloseRequestDuringALoadIsRefusedWithASoundAlone) {
    int sounds = 0;
    backend.SetRefusalSound([&] { ++sounds; });
    {
        // The worker object lives only in this block. The second close, after it, meets a dialog
        // that shows phase 1 without this worker, and has to be refused as well.
        RegisteredWorker worker(dlg.job());
        backend.Window()->close();
        EXPECT_FALSE(backend.Ended());
        EXPECT_EQ(sounds, 1);
    }
    dlg.ShowPhase(1);
    auto texts = [&] {
        std::vector<std::string> shown;
        for (int id :
             {IDC_STATUS, IDC_CURRENT_FILE, IDC_FILE_SIZE, IDC_FILE_COUNTER, IDC_REMAINING_TIME})
            shown.push_back(backend.Text(id));
        return shown;
    };
    // Taken after ShowPhase, so that a difference could come only from the refused close.
    const auto before = texts();
    backend.Window()->close();
    EXPECT_FALSE(backend.Ended());
    EXPECT_TRUE(backend.Window()->isVisible());
    EXPECT_EQ(sounds, 2);
    EXPECT_EQ(texts(), before);
}

TEST_F(QtDialogTest, ALoadGreysTheMenusAndDisablesTheControls) {
    auto actions = static_cast<QMenuBar*>(backend.MenuBar())->actions();
    ASSERT_EQ(actions.size(), 1);
    // Help is a button in the menu bar's corner and not one of its actions, which is why there is
    // one action and why Help's enabled state is checked separately.
    auto* help = static_cast<QMenuBar*>(backend.MenuBar())->cornerWidget(Qt::TopRightCorner);
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(static_cast<QToolButton*>(help)->text(), "Help");
    EXPECT_EQ(actions[0]->text(), "File");

    // Phase 3 comes first and 0 second, so the same widgets are seen to be disabled and then
    // enabled again.
    for (int phase : {3, 0}) {
        SCOPED_TRACE(phase);
        dlg.ShowPhase(phase);
        bool idle = phase == 0;
        EXPECT_EQ(actions[0]->isEnabled(), idle);
        EXPECT_EQ(help->isEnabled(), idle);
        for (int id : {IDC_PORT_LIST, IDC_START, IDC_PROGRESS}) {
            EXPECT_EQ(Control(id)->isEnabled(), idle) << id;
        }
    }
}

TEST_F(QtDialogTest, TheProgressBarShowsNoTextAndNoBusyAnimation) {
    auto* bar = static_cast<QProgressBar*>(Control(IDC_PROGRESS));
    EXPECT_FALSE(bar->isTextVisible());
    EXPECT_LT(bar->minimum(), bar->maximum());  // an empty range shows an empty bar
    EXPECT_EQ(bar->value(), bar->minimum());
    dlg.ShowProgress(250, 1000);
    EXPECT_EQ(bar->maximum(), 1000);
    EXPECT_EQ(bar->value(), 250);
    // QProgressBar ignores a value outside its range, which would leave the bar at 250. To show
    // 1000 here, the amount has to be limited to the total before it reaches the bar.
    dlg.ShowProgress(5000, 1000);
    EXPECT_EQ(bar->value(), 1000);
}

TEST_F(QtDialogTest, EveryControlAndTextFitsInTheWindow) {
    dlg.ShowFileInfo("BT_ALLK6M.AXF", 1234567, 12);
    // One part in 3600 is done, 5760 of 20736000, so the remaining time is worked out with nearly
    // everything still to come.
    dlg.ShowProgress(5760, 3600 * 5760);
    dlg.ShowPhase(1);
    const QRect window = backend.Window()->rect();
    for (int id : {IDC_PORT_LABEL, IDC_PORT_LIST, IDC_START, IDC_PROGRESS, IDC_TIME_LABEL,
                   IDC_REMAINING_TIME, IDC_FILE_COUNTER, IDC_FILE_LABEL, IDC_CURRENT_FILE,
                   IDC_SIZE_LABEL, IDC_FILE_SIZE, IDC_STATUS}) {
        SCOPED_TRACE(id);
        QWidget* widget = Control(id);
        // A widget's geometry is relative to its parent, so this comparison holds for controls
        // that lie directly in the window.
        EXPECT_TRUE(window.contains(widget->geometry())) << widget->geometry().x();
        // The cast gives null for the list, the button and the bar; only labels have their text
        // measured against their own width.
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            QFontMetrics metrics(label->font());
            EXPECT_LE(metrics.horizontalAdvance(label->text()), label->contentsRect().width())
                << label->text().toStdString();
        }
    }
}

// A later copy's request: only the window of exactly that title comes forward, restored from
// its minimised state and activated; with a message box open, the box comes forward.
TEST_F(QtDialogTest, ALaterCopysRequestBringsTheWindowOfItsTitleForward) {
    QWidget* window = backend.Window();
    QWidget other;
    other.setWindowTitle("Another program");
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    window->showMinimized();
    ASSERT_TRUE(window->isMinimized());

    BringWindowForward("Vantrel Bootloader(Revision03)");
    // Lets pending window events through first, so that a window wrongly brought forward would be
    // noticed by the checks below.
    QApplication::processEvents();
    EXPECT_TRUE(window->isMinimized()) << "another title is another program's window";
    EXPECT_TRUE(other.isActiveWindow());

    BringWindowForward("Vantrel Bootloader");
    EXPECT_FALSE(window->isMinimized());
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));

    // The box has the same title as the window, so the title alone cannot tell them apart. It is
    // opened with show, which returns at once, where exec would hold the test until the box was
    // closed.
    QMessageBox box(QMessageBox::Information, "Vantrel Bootloader", "Bootload Completed",
                    QMessageBox::Ok, window);
    box.setWindowModality(Qt::ApplicationModal);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&box));
    other.activateWindow();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    BringWindowForward("Vantrel Bootloader");
    EXPECT_TRUE(QTest::qWaitForWindowActive(&box)) << "the open box, not the window behind it";
}

// A message box shows its text as typed: a file name that looks like markup keeps its tags.
TEST_F(QtDialogTest, MessageBoxesShowTheirTextAsTyped) {
    const std::string text = "<b>x</b> file does not exist in specified directory";
    QString shown;
    // Starts as a value other than the expected one, so the test fails if the label is never
    // found.
    Qt::TextFormat format = Qt::AutoText;
    QTimer watch;
    // MessageBox does not return until its box is closed, so the box is read and accepted from a
    // timer that ticks in the box's own event loop. Ticks with no box open do nothing. The label
    // is found by the object name that Qt gives a message box's text.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        if (auto* label = box->findChild<QLabel*>("qt_msgbox_label")) {
            shown = label->text();
            format = label->textFormat();
        }
        box->accept();
    });
    watch.start(10);
    backend.MessageBox({"Vantrel Bootloader", text, MessageBoxIcon::Error});
    EXPECT_EQ(shown.toStdString(), text);
    EXPECT_EQ(format, Qt::PlainText);
}

// Entries too wide for their box: the port's name and device stay whole, only the description
// gives way, and the whole entry is shown on hover.
struct FittedCase {
    const char* name;
    const char* text;
    const char* room;  // the box is as wide as this text, plus an ellipsis when `cut`
    bool cut;
    // May stop short of the room: "pse" is asked for where the box has room for "pseud" and an
    // ellipsis, so a font that loses a letter or two more still passes.
    const char* shownStart;  // what the shown text begins with
};

void PrintTo(const FittedCase& c, std::ostream* out) { *out << c.name; }

class FittedListEntryTest : public ::testing::TestWithParam<FittedCase> {};

TEST_P(FittedListEntryTest, KeepsThePortAndDeviceWholeAndCutsTheRest) {
    const FittedCase& c = GetParam();
    const QFontMetrics metrics(QApplication::font());
    const QString ellipsis(QChar(0x2026));
    // The width is measured in the font in use, not given in pixels, so the rows mean the same
    // with whatever font the machine has.
    const int width = metrics.horizontalAdvance(QString(c.room)) +
                      (c.cut ? metrics.horizontalAdvance(ellipsis) : 0);
    const QString shown = FittedListEntry(c.text, metrics, width);
    // Checked in every row, so keeping the port and device whole cannot be bought by running over
    // the width.
    EXPECT_LE(metrics.horizontalAdvance(shown), width) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(c.shownStart)) << shown.toStdString();
    if (c.cut)
        EXPECT_TRUE(shown.endsWith(ellipsis)) << shown.toStdString();
    else
        EXPECT_EQ(shown, c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, FittedListEntryTest,
    ::testing::Values(
        FittedCase{"FitsWhole", "COM1  pts/9  pseudo-terminal", "COM1  pts/9  pseudo-terminal",
                   false, "COM1  pts/9  pseudo-terminal"},
        FittedCase{"DescriptionCut", "COM1  pts/9  pseudo-terminal", "COM1  pts/9  pseud", true,
                   "COM1  pts/9  pse"},
        FittedCase{"NoRoomForTheDescriptionLeavesAnEllipsis", "COM2  ttyUSB0  FT232R USB UART",
                   "COM2  ttyUSB0  ", true, "COM2  ttyUSB0  "},
        FittedCase{"ABareNameFits", "COM256", "COM256", false, "COM256"},
        // Where the port and device alone do not fit, the text is cut at its end.
        FittedCase{"DeviceCutWhenItAloneDoesNotFit", "COM2  ttyUSB0  FT232R USB UART", "COM2  tty",
                   true, "COM2  tt"},
        FittedCase{"DeviceWithoutDescriptionCutAtItsEnd", "COM12  serial-adapter-long-name",
                   "COM12  serial", true, "COM12  seria"}),
    [](const auto& info) { return std::string(info.param.name); });

// The real window with a simulated instrument's pty as COM1 and a USB adapter as COM2.
TEST(QtDialogPortList, AnEntryWiderThanTheBoxKeepsItsPortAndDeviceAndShowsWholeOnHover) {
    test::PtyPort pty{1};
    test::FakeSerialDevices devices;
    SerialDeviceInfo adapter;
    adapter.device = "/dev/ttyUSB0";
    adapter.stableName = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K-if00-port0";
    adapter.product = "FT232R USB UART";
    devices.set = {adapter};
    QtBackend backend;
    test::TestBootloaderDlg dlg{test::QuickWorker, platform::SystemClock(), devices};
    dlg.Create(backend);
    backend.Window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(backend.Window()));
    auto* box = static_cast<QComboBox*>(backend.Control(IDC_PORT_LIST));
    // Resolves the port's link to the real terminal and drops the "/dev/" before it: /dev/pts/9
    // becomes "pts/9", as the entry shows it.
    const std::string pts =
        std::filesystem::canonical(pty.slavePath()).lexically_relative("/dev").string();

    const QString whole = QString::fromStdString("COM1  " + pts + "  pseudo-terminal");
    ASSERT_EQ(box->itemText(0), whole) << "the entry itself is whole";
    // The entry is made of the device's short name and the product; the long stable name does not
    // appear.
    ASSERT_EQ(box->itemText(1), "COM2  ttyUSB0  FT232R USB UART");
    // The box keeps the size the dialog gives it, too narrow for these entries.
    QStyleOptionComboBox option;
    // The style works out the room for text from the box's own size and state, which leaves out
    // the frame and the arrow.
    option.initFrom(box);
    const int room =
        box->style()
            ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box)
            .width();
    // The test's precondition: if the entry fitted, nothing would be shortened and the checks
    // below would prove nothing.
    ASSERT_GT(box->fontMetrics().horizontalAdvance(whole), room);

    for (int index : {0, 1}) {
        EXPECT_EQ(box->itemData(index, Qt::ToolTipRole).toString(), box->itemText(index)) << index;
    }
    EXPECT_FALSE(box->itemData(2, Qt::ToolTipRole).isValid()) << "COM3 fits: no tooltip";
    // The box's own tooltip follows the selected entry: the whole text for COM1, none for COM3,
    // the whole text again for COM2.
    EXPECT_EQ(box->toolTip(), whole);
    box->setCurrentIndex(2);
    EXPECT_EQ(box->toolTip(), "");
    box->setCurrentIndex(1);
    EXPECT_EQ(box->toolTip(), "COM2  ttyUSB0  FT232R USB UART");

    // What the box draws is what a box of its size draws for the fitted entry.
    box->clearFocus();
    // An ordinary combo box of the same font and size, placed two heights lower so that the two do
    // not overlap. The list box gave up the focus beforehand, since a focused box may be drawn
    // differently.
    auto reference = std::make_unique<QComboBox>(backend.Window());
    reference->setFont(box->font());
    reference->setGeometry(box->x(), box->y() + 2 * box->height(), box->width(), box->height());
    // The entry is fitted to two pixels less than the style's text field; with another width the
    // ellipsis could fall elsewhere and the images would differ.
    reference->addItem(FittedListEntry(box->currentText(), box->fontMetrics(), room - 2));
    reference->show();
    EXPECT_TRUE(reference->currentText().startsWith("COM2  ttyUSB0  "));
    EXPECT_TRUE(reference->currentText().endsWith(QChar(0x2026)));
    EXPECT_EQ(box->grab().toImage(), reference->grab().toImage());
    // The window is this box's parent and a Qt parent deletes its children, so the box has to go
    // before the window does, or it would be deleted twice.
    reference.reset();
    dlg.DestroyWindow();
}

// The window of a process started with a command line; message boxes are answered at once
// and kept, unless the test has them shown.
class QtCommandLineTest : public ::testing::Test {
protected:
    // exitStatus outlives a single test, so it is set back to -1, which then means that no load
    // has reported a status.
    void SetUp() override { exitStatus = -1; }
    void TearDown() override {
        // dlg is null until Open has made it. Some tests destroy the window themselves, so this
        // can be the second call.
        if (opened_) dlg->DestroyWindow();
    }

    // Builds the command line first, then the dialog, then the window. The clock is passed by
    // reference and has to last as long as the dialog uses it.
    void Open(std::vector<std::string> arguments, WorkerBody worker = test::QuickWorker,
              platform::Clock& clock = platform::SystemClock(), bool answerBoxes = true) {
        app = std::make_unique<test::CommandLineApp>(std::move(arguments));
        dlg = std::make_unique<test::TestBootloaderDlg>(worker, clock);
        dlg->Create(backend);
        opened_ = true;
        if (answerBoxes) {
            // Put in place before the event loop first runs, so it is ready when the start-up
            // timer reads the command line. The answer comes back at once and no box opens that
            // would hold up the test.
            backend.SetMessageBoxAnswer([this](const MessageBoxRequest& request) {
                boxes.push_back(request);
                return kIdOk;
            });
        }
        backend.Window()->show();
        QApplication::setActiveWindow(backend.Window());
        ASSERT_TRUE(QTest::qWaitForWindowActive(backend.Window()));
    }
    // Also waits for the worker, so that the job's slots can be read without a load still running.
    void WaitForCommandLine() {
        for (int wait = 0; wait < 200 && !dlg->commandLineRead; ++wait) QTest::qWait(10);
        ASSERT_TRUE(dlg->commandLineRead);
        (*dlg).load().waitForWorkerEnd();
    }
    QComboBox* PortList() const { return static_cast<QComboBox*>(backend.Control(IDC_PORT_LIST)); }

    // Members are destroyed from the last to the first, so the dialog goes before the command line
    // and the backend it was made with.
    QtBackend backend;
    std::unique_ptr<test::CommandLineApp> app;
    std::unique_ptr<test::TestBootloaderDlg> dlg;
    std::vector<MessageBoxRequest> boxes;

private:
    bool opened_ = false;
};

TEST_F(QtCommandLineTest, TheFastFormWithARevisionNamesItInTheTitleAndStarts) {
    Open({"Q3", "4", "ALLK6M"});
    WaitForCommandLine();
    EXPECT_EQ(backend.Window()->windowTitle(), "Vantrel Bootloader(Revision03)");
    // Port 4 on the command line is index 3 in the list, and it is this index that the job's slot
    // 2 receives.
    EXPECT_EQ(PortList()->currentIndex(), 3);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(ReadJob((*dlg).job(), &LoadJob::argumentCount), 4);
    EXPECT_EQ(ReadArgumentSlot((*dlg).job(), 1), "Q3");
    EXPECT_EQ(ReadArgumentSlot((*dlg).job(), 2), "3");
    EXPECT_EQ(ReadArgumentSlot((*dlg).job(), 3), "ALLK6M");
    EXPECT_EQ(ReadJob((*dlg).job(), &LoadJob::revision), "Revision03");
}

TEST_F(QtCommandLineTest, AfterAnInvalidPortTheOperatorPicksThePortAndStarts) {
    // The ports start at 1, so 0 names none. The dialog warns, stays open and leaves COM1
    // selected.
    Open({"Q3", "0", "ALLK6M"});
    WaitForCommandLine();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Input Value Error\nPlease check the input value.");
    EXPECT_EQ(boxes[0].icon, MessageBoxIcon::Warning);
    EXPECT_EQ(QApplication::focusWidget(), backend.Control(IDC_PORT_LIST));
    EXPECT_EQ(PortList()->currentIndex(), 0);

    QTest::keyClick(PortList(), Qt::Key_Down);
    QTest::mouseClick(backend.Control(IDC_START), Qt::LeftButton);
    (*dlg).load().waitForWorkerEnd();
    EXPECT_EQ(dlg->startRequests, 1);
    // The first and last arguments still come from the command line; only the port is the
    // operator's. One step down from index 0 gives "1", which is COM2. The load counts as
    // attended, and the title has no revision although the job does.
    EXPECT_EQ(ReadArgumentSlot((*dlg).job(), 1), "Q3");
    EXPECT_EQ(ReadArgumentSlot((*dlg).job(), 2), "1");
    EXPECT_EQ(ReadArgumentSlot((*dlg).job(), 3), "ALLK6M");
    EXPECT_EQ(ReadJob((*dlg).job(), &LoadJob::revision), "Revision03");
    EXPECT_EQ(dlg->unattended, 0);
    EXPECT_EQ(backend.Window()->windowTitle(), "Vantrel Bootloader");
}

TEST_F(QtCommandLineTest, ARefusedCommandLineEndsTheWindow) {
    Open({"Q2", "7"});
    WaitForCommandLine();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Parameters are incorrect.");
    EXPECT_EQ(boxes[0].icon, MessageBoxIcon::Error);
    EXPECT_TRUE(backend.Ended());
    EXPECT_FALSE(backend.Window()->isVisible());
    // No load ran, so the status is still the one from SetUp.
    EXPECT_EQ(exitStatus, -1);
}

TEST_F(QtCommandLineTest, AnUnattendedLoadRunsToItsEndAndClosesTheWindow) {
    test::WorkingDirectory work;
    test::ScaledClock clock{20};
    ::setenv("VANTREL_PORT_DIR", (work.path() / "ports").c_str(), 1);
    work.write("Revision03/NV_PROG_03.AXF", 1200);
    sim::InstrumentConfig config;
    config.portDirectory = work.path() / "ports";
    config.comNumber = 1;
    config.fileSet.push_back(work.path() / "Revision03/NV_PROG_03.AXF");
    sim::SimulatedInstrument instrument(config);
    // The instrument has to be running before Open, since the command line starts the load without
    // further action and the worker needs the port to be there.
    ASSERT_TRUE(instrument.start()) << instrument.error();

    Open({"Q3", "1", "BLANK"}, LoadWorkerMain, clock);
    // RunModal returns only when the dialog ends. After 20 seconds this ends it with -5, so the
    // comparison with 0 fails where the test would otherwise hang.
    QTimer::singleShot(20000, [this] { backend.EndDialog(-5); });  // a hung load fails
    EXPECT_EQ(backend.RunModal(), 0);

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Bootload Completed\n\nAll files successfully sent to test-set");
    EXPECT_EQ(boxes[0].icon, MessageBoxIcon::Information);
    EXPECT_EQ(exitStatus, 0);
    EXPECT_EQ(backend.Window()->windowTitle(), "Vantrel Bootloader(Revision03)");
    // The worker may end before the instrument has read the closing byte.
    EXPECT_TRUE(instrument.waitForLoadsFinished(1, std::chrono::seconds(5)));
    EXPECT_EQ(instrument.status().lastEnd, sim::LoadEnd::Closed);
    // Done here, while the test's clock and instrument still exist: both are locals, and TearDown
    // runs only after they are gone.
    dlg->DestroyWindow();
    instrument.stop();
}

// The boxes of failed loads as the window shows them: the box's own text, a blank line and the
// cause in one line. A command line's load on a COM name that leads to no device, then the
// operator's load on the instrument, with a file of the set missing.
TEST_F(QtCommandLineTest, AFailureBoxShowsItsCauseBelowItsText) {
    namespace fs = std::filesystem;
    test::WorkingDirectory work;
    test::ScaledClock clock{20};
    const fs::path ports = work.path() / "ports";
    ::setenv("VANTREL_PORT_DIR", ports.c_str(), 1);
    fs::create_directories(ports);
    // The link is there but its target is not, so COM2 has a name that leads nowhere.
    fs::create_symlink(work.path() / "gone", ports / "com2");
    for (const char* file : {"Revision02/NV_PROG.AXF", "Revision02/INIT.AXF", "RF.AXF"}) {
        work.write(file, 500);
    }
    sim::InstrumentConfig config;
    config.portDirectory = ports;
    config.comNumber = 1;
    config.handshakeReply = protocol::kReplyHardwareRev02;
    sim::SimulatedInstrument instrument(config);
    ASSERT_TRUE(instrument.start()) << instrument.error();

    std::vector<std::string> shown;
    QTimer watch;
    // This test has real boxes opened, so each one is read and accepted from the timer. A box
    // without the expected label is closed too but not counted.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        if (auto* label = box->findChild<QLabel*>("qt_msgbox_label")) {
            shown.push_back(label->text().toStdString());
        }
        box->accept();
    });
    watch.start(10);
    // Waits up to 1000 times 10 ms, about 10 seconds. Its assertion leaves only the lambda, so the
    // calls are wrapped in ASSERT_NO_FATAL_FAILURE; without that, shown[0] could be read from an
    // empty list.
    auto waitForBox = [&](std::size_t count) {
        for (int wait = 0; wait < 1000 && shown.size() < count; ++wait) QTest::qWait(10);
        ASSERT_EQ(shown.size(), count);
    };

    ::testing::internal::CaptureStderr();
    Open({"Q", "2", "BB"}, LoadWorkerMain, clock, false);
    ASSERT_NO_FATAL_FAILURE(waitForBox(1));
    // Capturing began before Open, so it covers the line written for the first load, and it ends
    // here before the second.
    const std::string said = ::testing::internal::GetCapturedStderr();
    const std::string portBox =
        "COM Port Error - ABORTED (COM port open error)\n"
        "Cannot initialise communications with test-set\n\n";
    ASSERT_TRUE(shown[0].starts_with(portBox + "COM2: no such device (")) << shown[0];
    // What follows the fixed text is the cause. It has to be a single line and to stand word for
    // word at the end of a line on standard error.
    const std::string cause = shown[0].substr(portBox.size());
    EXPECT_EQ(cause.find('\n'), std::string::npos) << "one line";
    EXPECT_NE(said.find(": " + cause + "\n"), std::string::npos)
        << "the line on standard error: " << said;

    // Index 0 is COM1, where the instrument listens, so this load gets past the port and fails on
    // the files instead.
    PortList()->setCurrentIndex(0);
    QTest::mouseClick(backend.Control(IDC_START), Qt::LeftButton);
    ASSERT_NO_FATAL_FAILURE(waitForBox(2));
    // The cause names both places where the missing file was looked for, the revision's directory
    // and the working directory. RF.AXF exists only in the latter and is not reported, so either
    // place will do.
    EXPECT_EQ(shown[1],
              "Bootload File Error\nPlease check the file or directory.\n"
              "Cannot initialise communications with test-set\n\n"
              "Revision02/TALLIS.AXF, TALLIS.AXF in " +
                  work.path().string())
        << "RF.AXF lies in the working directory; TALLIS.AXF, after it, nowhere";
    dlg->DestroyWindow();
    instrument.stop();
}

}  // namespace
}  // namespace vantrel
