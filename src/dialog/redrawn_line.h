#pragma once

#include <mutex>
#include <streambuf>
#include <string>
#include <string_view>

namespace vantrel::dialog {

// The one line that a terminal redraws in place, and every other line written to the same
// stream (a diagnostic of the load, from any thread). Another writer's text first takes the
// redrawn line off the screen and, once its line has ended, the redrawn line comes back below
// it: no message is ever glued to the end of the status line, and a redraw never overwrites a
// line that another writer has only begun.
class RedrawnLine : public std::streambuf {
public:
    explicit RedrawnLine(std::streambuf* terminal) : terminal_(terminal) {}

    void Show(std::string_view line);  // draws `line` in place of the one shown
    void Clear();                      // takes the line off the screen
    void End();                        // leaves the line on the screen and moves below it

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;

private:
    void Put(std::string_view text);  // to the terminal, as it is
    void Draw();
    void WriteOther(std::string_view text);

    std::mutex mutex_;
    std::streambuf* terminal_;
    std::string line_;        // the line to show; empty when there is none
    bool onScreen_ = false;   // line_ is drawn on the cursor's line
    bool otherLine_ = false;  // another writer has begun a line and not ended it
};

}  // namespace vantrel::dialog
