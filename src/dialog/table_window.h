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

}  // namespace vantrel::dialog
