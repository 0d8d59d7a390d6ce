/*
 * Copies the text byte by byte, putting a question mark in place of control characters.
 */
#include "platform/printable_text.h"

namespace vantrel::platform {

std::string Printable(std::string_view text, bool keepLineFeeds) {
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        // Two bytes give one '?': 'a', 0xC2, 0x9B, 'b' becomes "a?b". A final 0xC2 is paired with
        // 0 and stays.
        if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
            shown += '?';
            ++i;
        } else if ((byte < 0x20 && !(keepLineFeeds && byte == '\n')) || byte == 0x7F) {
            shown += '?';
        } else {
            shown += text[i];
        }
    }
    return shown;
}

}  // namespace vantrel::platform
