#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A window without its toolkit: a table with a row per item and a status line below, drawn
// from a model that its owner fills.
namespace vantrel::dialog {

// How a row's outcome (last) cell is coloured.
enum class TableTone { Plain, Completed, Failed };

// How every system's window shows the table, so that they look alike.
namespace table_look {
// The model is read this often.
constexpr int kRefreshMs = 200;
// The status line (the summary at the end, a line per failed port) takes at most this share of
// the screen's height; beyond it, it scrolls, so that it never pushes the rows out of sight.
constexpr int kStatusShareOfScreen = 3;
// The bar's least width, in digits of the table's font.
constexpr int kBarDigits = 16;

struct Rgb {
    std::uint8_t red, green, blue;
};
// The outcome cell's colours: a light ground under dark text of the same hue, readable on light
// and dark themes alike because both are set.
struct ToneColours {
    Rgb text;
    Rgb ground;
};
constexpr ToneColours kCompleted{{0x00, 0x61, 0x00}, {0xc6, 0xef, 0xce}};
constexpr ToneColours kFailed{{0x9c, 0x00, 0x06}, {0xff, 0xc7, 0xce}};
// Those of a tone other than Plain.
constexpr const ToneColours& ColoursOf(TableTone tone) {
    return tone == TableTone::Completed ? kCompleted : kFailed;
}
}  // namespace table_look

struct TableRow {
    std::vector<std::string> cells;  // one per header; the progress column's cell is drawn as a bar
    int percent = 0;                 // the progress column's value, 0..100
    TableTone tone = TableTone::Plain;  // colours the outcome (last) cell
};

class TableWindowModel {
public:
    virtual ~TableWindowModel() = default;
    // Read once, when the window is built.
    virtual std::vector<std::string> headers() = 0;
    virtual int progressColumn() = 0;
    // Called on the window's thread every 200 ms: the rows now, the status line, whether the
    // work shown has ended.
    virtual std::vector<TableRow> rows() = 0;
    virtual std::string status() = 0;
    virtual bool finished() = 0;
    // The operator closed the window before the work ended, or the process was asked to end
    // (SIGINT, SIGTERM, SIGHUP): the work is asked to stop. Called once.
    virtual void stop() = 0;
};

// When a table window ends, whatever draws it. While the work runs, a close or a request that
// the process end asks the work to stop (once) and keeps the window, which ends by itself once
// the work has ended. Once the work has ended, a close ends the window at once, and so does a
// request that the process end.
class TableWindowEnding {
public:
    // Without a model (none given yet), the first close ends the window.
    explicit TableWindowEnding(TableWindowModel* model = nullptr) : model_(model) {}

    struct Reading {
        bool justFinished;  // the first reading that finds the work ended
        bool ends;          // the window ends once it has shown this reading
    };
    // Each reading of the model while the window has not ended, before its rows are read.
    // `stopRequested`: the process has been asked to end.
    Reading Read(bool stopRequested) {
        const bool finished = model_->finished();
        if (stopRequested && !finished) AskStop();
        const bool justFinished = finished && !sawFinished_;
        sawFinished_ = sawFinished_ || finished;
        ended_ = finished && (stopAsked_ || stopRequested);
        return {justFinished, ended_};
    }
    // The operator closes the window: true when it ends now.
    bool Close() {
        if (ended_) return false;
        ended_ = model_ == nullptr || model_->finished();
        if (!ended_) AskStop();
        return ended_;
    }
    bool Ended() const { return ended_; }

private:
    void AskStop() {
        if (stopAsked_) return;
        stopAsked_ = true;
        model_->stop();
    }

    TableWindowModel* model_;
    bool sawFinished_ = false;
    bool stopAsked_ = false;  // the window then ends once the work has ended
    bool ended_ = false;
};

}  // namespace vantrel::dialog
