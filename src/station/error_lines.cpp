/*
 * Cuts written text into lines: overflow() and xsputn() both pass their characters to take(),
 * which keeps an unfinished line in pending_ until its newline arrives.
 */
#include "station/error_lines.h"

#include <utility>

namespace vantrel::station {

LineBuffer::LineBuffer(Receiver receiver) : receiver_(std::move(receiver)) {}

LineBuffer::~LineBuffer() {
    if (!pending_.empty()) receiver_(pending_);
}

LineBuffer::int_type LineBuffer::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char character = traits_type::to_char_type(c);
    take(std::string_view(&character, 1));
    return c;
}

std::streamsize LineBuffer::xsputn(const char* text, std::streamsize count) {
    take(std::string_view(text, static_cast<std::size_t>(count)));
    return count;
}

// With "x" pending, the text "ab\ncd" hands on "xab" and leaves "cd" pending. Two newlines in a
// row hand on an empty line.
void LineBuffer::take(std::string_view text) {
    for (std::size_t end; (end = text.find('\n')) != std::string_view::npos;) {
        pending_.append(text.substr(0, end));
        receiver_(pending_);
        pending_.clear();
        text.remove_prefix(end + 1);
    }
    pending_.append(text);
}

}  // namespace vantrel::station
