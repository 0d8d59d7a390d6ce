/*
 * Acts as a stream buffer in front of the terminal's own, so text from other writers and the
 * redrawn line share one path. Show, Clear, End and WriteOther take the mutex; Put and Draw expect
 * it to be held already, as it is not recursive.
 */
#include "dialog/redrawn_line.h"

namespace vantrel::dialog {
namespace {

constexpr std::string_view kEraseLine = "\r\x1b[K";
constexpr std::string_view kEraseToEnd = "\x1b[K";

}  // namespace

void RedrawnLine::Show(std::string_view line) {
    std::lock_guard hold(mutex_);
    line_ = line;
    // While another line is unfinished the text is only stored; WriteOther draws it after the
    // newline.
    if (!otherLine_) Draw();
}

void RedrawnLine::Clear() {
    std::lock_guard hold(mutex_);
    if (onScreen_) Put(kEraseLine);
    onScreen_ = false;
    line_.clear();
}

void RedrawnLine::End() {
    std::lock_guard hold(mutex_);
    if (onScreen_) Put("\n");
    onScreen_ = false;
    line_.clear();
}

RedrawnLine::int_type RedrawnLine::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char character = traits_type::to_char_type(c);
    WriteOther({&character, 1});
    return c;
}

std::streamsize RedrawnLine::xsputn(const char* text, std::streamsize count) {
    if (count > 0) WriteOther({text, static_cast<std::size_t>(count)});
    return count;
}

int RedrawnLine::sync() { return terminal_->pubsync(); }

void RedrawnLine::Put(std::string_view text) {
    terminal_->sputn(text.data(), static_cast<std::streamsize>(text.size()));
}

void RedrawnLine::Draw() {
    Put("\r");
    Put(line_);
    // Erasing after the text removes the tail of a longer predecessor.
    Put(kEraseToEnd);
    terminal_->pubsync();
    onScreen_ = true;
}

void RedrawnLine::WriteOther(std::string_view text) {
    std::lock_guard hold(mutex_);
    if (onScreen_ && !otherLine_) {
        Put(kEraseLine);
        onScreen_ = false;
    }
    Put(text);
    // back() needs a non-empty text, which both callers guarantee.
    otherLine_ = text.back() != '\n';
    if (!otherLine_ && !line_.empty()) Draw();
}

}  // namespace vantrel::dialog
