#pragma once

#include <cstdint>
#include <span>

// The maker's logo, bitmap 132: 24 bits a pixel, rows from the top, red-green-blue.
namespace vantrel::res {

constexpr int kLogoWidth = 150;
constexpr int kLogoHeight = 53;

std::span<const std::uint8_t> LogoPixels();

}  // namespace vantrel::res
