#include "platform/win32/console_stream_buffer.h"

#include "platform/win32/system_text.h"

namespace vantrel::platform {
namespace {

// The length of `text` without the start of a sequence at its end that still lacks bytes.
std::size_t CompleteLength(std::string_view text) {
    const std::size_t size = text.size();
    for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
        const auto byte = static_cast<unsigned char>(text[size - back]);
        if ((byte & 0xC0) == 0x80) continue;
        // A lead byte says the length of its sequence; any other is whole as it is (a stray
        // byte shows as U+FFFD now rather than holding back what follows).
        const std::size_t length = byte >= 0xF0 && byte <= 0xF4   ? 4
                                   : byte >= 0xE0 && byte <= 0xEF ? 3
                                   : byte >= 0xC2 && byte <= 0xDF ? 2
                                                                  : 1;
        return length > back ? size - back : size;
    }
    return size;
}

}  // namespace

ConsoleStreamBuffer::int_type ConsoleStreamBuffer::overflow(int_type character) {
    if (traits_type::eq_int_type(character, traits_type::eof())) {
        return traits_type::not_eof(character);
    }
    const char byte = traits_type::to_char_type(character);
    return Write({&byte, 1}) ? character : traits_type::eof();
}

std::streamsize ConsoleStreamBuffer::xsputn(const char* text, std::streamsize count) {
    return Write({text, static_cast<std::size_t>(count)}) ? count : 0;
}

bool ConsoleStreamBuffer::Write(std::string_view bytes) {
    std::lock_guard hold(lock_);
    incomplete_.append(bytes);
    const std::size_t complete = CompleteLength(incomplete_);
    std::wstring wide;
    for (const wchar_t character : Utf16(std::string_view(incomplete_).substr(0, complete))) {
        // A line ends as the C runtime ends it on a console: a console whose owner turned off
        // the return that a line feed makes would otherwise step each line to the right.
        if (character == L'\n') wide += L'\r';
        wide += character;
    }
    incomplete_.erase(0, complete);
    for (std::size_t done = 0; done < wide.size();) {
        DWORD written = 0;
        if (!WriteConsoleW(console_, wide.data() + done, static_cast<DWORD>(wide.size() - done),
                           &written, nullptr) ||
            written == 0) {
            return false;
        }
        done += written;
    }
    return true;
}

}  // namespace vantrel::platform
