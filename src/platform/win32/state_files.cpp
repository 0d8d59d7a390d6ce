#include "platform/state_files.h"

#include <shlobj.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/file_error.h"
#include "platform/lines_from_end.h"
#include "platform/win32/file_access.h"
#include "platform/win32/file_handle.h"
#include "platform/win32/system_text.h"

namespace vantrel::platform {
namespace fs = std::filesystem;

namespace {

// Handles are kept as the 32-bit values that Win32 defines for them (HandleToLong), -1 for
// none; the constructor's parent is kOpenByWholePath when the directory is opened by its whole
// path.
constexpr int kNoStateHandle = -1;
constexpr int kOpenByWholePath = 0;

// Errors of our own, beside the system's codes: chosen from the range that Win32 leaves to
// applications (bit 29 set), so that no system code means them.
constexpr DWORD kErrorLinkRefused = 0x20000001;    // a reparse point where a file or directory was
constexpr DWORD kErrorLockedTooLong = 0x20000002;  // the lock was not had within kStateLockWait
constexpr DWORD kErrorNotARegularFile = 0x20000003;

// A record is appended in a moment: a lock held longer belongs to a program that hangs, and
// must not hang this one.
constexpr auto kStateLockWait = std::chrono::seconds(2);
constexpr auto kStateLockRetry = std::chrono::milliseconds(10);

std::string StateErrorText(DWORD error) {
    if (error == kErrorLinkRefused) return "a link or junction, not followed";
    if (error == kErrorLockedTooLong) return "locked by another program for more than 2 s";
    if (error == kErrorNotARegularFile) return "not a regular file";
    return std::system_category().message(static_cast<int>(error));
}

// Takes a lock of all of `file`, exclusive or shared, within kStateLockWait; the error, else 0.
DWORD LockFileWithin(HANDLE file, bool exclusive) {
    const auto deadline = std::chrono::steady_clock::now() + kStateLockWait;
    const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    for (;;) {
        OVERLAPPED whole{};
        if (::LockFileEx(file, flags, 0, MAXDWORD, MAXDWORD, &whole)) return 0;
        const DWORD error = ::GetLastError();
        if (error != ERROR_LOCK_VIOLATION) return error;
        if (std::chrono::steady_clock::now() >= deadline) return kErrorLockedTooLong;
        std::this_thread::sleep_for(kStateLockRetry);
    }
}

// Whether the entry `path` is a link or junction, as its attributes read by name say:
// GetFileAttributesW reads the entry itself, never what it leads to.
bool NamesALink(const fs::path& path) {
    const DWORD named = ::GetFileAttributesW(path.c_str());
    return named != INVALID_FILE_ATTRIBUTES && (named & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Whether the entry `path`, opened with FILE_FLAG_OPEN_REPARSE_POINT, is a link or junction.
// On Windows the handle is the entry itself and its attributes say so; Wine follows a link
// even then (a Unix symbolic link is its reparse point), and only the name shows it.
bool OpenedALink(const fs::path& path, const BY_HANDLE_FILE_INFORMATION& opened) {
    return (opened.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || NamesALink(path);
}

// Opens the entry `path` itself, never what a link or junction there leads to, and refuses it
// when it is one. `flags` adds FILE_FLAG_BACKUP_SEMANTICS for a directory. The error, else 0.
DWORD OpenNoLink(const fs::path& path, DWORD access, DWORD disposition, DWORD flags,
                 FileHandle& opened, BY_HANDLE_FILE_INFORMATION& info) {
    // Asked first as well, so that where links are followed none is followed to create a file.
    if (NamesALink(path)) return kErrorLinkRefused;
    opened.handle =
        ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, disposition, FILE_FLAG_OPEN_REPARSE_POINT | flags, nullptr);
    if (opened.handle == INVALID_HANDLE_VALUE) return ::GetLastError();
    if (!::GetFileInformationByHandle(opened.handle, &info)) return ::GetLastError();
    if (OpenedALink(path, info)) return kErrorLinkRefused;
    return 0;
}

// Opens the regular file `path` itself, not through a link, with the same sharing for all who
// open it: the rotation renames a file that others hold open.
DWORD OpenRegularStateFile(const fs::path& path, DWORD access, DWORD disposition,
                           FileHandle& opened, BY_HANDLE_FILE_INFORMATION& info) {
    if (DWORD error = OpenNoLink(path, access, disposition, 0, opened, info); error != 0) {
        return error;
    }
    if (::GetFileType(opened.handle) != FILE_TYPE_DISK ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
        return kErrorNotARegularFile;
    }
    return 0;
}

// Why the state file open as `file` (with READ_CONTROL) must not be written; empty when it may.
// A file with other names (hard links) is a file elsewhere reached through this directory: what
// is appended would land there. One that others may change is refused as its directory would be.
std::string WriteProblem(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file, &info)) return StateErrorText(::GetLastError());
    if (info.nNumberOfLinks > 1) {
        return "a hard link (" + std::to_string(info.nNumberOfLinks) + " names), not written";
    }
    return PrivacyProblem(file, false);
}

// Renames the file open as `file` (with DELETE access) to `to`, replacing what is there; the
// error, else 0.
DWORD RenameOpenFile(HANDLE file, const fs::path& to) {
    const std::wstring& name = to.native();
    const std::size_t size = sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t);
    auto buffer = std::make_unique<char[]>(size);
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.get());
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
    name.copy(rename->FileName, name.size());
    rename->FileName[name.size()] = L'\0';
    if (!::SetFileInformationByHandle(file, FileRenameInfo, rename, static_cast<DWORD>(size))) {
        return ::GetLastError();
    }
    return 0;
}

// Whether the rename onto `old` failed with `error` because a reader holds that regular file
// open: Windows replaces no file that is open, while the reader's sharing lets it be deleted.
// The rotation then waits for a later line rather than this one being lost.
bool HeldRegularFile(const fs::path& old, DWORD error) {
    const DWORD attributes = ::GetFileAttributesW(old.c_str());
    return (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) &&
           attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

bool SameFileIdentity(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

std::uint64_t FileSizeOf(const BY_HANDLE_FILE_INFORMATION& info) {
    return (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
}

// Reads `count` bytes at `offset`, all of them; the error, else 0.
DWORD ReadAllAt(HANDLE file, std::uint64_t offset, char* into, std::size_t count) {
    while (count > 0) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD got = 0;
        const DWORD wanted = static_cast<DWORD>(std::min(count, kLargestFileTransfer));
        if (!::ReadFile(file, into, wanted, &got, &at)) return ::GetLastError();
        if (got == 0) return ERROR_HANDLE_EOF;
        into += got;
        offset += got;
        count -= got;
    }
    return 0;
}

// Writes all of `text` at `offset`; the error, else 0.
DWORD WriteAllAt(HANDLE file, std::uint64_t offset, std::string_view text) {
    while (!text.empty()) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD written = 0;
        const DWORD wanted = static_cast<DWORD>(std::min(text.size(), kLargestFileTransfer));
        if (!::WriteFile(file, text.data(), wanted, &written, &at)) return ::GetLastError();
        text.remove_prefix(written);
        offset += written;
    }
    return 0;
}

}  // namespace

std::optional<fs::path> UserStateDirectory() {
    // The variable first, as the user's environment gives it (and as a test or a portable setup
    // may point it elsewhere); a directory there that is not the user's is refused when it is
    // opened. Else the system's own record of the folder.
    if (const wchar_t* local = ::_wgetenv(L"LOCALAPPDATA")) {
        const fs::path path(local);
        if (path.is_absolute()) return path;
    }
    PWSTR folder = nullptr;
    std::optional<fs::path> found;
    if (::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DONT_VERIFY, nullptr, &folder) ==
        S_OK) {
        found = fs::path(folder);
    }
    ::CoTaskMemFree(folder);
    return found;
}

std::optional<std::string> CreatePrivateDirectories(const fs::path& directory) {
    // Each directory inherits the access list of the one above it: below %LOCALAPPDATA% the
    // user's alone.
    fs::path partial;
    for (const auto& part : directory) {
        partial /= part;
        if (!partial.has_relative_path()) continue;  // "C:\" and the like exist or do not
        if (!::CreateDirectoryW(partial.c_str(), nullptr)) {
            const DWORD error = ::GetLastError();
            if (error != ERROR_ALREADY_EXISTS) return FileError(partial, static_cast<int>(error));
        }
    }
    return std::nullopt;
}

PrivateDirectory::PrivateDirectory(const fs::path& path, bool create)
    : PrivateDirectory(kOpenByWholePath, path, create) {}

PrivateDirectory::PrivateDirectory(int parentFd, const fs::path& path, bool create) : path_(path) {
    // Below a parent held open, which can therefore be neither renamed nor removed: the path
    // still names the directory that was checked.
    if (parentFd == kNoStateHandle) {
        failure_ = FileError(path_, ERROR_INVALID_HANDLE);
        return;
    }
    if (create) {
        if (parentFd == kOpenByWholePath) {
            if (auto failed = CreatePrivateDirectories(path.parent_path())) {
                failure_ = *failed;
                return;
            }
        }
        if (!::CreateDirectoryW(path.c_str(), nullptr) &&
            ::GetLastError() != ERROR_ALREADY_EXISTS) {
            failure_ = FileError(path_, static_cast<int>(::GetLastError()));
            return;
        }
    }
    // Not shared for deletion: while it is held, nobody renames it, removes it or puts a link
    // in its place.
    FileHandle directory(
        ::CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL,
                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (directory.handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if ((error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) && !create) return;
        failure_ = FileError(path_, static_cast<int>(error));
        return;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    std::string problem;
    if (!::GetFileInformationByHandle(directory.handle, &info)) {
        problem = std::system_category().message(static_cast<int>(::GetLastError()));
    } else if (OpenedALink(path, info)) {
        problem = StateErrorText(kErrorLinkRefused);
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        problem = std::make_error_code(std::errc::not_a_directory).message();
    } else {
        problem = PrivacyProblem(directory.handle, true);
    }
    if (!problem.empty()) {
        failure_ = PathText(path_) + ": " + problem;
        return;
    }
    fd_ = directory.release();
}

PrivateDirectory::~PrivateDirectory() {
    if (lockFile_ != kNoStateHandle) ::CloseHandle(KeptHandle(lockFile_));
    if (fd_ != kNoStateHandle) ::CloseHandle(KeptHandle(fd_));
}

PrivateDirectory::PrivateDirectory(PrivateDirectory&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, kNoStateHandle)),
      failure_(std::move(other.failure_)),
      lockFile_(std::exchange(other.lockFile_, kNoStateHandle)) {}

PrivateDirectory PrivateDirectory::subdirectory(const std::string& name, bool create) const {
    return PrivateDirectory(fd_, path_ / name, create);
}

std::string PrivateDirectory::reason(const std::string& name, int error) const {
    return PathText(path_ / name) + ": " + StateErrorText(static_cast<DWORD>(error));
}

// Opens the regular file `name` for appending and locks it. The lock is held on the file that
// the name still names: one that another program has rotated away while this one waited is
// opened again. The handle, else -1 with the error as the thread's last error.
int PrivateDirectory::openLocked(const std::string& name) const {
    const fs::path path = path_ / name;
    for (;;) {
        FileHandle file;
        BY_HANDLE_FILE_INFORMATION opened{};
        DWORD error = OpenRegularStateFile(path, GENERIC_READ | GENERIC_WRITE | DELETE, OPEN_ALWAYS,
                                           file, opened);
        if (error == 0) error = LockFileWithin(file.handle, true);
        if (error != 0) {
            ::SetLastError(error);
            return kNoStateHandle;
        }
        FileHandle named;
        BY_HANDLE_FILE_INFORMATION now{};
        if (OpenNoLink(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, 0, named, now) == 0 &&
            SameFileIdentity(opened, now)) {
            return file.release();
        }
    }
}

std::optional<std::string> PrivateDirectory::appendLine(const std::string& name,
                                                        std::string_view line,
                                                        std::uintmax_t rotateBytes) const {
    if (fd_ == kNoStateHandle) return reason(name, ERROR_INVALID_HANDLE);
    FileHandle file(KeptHandle(openLocked(name)));
    if (file.handle == INVALID_HANDLE_VALUE)
        return reason(name, static_cast<int>(::GetLastError()));
    const auto refused = [&](HANDLE opened) -> std::optional<std::string> {
        std::string problem = WriteProblem(opened);
        if (problem.empty()) return std::nullopt;
        return PathText(path_ / name) + ": " + problem;
    };
    if (auto problem = refused(file.handle)) return problem;
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(file.handle, &info) && FileSizeOf(info) >= rotateBytes) {
        // The file that is locked is renamed, whatever the name meanwhile names.
        const fs::path old = path_ / (name + ".1");
        if (const DWORD error = RenameOpenFile(file.handle, old); error == 0) {
            // The new file is locked before the old one is let go: a program waiting on the old
            // one finds it renamed and queues on the new one.
            FileHandle fresh(KeptHandle(openLocked(name)));
            if (fresh.handle == INVALID_HANDLE_VALUE) {
                return reason(name, static_cast<int>(::GetLastError()));
            }
            std::swap(file.handle, fresh.handle);
            if (auto problem = refused(file.handle)) return problem;
        } else if (!HeldRegularFile(old, error)) {
            return reason(name, static_cast<int>(error));
        }
    }
    DWORD error = ::GetFileInformationByHandle(file.handle, &info) ? 0 : ::GetLastError();
    const std::uint64_t before = FileSizeOf(info);
    std::string text;
    char last = '\n';
    if (error == 0 && before > 0) error = ReadAllAt(file.handle, before - 1, &last, 1);
    if (error == 0) {
        if (last != '\n') text += '\n';
        text += line;
        text += '\n';
        error = WriteAllAt(file.handle, before, text);
        // What went in of a line cut short is taken back, so that the next one starts clean.
        if (error != 0) {
            FILE_END_OF_FILE_INFO end{};
            end.EndOfFile.QuadPart = static_cast<LONGLONG>(before);
            ::SetFileInformationByHandle(file.handle, FileEndOfFileInfo, &end, sizeof end);
        }
    }
    if (!::CloseHandle(std::exchange(file.handle, INVALID_HANDLE_VALUE)) && error == 0) {
        error = ::GetLastError();
    }
    if (error != 0) return reason(name, static_cast<int>(error));
    return std::nullopt;
}

std::optional<std::string> PrivateDirectory::writeNewFile(const std::string& name,
                                                          std::string_view text) const {
    if (fd_ == kNoStateHandle) return reason(name, ERROR_INVALID_HANDLE);
    const fs::path path = path_ / name;
    // A new entry only: a link of that name is an entry too, and is never written through.
    FileHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (file.handle == INVALID_HANDLE_VALUE)
        return reason(name, static_cast<int>(::GetLastError()));
    DWORD error = WriteAllAt(file.handle, 0, text);
    if (!::CloseHandle(std::exchange(file.handle, INVALID_HANDLE_VALUE)) && error == 0) {
        error = ::GetLastError();
    }
    if (error == 0) return std::nullopt;
    ::DeleteFileW(path.c_str());
    return reason(name, static_cast<int>(error));
}

std::vector<std::string> PrivateDirectory::regularFiles() const {
    std::vector<std::string> names;
    if (fd_ == kNoStateHandle) return names;
    WIN32_FIND_DATAW entry{};
    HANDLE search = ::FindFirstFileExW((path_ / L"*").c_str(), FindExInfoBasic, &entry,
                                       FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return names;
    constexpr DWORD kNotRegular =
        FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
    do {
        // A name that is no UTF-16 (an unpaired surrogate) has no text to give: it is skipped.
        if ((entry.dwFileAttributes & kNotRegular) != 0) continue;
        if (auto name = ExactUtf8(entry.cFileName)) names.push_back(std::move(*name));
    } while (::FindNextFileW(search, &entry));
    ::FindClose(search);
    return names;
}

// DeleteFileW removes a symbolic link itself, and no directory: a junction stays as it is.
void PrivateDirectory::remove(const std::string& name) const {
    if (fd_ != kNoStateHandle) ::DeleteFileW((path_ / name).c_str());
}

// A directory cannot be locked itself on Windows: a lock file in it stands for it, locked
// while this object lives.
std::optional<std::string> PrivateDirectory::lock() const {
    constexpr const char* kLockName = ".lock";
    if (fd_ == kNoStateHandle) return reason(kLockName, ERROR_INVALID_HANDLE);
    if (lockFile_ != kNoStateHandle) return std::nullopt;
    FileHandle file;
    BY_HANDLE_FILE_INFORMATION info{};
    DWORD error = OpenRegularStateFile(path_ / kLockName, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS,
                                       file, info);
    if (error == 0) {
        if (std::string problem = WriteProblem(file.handle); !problem.empty()) {
            return PathText(path_ / kLockName) + ": " + problem;
        }
        error = LockFileWithin(file.handle, true);
    }
    if (error != 0) return PathText(path_) + ": " + StateErrorText(error);
    lockFile_ = file.release();
    return std::nullopt;
}

std::optional<std::string> PrivateDirectory::readLinesFromEnd(
    const std::string& name, std::size_t longestLine,
    const std::function<bool(std::optional<std::string_view>)>& line) const {
    if (fd_ == kNoStateHandle) return reason(name, ERROR_INVALID_HANDLE);
    FileHandle file;
    BY_HANDLE_FILE_INFORMATION info{};
    DWORD error = OpenRegularStateFile(path_ / name, GENERIC_READ, OPEN_EXISTING, file, info);
    if (error == ERROR_FILE_NOT_FOUND) return std::nullopt;
    // A shared lock: no line that a writer is appending is read half-written.
    if (error == 0) error = LockFileWithin(file.handle, false);
    if (error == 0 && !::GetFileInformationByHandle(file.handle, &info)) error = ::GetLastError();
    if (error == 0) {
        error = static_cast<DWORD>(LinesFromEnd(
            FileSizeOf(info), longestLine,
            [&file](std::uint64_t offset, char* into, std::size_t count) {
                return static_cast<int>(ReadAllAt(file.handle, offset, into, count));
            },
            line));
    }
    if (error != 0) return reason(name, static_cast<int>(error));
    return std::nullopt;
}

}  // namespace vantrel::platform
