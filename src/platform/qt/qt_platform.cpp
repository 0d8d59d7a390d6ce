/*
 * Supplies dialogs with Qt backends inside one QApplication and turns a request that the process
 * end into the closing of those dialogs. The request shows up as a readable descriptor that Qt's
 * event loop watches, so the response runs as ordinary event handling.
 */
#include "platform/qt/qt_platform.h"

#include <QMetaObject>
#include <QSocketNotifier>
#include <utility>

#include "platform/qt/bring_forward.h"
#include "platform/qt/message_boxes.h"
#include "platform/qt/qt_backend.h"
#include "platform/qt/qt_toolkit.h"
#include "platform/stop_signals.h"

namespace vantrel::platform {
namespace {

class QtPlatform : public dialog::DialogPlatform {
public:
    QtPlatform(const char* program, const std::string& platform)
        : toolkit_(program != nullptr ? program : "vantrel-bootloader", platform) {
        // With nothing to wait on, stopNotifier_ stays null and no stop handler is connected.
        if (stopSignals_.waitable() == StopSignals::kNoWaitable) return;
        stopNotifier_ =
            std::make_unique<QSocketNotifier>(stopSignals_.waitable(), QSocketNotifier::Read);
        QApplication* app = &toolkit_.application();
        QObject::connect(stopNotifier_.get(), &QSocketNotifier::activated, app, [this] {
            if (!stopSignals_.take()) return;
            // The boxes open now are answered; the dialogs then end their loads and themselves.
            AnswerOpenMessageBoxes();
            dialog::TerminateDialogs();
        });
    }
    std::unique_ptr<dialog::DialogBackend> CreateBackend() override {
        return std::make_unique<QtBackend>();
    }
    void BringForward(std::string title) override {
        // Queued, so the caller does not wait: the event loop runs the lambda later, which is why
        // it owns the title.
        QMetaObject::invokeMethod(
            &toolkit_.application(), [title = std::move(title)] { BringWindowForward(title); },
            Qt::QueuedConnection);
    }

private:
    // The order matters: the notifier needs the application and the descriptor, so it is made last
    // and destroyed first.
    ToolkitApplication toolkit_;
    StopSignals stopSignals_;
    std::unique_ptr<QSocketNotifier> stopNotifier_;
};

}  // namespace

std::unique_ptr<dialog::DialogPlatform> MakeQtPlatform(int argc, char** argv,
                                                       const std::string& toolkitPlatform) {
    return std::make_unique<QtPlatform>(argc > 0 ? argv[0] : nullptr, toolkitPlatform);
}

}  // namespace vantrel::platform
