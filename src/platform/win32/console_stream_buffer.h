#pragma once

#include <windows.h>

#include <mutex>
#include <streambuf>
#include <string>
#include <string_view>

namespace vantrel::platform {

// A stream buffer that writes UTF-8 text to a console as UTF-16 (WriteConsoleW), so that the
// console shows the characters whatever its code page. Escape sequences pass through, for the
// console to carry out when its virtual-terminal processing is on; a line ends in CR LF, as the
// C runtime writes it. It holds nothing back but the bytes of a sequence that a write leaves
// incomplete, which wait for the next write; a byte that is no part of UTF-8 shows as U+FFFD.
// Unbuffered and locked, so that writes from several threads each reach the console whole, as
// with the C runtime's streams.
class ConsoleStreamBuffer final : public std::streambuf {
public:
    explicit ConsoleStreamBuffer(HANDLE console) : console_(console) {}

protected:
    int_type overflow(int_type character) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;

private:
    // Writes `bytes` after any held back; false when the console takes none of it.
    bool Write(std::string_view bytes);

    const HANDLE console_;
    std::mutex lock_;
    std::string incomplete_;
};

}  // namespace vantrel::platform
