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

// Reroutes what is written to `stream` (std::cerr) while it lives: on a thread that has bound a
// buffer of its own (ThreadErrors), to that buffer; on any other thread, where it went before.
// The loads' worker threads write their diagnostics to std::cerr; the station binds each to a
// buffer of its load, so that the lines reach the operator through the station's own output,
// never across its table.
class ErrorRouting final : private std::streambuf {
public:
    explicit ErrorRouting(std::ostream& stream);
    ~ErrorRouting() override;
    ErrorRouting(const ErrorRouting&) = delete;
    ErrorRouting& operator=(const ErrorRouting&) = delete;

private:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;
    std::streambuf* target() const;

    std::ostream& stream_;
    std::streambuf* earlier_;
};

// Binds `buffer` as the calling thread's own for ErrorRouting, for the life of the object.
class ThreadErrors {
public:
    explicit ThreadErrors(std::streambuf& buffer);
    ~ThreadErrors();
    ThreadErrors(const ThreadErrors&) = delete;
    ThreadErrors& operator=(const ThreadErrors&) = delete;

private:
    std::streambuf* previous_;
};

}  // namespace vantrel::station
