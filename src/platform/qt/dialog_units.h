#pragma once

namespace vantrel::platform {

// Dialog units of a font: a horizontal unit is a quarter of the average width of the 52 Latin
// letters, a vertical unit an eighth of the font's height. Pixels are rounded to the nearest.
class DialogUnits {
public:
    // `lettersWidth`: the width of "A...Za...z" set in the font; `fontHeight`: its height.
    DialogUnits(int lettersWidth, int fontHeight);

    int x(int units) const;
    int y(int units) const;

private:
    int averageWidth_;
    int height_;
};

}  // namespace vantrel::platform
