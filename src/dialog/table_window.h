#pragma once

#include <cstdint>
#include <functional>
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
    // Read once, when the window is built: for each column, every text it may come to show (or
    // the widest of a kind), so that its width is set once, for the widest of them.
    virtual std::vector<std::vector<std::string>> columnTexts() = 0;
    // Called on the window's thread every 200 ms: the rows now, the status line, whether the
    // work shown has ended.
    virtual std::vector<TableRow> rows() = 0;
    virtual std::string status() = 0;
    virtual bool finished() = 0;
    // The question put to the operator who closes the window while the work runs, answered Yes
    // (stop it) or No (keep it running); empty when there is nothing to ask.
    virtual std::string stopQuestion() = 0;
    // The operator closed the window before the work ended, or the process was asked to end
    // (SIGINT, SIGTERM, SIGHUP): the work is asked to stop. Called once.
    virtual void stop() = 0;
};

// When a table window ends, whatever draws it. While the work runs, a close puts the model's
// question first (a No keeps the work running and the window open); a Yes, or a request that
// the process end, asks the work to stop (once) and keeps the window, which ends by itself once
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

    // Puts `question` to the operator in a box of Yes and No, No the default, and tells whether
    // the answer was Yes. The window keeps reading the model while the box is open.
    using Confirm = std::function<bool(const std::string& question)>;
    // The operator closes the window: true when it ends now. A close while the question is open
    // (the system may still pass one on) asks nothing more.
    bool Close(const Confirm& confirm) {
        if (ended_ || asking_) return false;
        if (Finished()) return ended_ = true;
        if (stopAsked_) return false;
        const std::string question = model_->stopQuestion();
        if (!question.empty()) {
            asking_ = true;
            const bool yes = confirm(question);
            asking_ = false;
            // Meanwhile the window may have ended (a request that the process end), or the work
            // by itself: then the operator's close is carried out as one after the work.
            if (!yes || ended_) return false;
            if (Finished()) return ended_ = true;
        }
        AskStop();
        return false;
    }
    bool Ended() const { return ended_; }
    // The question is open now: a window that ends meanwhile takes its box away.
    bool Asking() const { return asking_; }

private:
    bool Finished() const { return model_ == nullptr || model_->finished(); }
    void AskStop() {
        if (stopAsked_) return;
        stopAsked_ = true;
        model_->stop();
    }

    TableWindowModel* model_;
    bool sawFinished_ = false;
    bool stopAsked_ = false;  // the window then ends once the work has ended
    bool asking_ = false;
    bool ended_ = false;
};

// The size and place of a table window, the same on every system, reckoned from what each
// toolkit measures in its own pixels.

// A rectangle on the screen.
struct ScreenBox {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The widths of `columnCount` columns as TableMeasures wants them: `wanted` for the header and
// the widest of `texts` (TableWindowModel::columnTexts) each column may show, `least` for its
// header alone. `cellWidth` is a cell's width for a text (the text and the room a cell keeps beside
// it), `headerWidth` a column's header's. The progress column holds its bar, `barWidth` wide,
// beside its text, and gives up none of that room.
struct ColumnWidths {
    std::vector<int> wanted;
    std::vector<int> least;
};
ColumnWidths MeasureColumns(int columnCount, const std::vector<std::vector<std::string>>& texts,
                            int progressColumn, int barWidth,
                            const std::function<int(int column)>& headerWidth,
                            const std::function<int(const std::string& text)>& cellWidth);

// What a toolkit measures of a table window, in its pixels.
struct TableMeasures {
    ColumnWidths columns;
    int tableEdges = 0;    // the table's frame, both sides together
    int scrollBar = 0;     // a scroll bar's thickness
    int headerHeight = 0;  // the table's header
    int rowsHeight = 0;    // every row together
    int statusWidth = 0;   // the status line's text, with the margins of its own
    int statusHeight = 0;
    int marginsAcross = 0;  // the client area's room left and right of the table, together
    int marginsDown = 0;    // above, between and below the table and the status line, together
    int frameAcross = 0;    // the window's frame around its client area, both sides together
    int frameDown = 0;
    ScreenBox work;  // the work area of the window's screen
};

struct TableLayout {
    std::vector<int> columns;  // the last also takes whatever room the window has beside them
    int statusHeight = 0;      // the status line's; the table takes the rest of the height
    ScreenBox window;          // the window, frame included
};

class TableWindowFit {
public:
    // The window as it opens: each column as wide as its widest text, so that no text widens
    // it later; the window as wide as the columns and as tall as every row and the status line,
    // within the work area and centred on it. Where the work area is too narrow for the columns,
    // the widest give up room first, none below its header, so that the narrow ones (a port, a
    // state) stay whole and a long outcome is cut short at its end, never scrolled out of sight.
    TableLayout Open(const TableMeasures& measures);
    // The same at another scale, in the place that the system suggests and at least its size.
    TableLayout Rescale(const TableMeasures& measures, ScreenBox suggested);
    // At each reading, for the window as it is (`now`): the columns and the width stay; the
    // status line takes the height of its text now, and the window grows down when it needs more
    // height than it was ever given, moving up as far as it must to stay within the work area.
    TableLayout Refresh(const TableMeasures& measures, ScreenBox now);

private:
    TableLayout Natural(const TableMeasures& measures);

    std::vector<int> columns_;
    int fittedHeight_ = 0;  // the tallest client area reckoned yet
};

}  // namespace vantrel::dialog
