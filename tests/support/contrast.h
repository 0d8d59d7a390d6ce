#pragma once

#include <algorithm>
#include <cmath>

namespace vantrel::test {

struct Rgb {
    int red, green, blue;
};

// Relative luminance and contrast ratio as the web's accessibility guidelines define them;
// 4.5 is their least ratio for body text.
inline double Luminance(Rgb colour) {
    auto linear = [](int channel) {
        const double value = channel / 255.0;
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.red) + 0.7152 * linear(colour.green) +
           0.0722 * linear(colour.blue);
}

inline double Contrast(Rgb a, Rgb b) {
    const double lighter = std::max(Luminance(a), Luminance(b));
    const double darker = std::min(Luminance(a), Luminance(b));
    return (lighter + 0.05) / (darker + 0.05);
}

}  // namespace vantrel::test
