/*
 * Paints the logo into an RGB byte buffer in plain arithmetic. LogoPixels runs DrawLogo on its
 * first call and keeps the buffer for later calls. DrawLogo averages MarkAt over sub-samples of
 * each pixel, which gives the disc and waves smooth edges, then lays hard-edged text and a rule on
 * top through the same Put. The order matters, because the first pass writes the whole picture and
 * would wipe out text drawn before it.
 */
#include "res/logo.h"

#include <array>
#include <cmath>
#include <numbers>
#include <string_view>
#include <vector>

// The logo is drawn here rather than stored: a blue disc crossed by two signal waves, the
// maker's name in block letters, a rule and a by-line.
namespace vantrel::res {
namespace {

// Channels run from 0 to 255 but stay fractional, so that averaging loses nothing until Put
// rounds.
struct Colour {
    double r, g, b;
};

constexpr Colour kPaper = {255, 255, 255};
constexpr Colour kDiscTop = {38, 104, 186};
constexpr Colour kDiscBottom = {12, 44, 108};
constexpr Colour kWave = {255, 255, 255};
constexpr Colour kAccent = {0, 178, 170};
constexpr Colour kName = {16, 40, 96};
constexpr Colour kByLine = {88, 98, 114};

// The centre is half the height of 53, so with the radius below the disc spans 3 to 50 and keeps a
// margin of 3 pixels.
constexpr double kDiscX = 26.5;
constexpr double kDiscY = 26.5;
constexpr double kDiscRadius = 23.5;
constexpr int kSamples = 4;  // sub-samples a side for smooth edges

// Block letters of 5 x 7 cells, one string a row, '#' for a filled cell.
struct Glyph {
    char letter;
    std::array<std::string_view, 7> rows;
};

// Holds just the letters the two texts use. A new text needs its missing letters added here, or
// DrawText leaves gaps for them.
constexpr std::array<Glyph, 12> kGlyphs = {{
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
    {'N', {"#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
    {'Y', {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."}},
    {' ', {".....", ".....", ".....", ".....", ".....", ".....", "....."}},
}};

// t is not clamped: 0 gives a, 1 gives b, and values outside that range would leave the channel
// range.
Colour Mix(Colour a, Colour b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Distance of (x, y) from the curve y = centre + amplitude * sin(...) measured vertically,
// scaled by the slope so that the stroke keeps its width where the wave is steep.
double WaveDistance(double x, double y, double amplitude, double period, double phase) {
    const double angle = 2 * std::numbers::pi * (x - kDiscX) / period + phase;
    const double curveY = kDiscY + amplitude * std::sin(angle);
    // The slope is the curve's derivative. With amplitude 8 and period 30 it is about 1.68 at the
    // centre, so a vertical gap of 3.7 counts as 1.9 there.
    const double slope = amplitude * 2 * std::numbers::pi / period * std::cos(angle);
    return std::abs(y - curveY) / std::sqrt(1 + slope * slope);
}

// The colour of the mark at one sub-sample.
Colour MarkAt(double x, double y) {
    const double dx = x - kDiscX;
    const double dy = y - kDiscY;
    const double radius = std::sqrt(dx * dx + dy * dy);
    if (radius > kDiscRadius) return kPaper;
    // The shade runs from 0 at y = 3 to 1 at y = 50. The radius test above keeps it within that
    // range.
    Colour colour = Mix(kDiscTop, kDiscBottom, (y - (kDiscY - kDiscRadius)) / (2 * kDiscRadius));
    // The waves fade out before the rim, so the disc keeps a closed outline.
    if (radius < kDiscRadius - 3) {
        // The white wave comes second and so covers the accent wave where they cross.
        if (WaveDistance(x, y, 5.0, 26.0, 1.9) < 1.1) colour = kAccent;
        if (WaveDistance(x, y, 8.0, 30.0, 0.0) < 1.9) colour = kWave;
    }
    return colour;
}

// Points outside the picture are dropped, so callers need not clip. Channels must lie in 0 to 255,
// as the narrowing cast would wrap others.
void Put(std::vector<std::uint8_t>& pixels, int x, int y, Colour colour) {
    if (x < 0 || y < 0 || x >= kLogoWidth || y >= kLogoHeight) return;
    auto at = (static_cast<std::size_t>(y) * kLogoWidth + static_cast<std::size_t>(x)) * 3;
    pixels[at] = static_cast<std::uint8_t>(std::lround(colour.r));
    pixels[at + 1] = static_cast<std::uint8_t>(std::lround(colour.g));
    pixels[at + 2] = static_cast<std::uint8_t>(std::lround(colour.b));
}

void DrawText(std::vector<std::uint8_t>& pixels, std::string_view text, int left, int top,
              int scale, Colour colour) {
    int x = left;
    for (char letter : text) {
        for (const auto& glyph : kGlyphs) {
            // A letter without a glyph draws nothing but still advances x.
            if (glyph.letter != letter) continue;
            for (int row = 0; row < 7; ++row) {
                for (int column = 0; column < 5; ++column) {
                    if (glyph.rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] != '#') {
                        continue;
                    }
                    for (int sy = 0; sy < scale; ++sy) {
                        for (int sx = 0; sx < scale; ++sx) {
                            Put(pixels, x + column * scale + sx, top + row * scale + sy, colour);
                        }
                    }
                }
            }
        }
        // Five cells and one empty one: at scale 2 a letter takes 12 pixels.
        x += 6 * scale;
    }
}

std::vector<std::uint8_t> DrawLogo() {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kLogoWidth) * kLogoHeight * 3);
    for (int y = 0; y < kLogoHeight; ++y) {
        for (int x = 0; x < kLogoWidth; ++x) {
            Colour sum = {0, 0, 0};
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    // Samples sit at the middle of their sub-cells, at 0.125, 0.375, 0.625 and
                    // 0.875 of a pixel.
                    Colour c = MarkAt(x + (sx + 0.5) / kSamples, y + (sy + 0.5) / kSamples);
                    sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b};
                }
            }
            constexpr double kCount = kSamples * kSamples;
            Put(pixels, x, y, {sum.r / kCount, sum.g / kCount, sum.b / kCount});
        }
    }
    constexpr int kTextLeft = 58;
    DrawText(pixels, "CORVANE", kTextLeft, 9, 2, kName);
    for (int y = 27; y < 29; ++y) {
        // 82 is the width of the name above: 7 letters of 12 pixels, less the last gap of 2.
        for (int x = kTextLeft; x < kTextLeft + 82; ++x) Put(pixels, x, y, kAccent);
    }
    DrawText(pixels, "TEST SYSTEMS", kTextLeft + 5, 33, 1, kByLine);
    return pixels;
}

}  // namespace

std::span<const std::uint8_t> LogoPixels() {
    // A static local is initialised once, even with several threads calling, and the returned span
    // stays valid because the vector is never changed afterwards.
    static const std::vector<std::uint8_t> pixels = DrawLogo();
    return pixels;
}

}  // namespace vantrel::res
