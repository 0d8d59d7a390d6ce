#include "platform/qt/station_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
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

using dialog::TableTone;
using dialog::TableWindowModel;
using dialog::TableRow;

static_assert(StationWindow::kPercentRole == Qt::UserRole);

using dialog::table_look::kBarDigits;
using dialog::table_look::kRefreshMs;
using dialog::table_look::kStatusShareOfScreen;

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

// Draws the progress column's cells as bars: the value from kPercentRole, the cell's text (if
// any) on the bar.
class ProgressDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionProgressBar bar;
        bar.state = option.state | QStyle::State_Horizontal;
        bar.direction = option.direction;
        bar.rect = option.rect.adjusted(2, 2, -2, -2);
        bar.palette = option.palette;
        bar.fontMetrics = option.fontMetrics;
        bar.minimum = 0;
        bar.maximum = 100;
        bar.progress = index.data(StationWindow::kPercentRole).toInt();
        bar.text = index.data(Qt::DisplayRole).toString();
        bar.textVisible = !bar.text.isEmpty();
        bar.textAlignment = Qt::AlignCenter;
        const QStyle* style =
            option.widget != nullptr ? option.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ProgressBar, &bar, painter, option.widget);
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        const int least = kBarDigits * option.fontMetrics.horizontalAdvance(QLatin1Char('0'));
        return size.expandedTo(QSize(least, 0));
    }
};

}  // namespace

struct StationWindow::Impl {
    class Window;

    Impl(const std::string& title, const dialog::IconResource* icon, TableWindowModel& model);

    void Refresh();
    void ShowRows(const std::vector<TableRow>& rows);
    // Sizes the window to show every column, every row and the status line whole, up to the
    // screen's available size. At the start it takes that size; later it only grows, when the
    // texts need more room than they had, so that an operator's own size is kept otherwise.
    void Fit(bool start);
    // Once the loads have ended: the first failed row, if it is out of sight, comes to the top.
    void ShowFirstFailedRow(const std::vector<TableRow>& rows);
    void End();

    TableWindowModel& model;
    dialog::TableWindowEnding ending;
    StopSignals stopSignals;  // a request that the process end is seen at the next refresh
    Window* window = nullptr;
    QTableWidget* table = nullptr;
    QScrollArea* statusArea = nullptr;
    QLabel* status = nullptr;
    QTimer* timer = nullptr;
    int progressColumn = -1;
    int fittedWidth = 0;
    int fittedHeight = 0;
    QEventLoop* loop = nullptr;
};

// The window ends through End() alone: a close asks for it.
class StationWindow::Impl::Window : public QWidget {
public:
    explicit Window(Impl& impl) : impl_(impl) {}

protected:
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        if (impl_.ending.Close()) impl_.End();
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
    // with the least size, it is as wide as its text needs, which is what the window reckons.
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
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->horizontalHeader()->setStretchLastSection(true);
    progressColumn = model.progressColumn();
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
    Fit(true);
    timer->start(kRefreshMs);
}

void StationWindow::Impl::Refresh() {
    if (ending.Ended()) return;
    const auto reading = ending.Read(StopSignals::Received());
    const std::vector<TableRow> rows = model.rows();
    ShowRows(rows);
    status->setText(ToQt(model.status()));
    Fit(false);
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

void StationWindow::Impl::Fit(bool start) {
    const int frame = 2 * table->frameWidth();
    const int scrollBar = table->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, table);
    const QMargins margins = window->layout()->contentsMargins();
    const QRect screen = window->screen()->availableGeometry();
    // The window's frame, once a window manager has given it one, also takes room on the screen.
    const QSize decoration = window->frameGeometry().size() - window->size();

    // Room for a vertical scroll bar is kept, so that rows beyond the window never hide a column.
    int columnsWidth = frame + scrollBar;
    // The view's size hint is public where QAbstractItemView declares it.
    const QAbstractItemView& view = *table;
    for (int c = 0; c < table->columnCount(); ++c) {
        columnsWidth +=
            std::max(view.sizeHintForColumn(c), table->horizontalHeader()->sectionSizeHint(c));
    }
    const QSize statusText = status->sizeHint();
    const int widest = std::max(columnsWidth, statusText.width());
    const int screenWidth = screen.width() - decoration.width();
    int width = std::min(margins.left() + margins.right() + widest, screenWidth);
    if (!start) width = std::max(width, window->width());

    // The status line scrolls sideways when it is wider than the window, and upwards beyond its
    // share of the screen.
    const int inside = width - margins.left() - margins.right();
    const int statusHeight =
        std::min(statusText.height() + (statusText.width() > inside ? scrollBar : 0),
                 screen.height() / kStatusShareOfScreen);
    statusArea->setFixedHeight(statusHeight);

    // Every row as it is drawn (a style may draw rows taller than their default size), and the
    // horizontal scroll bar when the columns are wider than the window.
    const int tableHeight = frame + table->horizontalHeader()->sizeHint().height() +
                            table->verticalHeader()->length() +
                            (columnsWidth > inside ? scrollBar : 0);
    const int wanted =
        margins.top() + margins.bottom() + tableHeight + window->layout()->spacing() + statusHeight;
    const int height = std::min(wanted, screen.height() - decoration.height());

    if (start) {
        window->resize(width, height);
        fittedWidth = width;
        fittedHeight = height;
        return;
    }
    if (width <= fittedWidth && height <= fittedHeight) return;
    fittedWidth = std::max(fittedWidth, width);
    fittedHeight = std::max(fittedHeight, height);
    window->resize(width, std::max(window->height(), height));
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
