#include "dialog/table_window.h"

#include <algorithm>
#include <cstddef>
#include <numeric>

namespace vantrel::dialog {
namespace {

int Sum(const std::vector<int>& widths) { return std::accumulate(widths.begin(), widths.end(), 0); }

// The columns within `room`: as wanted when they fit; else every column is held to one cap, the
// largest at which all fit, none below its least. The narrow columns (a port's name, a state)
// keep their width, and the widest (an outcome) give up what they must.
std::vector<int> ColumnsWithin(const ColumnWidths& columns, int room) {
    const std::vector<int>& wanted = columns.wanted;
    if (wanted.empty() || Sum(wanted) <= room) return wanted;
    auto capped = [&](int cap) {
        std::vector<int> widths = wanted;
        for (std::size_t c = 0; c < widths.size(); ++c)
            widths[c] = std::max(columns.least[c], std::min(wanted[c], cap));
        return widths;
    };
    int low = 0;
    int high = *std::max_element(wanted.begin(), wanted.end());
    while (low < high) {
        const int cap = low + (high - low + 1) / 2;
        if (Sum(capped(cap)) <= room)
            low = cap;
        else
            high = cap - 1;
    }
    return capped(low);
}

int StatusHeight(const TableMeasures& m, int clientWidth) {
    const int inside = clientWidth - m.marginsAcross;
    return std::min(m.statusHeight + (m.statusWidth > inside ? m.scrollBar : 0),
                    m.work.height / table_look::kStatusShareOfScreen);
}

// The client height that shows the header, every row and the status line, within the work area;
// the table scrolls sideways only where its columns are wider than the window.
int WantedHeight(const TableMeasures& m, const std::vector<int>& columns, int clientWidth,
                 int statusHeight) {
    const int tableInside = clientWidth - m.marginsAcross - m.tableEdges - m.scrollBar;
    const int table = m.tableEdges + m.headerHeight + m.rowsHeight +
                      (Sum(columns) > tableInside ? m.scrollBar : 0);
    return std::min(m.marginsDown + table + statusHeight, m.work.height - m.frameDown);
}

}  // namespace

ColumnWidths MeasureColumns(int columnCount, const std::vector<std::vector<std::string>>& texts,
                            int progressColumn, int barWidth,
                            const std::function<int(int column)>& headerWidth,
                            const std::function<int(const std::string& text)>& cellWidth) {
    ColumnWidths widths;
    for (int column = 0; column < columnCount; ++column) {
        const int header = headerWidth(column);
        int widest = 0;
        const auto c = static_cast<std::size_t>(column);
        if (c < texts.size()) {
            for (const auto& text : texts[c]) widest = std::max(widest, cellWidth(text));
        }
        if (column == progressColumn) widest += barWidth;
        widths.wanted.push_back(std::max(header, widest));
        widths.least.push_back(column == progressColumn ? widths.wanted.back() : header);
    }
    return widths;
}

TableLayout TableWindowFit::Natural(const TableMeasures& m) {
    const int room = m.work.width - m.frameAcross - m.marginsAcross - m.tableEdges - m.scrollBar;
    TableLayout layout;
    layout.columns = ColumnsWithin(m.columns, room);
    // Room for a vertical scroll bar is kept, so that rows beyond the window never hide a column.
    const int tableWidth = m.tableEdges + m.scrollBar + Sum(layout.columns);
    const int clientWidth = std::min(m.marginsAcross + std::max(tableWidth, m.statusWidth),
                                     m.work.width - m.frameAcross);
    layout.statusHeight = StatusHeight(m, clientWidth);
    const int clientHeight = WantedHeight(m, layout.columns, clientWidth, layout.statusHeight);
    layout.window = {0, 0, clientWidth + m.frameAcross, clientHeight + m.frameDown};
    columns_ = layout.columns;
    fittedHeight_ = clientHeight;
    return layout;
}

TableLayout TableWindowFit::Open(const TableMeasures& m) {
    TableLayout layout = Natural(m);
    layout.window.x = m.work.x + (m.work.width - layout.window.width) / 2;
    layout.window.y = m.work.y + (m.work.height - layout.window.height) / 2;
    return layout;
}

TableLayout TableWindowFit::Rescale(const TableMeasures& m, ScreenBox suggested) {
    TableLayout layout = Natural(m);
    layout.window = {suggested.x, suggested.y, std::max(layout.window.width, suggested.width),
                     std::max(layout.window.height, suggested.height)};
    layout.statusHeight = StatusHeight(m, layout.window.width - m.frameAcross);
    return layout;
}

TableLayout TableWindowFit::Refresh(const TableMeasures& m, ScreenBox now) {
    TableLayout layout;
    layout.columns = columns_;
    layout.window = now;
    const int clientWidth = now.width - m.frameAcross;
    layout.statusHeight = StatusHeight(m, clientWidth);
    const int wanted = WantedHeight(m, columns_, clientWidth, layout.statusHeight);
    if (wanted <= fittedHeight_) return layout;
    fittedHeight_ = wanted;
    layout.window.height = std::max(now.height, wanted + m.frameDown);
    const int lowest = m.work.y + m.work.height - layout.window.height;
    layout.window.y = std::max(m.work.y, std::min(now.y, lowest));
    return layout;
}

}  // namespace vantrel::dialog
