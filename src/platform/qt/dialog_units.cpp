/*
 * Converts dialog units to whole pixels in integer arithmetic, adding half the divisor before each
 * rounded division.
 */
#include "platform/qt/dialog_units.h"

namespace vantrel::platform {

// A lettersWidth of 350 gives (13 + 1) / 2 = 7.
DialogUnits::DialogUnits(int lettersWidth, int fontHeight)
    : averageWidth_((lettersWidth / 26 + 1) / 2), height_(fontHeight) {}

int DialogUnits::x(int units) const { return (units * averageWidth_ + 2) / 4; }

int DialogUnits::y(int units) const { return (units * height_ + 4) / 8; }

}  // namespace vantrel::platform
