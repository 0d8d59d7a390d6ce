#include "platform/qt/station_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionProgressBar>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstddef>

#include "platform/qt/qt_toolkit.h"
#include "platform/stop_signals.h"

namespace vantrel::platform {
namespace {

using dialog::TableRow;
using dialog::TableTone;
using dialog::TableWindowModel;

static_assert(StationWindow::kPercentRole == Qt::UserRole);

using dialog::table_look::kBarDigits;
using dialog::table_look::kRefreshMs;

QColor Colour(dialog::table_look::Rgb rgb) { return QColor(rgb.red, rgb.green, rgb.blue); }

void SetTone(QTableWidgetItem& item, TableTone tone) {
    if (tone == TableTone::Plain) {
        item.setData(Qt::ForegroundRole, QVariant());
        item.setData(Qt::BackgroundRole, QVariant());
        return;
    }
    const auto& colours = dialog::table_look::ColoursOf(tone);
    item.setForeground(Colour(colours.text));
    item.setBackground(Colour(colours.ground));
}

// The room a table's cell keeps beside its text, as the item delegate draws it.
int CellMargins(const QWidget& table) {
    return 2 * (table.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &table) + 1);
}

// Draws the progress column's cells as bars: the value from kPercentRole, and the cell's text
// (if any) beside the bar, on the cell's own ground in the table's text colour, so that it reads
// as every other cell does whatever the bar's colours.
class ProgressDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const QStyle* style =
            option.widget != nullptr ? option.widget->style() : QApplication::style();
        const int margin = option.widget != nullptr ? CellMargins(*option.widget) / 2 : 2;
        // The widest value's room, taken whether a text is shown or not, so that every bar has
        // the same length.
        const int textWidth = option.fontMetrics.horizontalAdvance(QStringLiteral("100%"));
        const QRect textArea(option.rect.right() - margin - textWidth + 1, option.rect.top(),
                             textWidth, option.rect.height());
        const QString text = index.data(Qt::DisplayRole).toString();
        if (!text.isEmpty()) {
            painter->save();
            painter->setPen(option.palette.color(QPalette::Text));
            painter->setFont(option.font);
            painter->drawText(textArea, Qt::AlignRight | Qt::AlignVCenter, text);
            painter->restore();
        }
        QRect barArea = option.rect.adjusted(2, 2, -2, -2);
        barArea.setRight(textArea.left() - margin);
        if (barArea.width() <= 0) return;
        QStyleOptionProgressBar bar;
        bar.state = option.state | QStyle::State_Horizontal;
        bar.direction = option.direction;
        bar.rect = barArea;
        bar.palette = option.palette;
        bar.fontMetrics = option.fontMetrics;
        bar.minimum = 0;
        bar.maximum = 100;
        bar.progress = index.data(StationWindow::kPercentRole).toInt();
        bar.textVisible = false;
        style->drawControl(QStyle::CE_ProgressBar, &bar, painter, option.widget);
    }
};

}  // namespace

struct StationWindow::Impl {
    class Window;

    Impl(const std::string& title, const dialog::IconResource* icon, TableWindowModel& model);

    void Refresh();
    void ShowRows(const std::vector<TableRow>& rows);
    // The window's measures for dialog::TableWindowFit; the columns' only when `columns` is set.
    dialog::TableMeasures Measures(bool columns) const;
    // At the first reading, the window's size and place as dialog::TableWindowFit::Open gives
    // them; at each later one, the status line's height for its text now, and the window taller
    // when it needs to be.
    void Fit();
    // The operator closes the window: dialog::TableWindowEnding::Close, its question in a box.
    void Close();
    bool Confirm(const std::string& question);
    // Once the loads have ended: the first failed row, if it is out of sight, comes to the top.
    void ShowFirstFailedRow(const std::vector<TableRow>& rows);
    void End();

    TableWindowModel& model;
    dialog::TableWindowEnding ending;
    dialog::TableWindowFit fit;
    std::vector<std::vector<std::string>> columnTexts;
    QPointer<QMessageBox> question;  // while the close's question is open
    bool opened = false;
    // The frame that the window was opened with: until it is shown a window has none, and a
    // window manager gives it one afterwards.
    QSize openedDecoration;
    bool framed = false;
    StopSignals stopSignals;  // a request that the process end is seen at the next refresh
    Window* window = nullptr;
    QTableWidget* table = nullptr;
    QScrollArea* statusArea = nullptr;
    QLabel* status = nullptr;
    QTimer* timer = nullptr;
    int progressColumn = -1;
    QEventLoop* loop = nullptr;
};

// The window ends through End() alone: a close asks for it.
class StationWindow::Impl::Window : public QWidget {
public:
    explicit Window(Impl& impl) : impl_(impl) {}

protected:
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        impl_.Close();
    }

private:
    Impl& impl_;
};

StationWindow::Impl::Impl(const std::string& title, const dialog::IconResource* icon,
                          TableWindowModel& model)
    : model(model), ending(&model) {
    window = new Window(*this);
    window->setWindowTitle(ToQt(title));
    if (icon != nullptr) window->setWindowIcon(IconOf(*icon));

    const std::vector<std::string> headers = model.headers();
    table = new QTableWidget(window);
    // A stretched last column is never narrower than the size its section was made with: made
    // with the least size, it takes the room that the others leave, which the window reckons.
    table->horizontalHeader()->setDefaultSectionSize(
        table->horizontalHeader()->minimumSectionSize());
    table->setColumnCount(static_cast<int>(headers.size()));
    QStringList labels;
    for (const auto& header : headers) labels.push_back(ToQt(header));
    table->setHorizontalHeaderLabels(labels);
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setWordWrap(false);
    // The columns are sized once, for the widest texts they may show (Open); the operator may
    // resize them.
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    table->horizontalHeader()->setStretchLastSection(true);
    progressColumn = model.progressColumn();
    columnTexts = model.columnTexts();
    table->setItemDelegateForColumn(progressColumn, new ProgressDelegate(table));

    status = new QLabel;
    status->setTextFormat(Qt::PlainText);
    statusArea = new QScrollArea(window);
    statusArea->setFrameShape(QFrame::NoFrame);
    statusArea->setWidgetResizable(true);
    statusArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    statusArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    statusArea->setWidget(status);

    auto* layout = new QVBoxLayout(window);
    layout->addWidget(table, 1);
    layout->addWidget(statusArea);

    timer = new QTimer(window);
    QObject::connect(timer, &QTimer::timeout, window, [this] { Refresh(); });
    Refresh();
    timer->start(kRefreshMs);
}

void StationWindow::Impl::Refresh() {
    if (ending.Ended()) return;
    const auto reading = ending.Read(StopSignals::Received());
    const std::vector<TableRow> rows = model.rows();
    ShowRows(rows);
    status->setText(ToQt(model.status()));
    Fit();
    if (reading.justFinished) ShowFirstFailedRow(rows);
    if (reading.ends) End();
}

void StationWindow::Impl::ShowRows(const std::vector<TableRow>& rows) {
    const int columns = table->columnCount();
    table->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < table->rowCount(); ++r) {
        const TableRow& row = rows[static_cast<std::size_t>(r)];
        for (int c = 0; c < columns; ++c) {
            QTableWidgetItem* item = table->item(r, c);
            if (item == nullptr) {
                item = new QTableWidgetItem;
                item->setFlags(Qt::ItemIsEnabled);
                table->setItem(r, c, item);
            }
            const auto cell = static_cast<std::size_t>(c);
            const QString text = cell < row.cells.size() ? ToQt(row.cells[cell]) : QString();
            if (item->text() != text) item->setText(text);
            if (c == progressColumn) {
                item->setData(StationWindow::kPercentRole, std::clamp(row.percent, 0, 100));
            }
            if (c == columns - 1) SetTone(*item, row.tone);
        }
    }
}

dialog::TableMeasures StationWindow::Impl::Measures(bool columns) const {
    dialog::TableMeasures m;
    if (columns) {
        const QHeaderView& header = *table->horizontalHeader();
        const QFontMetrics metrics(table->font());
        const int margins = CellMargins(*table) + metrics.averageCharWidth();
        m.columns = dialog::MeasureColumns(
            table->columnCount(), columnTexts, progressColumn,
            kBarDigits * metrics.horizontalAdvance(QLatin1Char('0')),
            [&](int column) { return header.sectionSizeHint(column); },
            [&](const std::string& text) {
                return metrics.horizontalAdvance(ToQt(text)) + margins;
            });
    }
    m.tableEdges = 2 * table->frameWidth();
    m.scrollBar = table->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, table);
    m.headerHeight = table->horizontalHeader()->sizeHint().height();
    // Every row as it is drawn: a style may draw rows taller than their default size.
    m.rowsHeight = table->verticalHeader()->length();
    const QSize statusText = status->sizeHint();
    m.statusWidth = statusText.width();
    m.statusHeight = statusText.height();
    const QMargins margins = window->layout()->contentsMargins();
    m.marginsAcross = margins.left() + margins.right();
    m.marginsDown = margins.top() + margins.bottom() + window->layout()->spacing();
    // The window's frame, once a window manager has given it one, also takes room on the screen.
    const QSize decoration = window->frameGeometry().size() - window->size();
    m.frameAcross = decoration.width();
    m.frameDown = decoration.height();
    const QRect work = window->screen()->availableGeometry();
    m.work = {work.x(), work.y(), work.width(), work.height()};
    return m;
}

void StationWindow::Impl::Fit() {
    if (!opened) {
        opened = true;
        const dialog::TableMeasures m = Measures(true);
        const dialog::TableLayout layout = fit.Open(m);
        for (int c = 0; c + 1 < table->columnCount(); ++c)
            table->setColumnWidth(c, layout.columns[static_cast<std::size_t>(c)]);
        table->setColumnWidth(table->columnCount() - 1, layout.columns.back());
        statusArea->setFixedHeight(layout.statusHeight);
        window->resize(layout.window.width - m.frameAcross, layout.window.height - m.frameDown);
        window->move(layout.window.x, layout.window.y);
        openedDecoration = {m.frameAcross, m.frameDown};
        return;
    }
    const dialog::TableMeasures m = Measures(false);
    // The first reading that finds the window with a frame other than it was opened with puts
    // it back in the centre, the frame's room taken from either side.
    const QSize decoration(m.frameAcross, m.frameDown);
    if (!framed && window->isVisible() && decoration != openedDecoration) {
        framed = true;
        const QSize grown = decoration - openedDecoration;
        window->move(window->x() - grown.width() / 2, window->y() - grown.height() / 2);
    }
    const QRect frame = window->frameGeometry();
    const dialog::ScreenBox now{frame.x(), frame.y(), frame.width(), frame.height()};
    const dialog::TableLayout layout = fit.Refresh(m, now);
    statusArea->setFixedHeight(layout.statusHeight);
    if (layout.window.height != now.height) {
        window->resize(window->width(), layout.window.height - m.frameDown);
    }
    if (layout.window.y != now.y) window->move(now.x, layout.window.y);
}

void StationWindow::Impl::Close() {
    if (ending.Close([this](const std::string& text) { return Confirm(text); })) End();
}

bool StationWindow::Impl::Confirm(const std::string& text) {
    QMessageBox box(QMessageBox::Warning, window->windowTitle(), ToQt(text),
                    QMessageBox::Yes | QMessageBox::No, window);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    question = &box;
    const int answer = box.exec();
    question = nullptr;
    return answer == QMessageBox::Yes;
}

void StationWindow::Impl::ShowFirstFailedRow(const std::vector<TableRow>& rows) {
    const auto failed = std::find_if(rows.begin(), rows.end(), [](const TableRow& row) {
        return row.tone == TableTone::Failed;
    });
    if (failed == rows.end()) return;
    QTableWidgetItem* outcome =
        table->item(static_cast<int>(failed - rows.begin()), table->columnCount() - 1);
    // The window may just have grown for the summary: the view's size is brought up to date
    // before it is asked what it shows.
    window->layout()->activate();
    if (!table->viewport()->rect().contains(table->visualItemRect(outcome))) {
        table->scrollToItem(outcome, QAbstractItemView::PositionAtTop);
    }
}

void StationWindow::Impl::End() {
    // Ended while the close's question is open: its box goes, answered No.
    if (question != nullptr) question->done(QMessageBox::No);
    timer->stop();
    window->hide();
    if (loop != nullptr) loop->exit();
}

StationWindow::StationWindow(const std::string& title, const dialog::IconResource* icon,
                             TableWindowModel& model)
    : impl_(std::make_unique<Impl>(title, icon, model)) {}

StationWindow::~StationWindow() { delete impl_->window; }

void StationWindow::Run() {
    auto& d = *impl_;
    if (d.ending.Ended()) return;
    d.window->show();
    QEventLoop loop;
    d.loop = &loop;
    loop.exec();
    d.loop = nullptr;
}

void StationWindow::Refresh() { impl_->Refresh(); }

QWidget* StationWindow::Window() const { return impl_->window; }

QTableWidget* StationWindow::Table() const { return impl_->table; }

QLabel* StationWindow::StatusLine() const { return impl_->status; }

bool StationWindow::Ended() const { return impl_->ending.Ended(); }

void RunStationWindow(const char* programName, const std::string& toolkitPlatform,
                      const std::string& title, const dialog::IconResource* icon,
                      TableWindowModel& model) {
    ToolkitApplication toolkit(programName != nullptr ? programName : "vantrel-station",
                               toolkitPlatform);
    StationWindow window(title, icon, model);
    window.Run();
}

}  // namespace vantrel::platform
