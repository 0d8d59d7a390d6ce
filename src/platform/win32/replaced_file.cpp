#include "platform/replaced_file.h"

#include <windows.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "platform/file_error.h"
#include "platform/win32/file_handle.h"

namespace vantrel::platform {
namespace fs = std::filesystem;

namespace {

// Names tried for the new file before giving up: one left by an earlier process of the same
// number (it ended without putting it in place) is taken as busy, not removed.
constexpr int kNewFileNamesTried = 100;

}  // namespace

ReplacedFile::ReplacedFile(fs::path file) : file_(std::move(file)) {
    // A directory cannot be replaced by a file: known now rather than once the work is done.
    std::error_code unknown;
    if (fs::is_directory(file_, unknown)) {
        failure_ =
            PathText(file_) + ": " + std::make_error_code(std::errc::is_a_directory).message();
        return;
    }
    const std::wstring stem =
        L"." + file_.filename().native() + L"." + std::to_wstring(::GetCurrentProcessId());
    DWORD error = 0;
    for (int attempt = 0; attempt < kNewFileNamesTried; ++attempt) {
        newFile_ = file_.parent_path() /
                   (stem + (attempt == 0 ? L"" : L"-" + std::to_wstring(attempt)) + L".new");
        // Not shared while it is written; an entry of that name, a link too, is never opened.
        FileHandle created(::CreateFileW(newFile_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
        if (created.handle != INVALID_HANDLE_VALUE) {
            descriptor_ = created.release();
            return;
        }
        error = ::GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
    }
    failure_ = FileError(newFile_, static_cast<int>(error));
    newFile_.clear();
}

ReplacedFile::~ReplacedFile() {
    if (descriptor_ != -1) ::CloseHandle(KeptHandle(descriptor_));
    if (!newFile_.empty()) ::DeleteFileW(newFile_.c_str());
}

std::optional<std::string> ReplacedFile::replace(std::string_view text) {
    if (descriptor_ == -1) {
        return failure_.empty() ? FileError(newFile_, ERROR_INVALID_HANDLE) : failure_;
    }
    HANDLE handle = KeptHandle(std::exchange(descriptor_, -1));
    DWORD error = 0;
    while (!text.empty() && error == 0) {
        DWORD written = 0;
        if (::WriteFile(handle, text.data(),
                        static_cast<DWORD>(std::min(text.size(), kLargestFileTransfer)), &written,
                        nullptr)) {
            text.remove_prefix(written);
        } else {
            error = ::GetLastError();
        }
    }
    // On the disk before it takes the file's place: a crash then leaves the old file or the new
    // one, never an empty one.
    if (error == 0 && !::FlushFileBuffers(handle)) error = ::GetLastError();
    if (!::CloseHandle(handle) && error == 0) error = ::GetLastError();
    if (error != 0) return FileError(newFile_, static_cast<int>(error));
    if (!::MoveFileExW(newFile_.c_str(), file_.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return FileError(file_, static_cast<int>(::GetLastError()));
    }
    newFile_.clear();
    return std::nullopt;
}

}  // namespace vantrel::platform
