#include "platform/input_file.h"

#include <windows.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <system_error>

#include "platform/file_error.h"
#include "platform/file_finder.h"
#include "platform/win32/file_handle.h"
#include "platform/win32/program_path.h"

namespace vantrel::platform {
namespace {

// What an open handle is when it is no regular file; empty when it is one.
std::string_view NonRegularKind(DWORD fileType, DWORD attributes) {
    if (fileType == FILE_TYPE_CHAR) return "a character device";
    if (fileType == FILE_TYPE_PIPE) return "a pipe";
    if (fileType != FILE_TYPE_DISK) return "something else";
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return "a directory";
    if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return "a device";
    return {};
}

// One write, so that the line does not mix with other output.
TakenFile ReportNotTaken(std::ostream& err, TakenFile::Status status,
                         const std::filesystem::path& path, const std::string& why) {
    err << (ProgramName() + ": " + PathText(path) + " " + why + "\n") << std::flush;
    return {status, path, {}};
}

}  // namespace

TakenFile TakeFile(std::string_view path, std::uint64_t maxBytes, std::ostream& err) {
    auto found = FindFile(path);
    if (!found) return {};
    // Others may read it meanwhile, nobody may write it. Backup semantics let a directory open,
    // so that it is named as what it is rather than missing.
    FileHandle file(::CreateFileW(found->c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (file.handle == INVALID_HANDLE_VALUE) return {TakenFile::Status::Missing, *found, {}};
    const DWORD fileType = ::GetFileType(file.handle);
    BY_HANDLE_FILE_INFORMATION info{};
    if (fileType == FILE_TYPE_DISK && !::GetFileInformationByHandle(file.handle, &info)) {
        return {TakenFile::Status::Missing, *found, {}};
    }
    if (const auto kind = NonRegularKind(fileType, info.dwFileAttributes); !kind.empty()) {
        return ReportNotTaken(err, TakenFile::Status::NotAFile, *found,
                              "is " + std::string(kind) + ", not a regular file");
    }
    const std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    if (size > maxBytes) {
        return ReportNotTaken(err, TakenFile::Status::Refused, *found,
                              "is " + std::to_string(size) + " bytes long, more than the " +
                                  std::to_string(maxBytes) + " bytes allowed");
    }

    // The file as long as it was when it was opened; a file cut short meanwhile is taken as far
    // as it goes.
    std::vector<std::uint8_t> bytes(size);
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const std::size_t wanted = bytes.size() - filled;
        DWORD count = 0;
        if (!::ReadFile(file.handle, bytes.data() + filled,
                        static_cast<DWORD>(std::min(wanted, kLargestFileTransfer)), &count,
                        nullptr)) {
            return ReportNotTaken(err, TakenFile::Status::Refused, *found,
                                  "cannot be read: " + std::system_category().message(
                                                           static_cast<int>(::GetLastError())));
        }
        if (count == 0) break;
        filled += count;
    }
    bytes.resize(filled);
    return {TakenFile::Status::Taken, *found, std::move(bytes)};
}

}  // namespace vantrel::platform
