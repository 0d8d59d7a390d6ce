/*
 * Draws static text and drop-down lists where Qt's own drawing does not suit a dialog. Text of
 * several lines is painted line by line, while a single line is left to QLabel. A list entry too
 * wide for its box is shortened only while painting, so the stored item stays whole. The same
 * shortening decides which entries get a tooltip, and the box copies the tooltip of its current
 * entry.
 */
#include "platform/qt/controls.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStylePainter>

namespace vantrel::platform {

void StaticText::paintEvent(QPaintEvent* event) {
    if (!text().contains(QLatin1Char('\n'))) {
        QLabel::paintEvent(event);
        return;
    }
    // QFrame draws the frame and leaves out QLabel's text. It must finish before the painter below
    // opens, as a widget takes one painter at a time.
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect area = contentsRect();
    // height() leaves out leading: at 16 pixels, lines start at 0, 16 and 32.
    const int step = fontMetrics().height();
    int top = area.top();
    for (const QString& line : text().split(QLatin1Char('\n'))) {
        painter.drawText(QRect(area.left(), top, area.width(), step),
                         static_cast<int>((alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignTop),
                         line);
        top += step;
    }
}

void SetLabelText(QLabel& label, const QString& text) {
    Qt::Alignment vertical = text.contains(QLatin1Char('\n')) ? Qt::AlignTop : Qt::AlignVCenter;
    label.setAlignment((label.alignment() & Qt::AlignHorizontal_Mask) | vertical);
    label.setText(text);
}

QString FittedListEntry(const QString& text, const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(text) <= width) return text;
    const QString gap = QStringLiteral("  ");
    qsizetype end = text.indexOf(gap);
    // In "COM1  ttyUSB0  serial adapter" the gaps are at 4 and 13, so the first 15 characters are
    // kept.
    if (end >= 0) end = text.indexOf(gap, end + gap.size());
    if (end >= 0) {
        const QString kept = text.left(end + gap.size());
        const QString rest = metrics.elidedText(text.mid(kept.size()), Qt::ElideRight,
                                                width - metrics.horizontalAdvance(kept));
        if (!rest.isEmpty()) return kept + rest;
    }
    return metrics.elidedText(text, Qt::ElideRight, width);
}

DropDownList::DropDownList(QWidget* parent) : QComboBox(parent) {
    connect(this, &QComboBox::currentIndexChanged, this, [this] { ShowWholeOnHover(); });
}

int DropDownList::EntryWidth() const {
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QRect field =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    return field.width() - 2;
}

void DropDownList::SetEntryTooltip(int index) {
    const QString text = itemText(index);
    const bool cut = FittedListEntry(text, fontMetrics(), EntryWidth()) != text;
    // An invalid QVariant removes a tooltip that a wider box no longer needs.
    setItemData(index, cut ? QVariant(text) : QVariant(), Qt::ToolTipRole);
    if (index == currentIndex()) ShowWholeOnHover();
}

void DropDownList::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    option.currentText = FittedListEntry(option.currentText, fontMetrics(), EntryWidth());
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void DropDownList::resizeEvent(QResizeEvent* event) {
    QComboBox::resizeEvent(event);
    for (int index = 0; index < count(); ++index) SetEntryTooltip(index);
}

void DropDownList::ShowWholeOnHover() {
    // With no selection the data is invalid, which gives an empty tooltip.
    setToolTip(itemData(currentIndex(), Qt::ToolTipRole).toString());
}

}  // namespace vantrel::platform
