#pragma once

#include <functional>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

namespace vantrel::station {

// A stream buffer that hands on each whole line written to it, without its newline; a last
// line without one is handed on when the buffer goes. Written from one thread at a time.
class LineBuffer final : public std::streambuf {
public:
    using Receiver = std::function<void(std::string_view line)>;

    explicit LineBuffer(Receiver receiver);
    ~LineBuffer() override;
    LineBuffer(const LineBuffer&) = delete;
    LineBuffer& operator=(const LineBuffer&) = delete;

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;

private:
    void take(std::string_view text);

    Receiver receiver_;
    std::string pending_;
};

}  // namespace vantrel::station
