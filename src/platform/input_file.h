#pragma once

#include <cstdio>
#include <memory>
#include <string_view>

namespace vantrel::platform {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using InputFile = std::unique_ptr<std::FILE, FileCloser>;

// Opens the regular file that a path names (found as FindFile finds it) for buffered reading
// of raw bytes. Null when there is no such file or it cannot be read.
InputFile OpenInputFile(std::string_view path);

}  // namespace vantrel::platform
