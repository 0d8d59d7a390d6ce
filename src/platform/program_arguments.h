#pragma once

#include <string>
#include <vector>

namespace vantrel::platform {

// The program's arguments, its name first, in UTF-8 as every text of the program is. On POSIX
// they are argv as it came. On Windows argv holds them in the ANSI code page, which has no room
// for most characters (a folder named for its user, a file named in another script): there they
// are read again from the command line as the system keeps it, in UTF-16.
class ProgramArguments {
public:
    ProgramArguments(int argc, char** argv);
    ProgramArguments(const ProgramArguments&) = delete;
    ProgramArguments& operator=(const ProgramArguments&) = delete;

    int count() const { return static_cast<int>(texts_.size()); }
    // argv's shape: count() texts, then a null pointer; valid while this object lives.
    char** values() { return pointers_.data(); }

private:
    void pointAtTexts() {
        for (auto& text : texts_) pointers_.push_back(text.data());
        pointers_.push_back(nullptr);
    }

    std::vector<std::string> texts_;
    std::vector<char*> pointers_;
};

}  // namespace vantrel::platform
