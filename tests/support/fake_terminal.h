#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::test {

// A terminal screen of a fixed size that takes what a program writes to it, as a terminal
// would show it: a new line begins at the left edge, characters wrap at the right edge, a line feed at the bottom scrolls the top
// line off the screen, and the cursor moves and erases as the escape sequences say (cursor up
// ESC[nA, erase to the end of the line ESC[K or of the screen ESC[J; others are ignored).
class FakeTerminal {
public:
    FakeTerminal(std::size_t lines, std::size_t columns)
        : columns_(columns), screen_(lines, std::string(columns, ' ')) {}

    void write(std::string_view bytes) {
        for (char c : bytes) take(c);
    }

    // The lines on the screen, top first, without trailing blanks.
    std::vector<std::string> screen() const {
        std::vector<std::string> lines;
        for (const auto& line : screen_) lines.push_back(Trimmed(line));
        return lines;
    }

    // The lines that scrolled off the top, oldest first, without trailing blanks.
    const std::vector<std::string>& scrolledOff() const { return scrolledOff_; }

    // Everything there is to read: what scrolled off, then the screen.
    std::vector<std::string> everything() const {
        auto lines = scrolledOff_;
        for (auto& line : screen()) lines.push_back(std::move(line));
        return lines;
    }

private:
    static std::string Trimmed(std::string line) {
        line.erase(line.find_last_not_of(' ') + 1);
        return line;
    }

    void lineFeed() {
        if (row_ + 1 < screen_.size()) {
            ++row_;
            return;
        }
        scrolledOff_.push_back(Trimmed(screen_.front()));
        screen_.erase(screen_.begin());
        screen_.emplace_back(columns_, ' ');
    }

    void take(char c) {
        if (!sequence_.empty()) {
            sequence_ += c;
            // ESC [ parameters, then a final byte from @ to ~.
            if (sequence_.size() == 2 && c != '[') {
                sequence_.clear();
            } else if (sequence_.size() > 2 && c >= '@' && c <= '~') {
                control(sequence_.substr(2, sequence_.size() - 3), c);
                sequence_.clear();
            }
            return;
        }
        switch (c) {
            case '\x1b':
                sequence_ = c;
                return;
            case '\r':
                column_ = 0;
                return;
            case '\n':
                // As the terminal's line discipline sends it on: a carriage return first.
                column_ = 0;
                lineFeed();
                return;
            default:
                break;
        }
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return;
        if (column_ == columns_) {
            column_ = 0;
            lineFeed();
        }
        screen_[row_][column_++] = c;
    }

    void control(const std::string& parameter, char final) {
        const std::size_t count = parameter.empty() ? 1 : std::stoul(parameter);
        switch (final) {
            case 'A':
                row_ -= std::min(row_, count);
                break;
            case 'K':
                std::fill(screen_[row_].begin() +
                              static_cast<std::ptrdiff_t>(std::min(column_, columns_)),
                          screen_[row_].end(), ' ');
                break;
            case 'J':
                std::fill(screen_[row_].begin() +
                              static_cast<std::ptrdiff_t>(std::min(column_, columns_)),
                          screen_[row_].end(), ' ');
                for (std::size_t line = row_ + 1; line < screen_.size(); ++line)
                    screen_[line].assign(columns_, ' ');
                break;
            default:
                break;
        }
    }

    std::size_t columns_;
    std::vector<std::string> screen_;
    std::vector<std::string> scrolledOff_;
    std::size_t row_ = 0;
    std::size_t column_ = 0;
    std::string sequence_;
};

}  // namespace vantrel::test
