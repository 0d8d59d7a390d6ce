#include "platform/input_file.h"

#include <sys/stat.h>

#include "platform/file_finder.h"

namespace vantrel::platform {

InputFile OpenInputFile(std::string_view path) {
    auto found = FindFile(path);
    if (!found) return nullptr;
    InputFile file(std::fopen(found->c_str(), "rb"));
    // A directory opens for reading here, but is no file to send.
    struct stat info {};
    if (file && (::fstat(fileno(file.get()), &info) != 0 || !S_ISREG(info.st_mode))) return nullptr;
    return file;
}

}  // namespace vantrel::platform
