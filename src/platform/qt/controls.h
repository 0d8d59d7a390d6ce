#pragma once

#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QString>

// The widgets of a dialog's controls that Qt does not draw as the dialog's controls look.
namespace vantrel::platform {

// A static text control. Several lines are drawn one font height apart, without the font's
// extra leading, as dialog units count them, so that a text of n lines fits in n * 8 units.
class StaticText : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A text of several lines starts at the top of its control, as a multi-line static text
// does; a single line is centred in the control's height.
void SetLabelText(QLabel& label, const QString& text);

// How a drop-down list shows `text` in a box whose entry is `width` pixels wide: whole when it
// fits; else its first two fields, two spaces apart ("COM1  ttyUSB0": which port it is), are
// kept whole and only what follows them (the device's description) is cut with an ellipsis.
// Without two such fields, or where they alone do not fit, the text is cut at its end.
QString FittedListEntry(const QString& text, const QFontMetrics& metrics, int width);

// A drop-down list that shows its entry with FittedListEntry, and the whole entry on hover
// whenever it had to be cut.
class DropDownList : public QComboBox {
public:
    explicit DropDownList(QWidget* parent);

    // The width an entry has in the closed box: the style draws it 1 pixel in from either side
    // of its field.
    int EntryWidth() const;
    // The entry's whole text as its tooltip in the drop-down, when the box cuts it.
    void SetEntryTooltip(int index);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ShowWholeOnHover();
};

}  // namespace vantrel::platform
