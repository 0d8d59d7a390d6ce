/*
 * Picks one of a resource's XPM pictures by width, then decodes it into a Win32 icon. The choice
 * goes by the width stored beside each picture, while the bitmaps take their size from the XPM
 * header. Decoding looks up each pixel's character in a palette and fills a 32-bit colour bitmap
 * and a 1-bit mask, which the system joins into the icon.
 */
#include "platform/win32/dialogs/xpm_icon.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace vantrel::platform {
namespace {

// An XPM colour: "#RRGGBB", or "None" for a transparent pixel.
std::optional<COLORREF> ColourOf(const std::string& value) {
    // Any other form, a colour name such as "red" included, also counts as transparent.
    if (value.size() != 7 || value[0] != '#') return std::nullopt;
    const unsigned long rgb = std::strtoul(value.c_str() + 1, nullptr, 16);
    // COLORREF keeps red in its low byte: "#FF8000" becomes 0x000080FF.
    return RGB((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff);
}

HICON IconOfImage(const dialog::IconImage& image) {
    if (image.xpm.empty()) return nullptr;
    std::istringstream header(image.xpm[0]);
    int width = 0, height = 0, colours = 0, perPixel = 0;
    header >> width >> height >> colours >> perPixel;
    // The palette is keyed by a single char, so only one character per pixel can be read.
    if (width <= 0 || height <= 0 || perPixel != 1 ||
        image.xpm.size() < static_cast<std::size_t>(1 + colours + height)) {
        return nullptr;
    }
    // Each colour line: "<char> c <colour>".
    std::map<char, std::optional<COLORREF>> palette;
    for (int i = 1; i <= colours; ++i) {
        const std::string line = image.xpm[static_cast<std::size_t>(i)];
        if (line.empty()) return nullptr;
        // The key is taken by position and the colour as the last word, so a space can itself be a
        // pixel character, as in "  c None".
        palette[line[0]] = ColourOf(line.substr(line.rfind(' ') + 1));
    }

    // Colour pixels (top-down, with alpha) and the mask (a set bit: transparent), which the
    // system still uses where it draws without alpha.
    BITMAPV5HEADER format{};
    format.bV5Size = sizeof(format);
    format.bV5Width = width;
    format.bV5Height = -height;
    format.bV5Planes = 1;
    format.bV5BitCount = 32;
    format.bV5Compression = BI_BITFIELDS;
    format.bV5RedMask = 0x00ff0000;
    format.bV5GreenMask = 0x0000ff00;
    format.bV5BlueMask = 0x000000ff;
    format.bV5AlphaMask = 0xff000000;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HBITMAP colour = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&format),
                                      DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (colour == nullptr) return nullptr;
    // A width of 16 takes 2 bytes a row, 17 takes 4.
    const int maskStride = ((width + 15) / 16) * 2;  // rows of monochrome bitmaps are WORD-aligned
    std::vector<std::uint8_t> maskBits(static_cast<std::size_t>(maskStride * height), 0);
    auto* pixels = static_cast<std::uint32_t*>(bits);
    for (int y = 0; y < height; ++y) {
        const std::string row = image.xpm[static_cast<std::size_t>(1 + colours + y)];
        for (int x = 0; x < width; ++x) {
            // Pixels past the end of a short row become transparent, like characters the palette
            // lacks.
            const auto found = x < static_cast<int>(row.size())
                                   ? palette.find(row[static_cast<std::size_t>(x)])
                                   : palette.end();
            std::uint32_t argb = 0;
            if (found != palette.end() && found->second) {
                const COLORREF c = *found->second;
                argb = 0xff000000u | (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
            } else {
                // The leftmost pixel is the highest bit: x = 10 sets 0x20 in the row's second
                // byte.
                maskBits[static_cast<std::size_t>(y * maskStride + x / 8)] |=
                    static_cast<std::uint8_t>(0x80 >> (x % 8));
            }
            pixels[y * width + x] = argb;
        }
    }
    HBITMAP mask = CreateBitmap(width, height, 1, 1, maskBits.data());
    ICONINFO info{TRUE, 0, 0, mask, colour};
    HICON icon = mask != nullptr ? CreateIconIndirect(&info) : nullptr;
    // CreateIconIndirect copies both bitmaps, so they are deleted here whether or not it made an
    // icon.
    if (mask != nullptr) DeleteObject(mask);
    DeleteObject(colour);
    return icon;
}

}  // namespace

HICON XpmIcon(const dialog::IconResource& icon, int size) {
    const dialog::IconImage* best = nullptr;
    for (const auto& image : icon.images) {
        // The smallest of those at least `size` wide, else the largest.
        const bool fits = image.width >= size;
        // For size 32 and widths 16, 48, 32 in turn, each replaces the one before; with only 16
        // and 24, 24 wins. Of equal widths the first stays.
        if (best == nullptr || (fits && (best->width < size || image.width < best->width)) ||
            (!fits && best->width < size && image.width > best->width)) {
            best = &image;
        }
    }
    return best != nullptr ? IconOfImage(*best) : nullptr;
}

}  // namespace vantrel::platform
