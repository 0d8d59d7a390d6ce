#pragma once

#include <windows.h>

#include <cstddef>
#include <utility>

namespace vantrel::platform {

// An open file handle, closed with the object.
struct FileHandle {
    explicit FileHandle(HANDLE value = INVALID_HANDLE_VALUE) : handle(value) {}
    ~FileHandle() {
        if (handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    // Hands the handle over as the 32-bit value that Win32 defines for every handle
    // (HandleToLong), which the headers' int members keep; -1 for none.
    int release() { return ::HandleToLong(std::exchange(handle, INVALID_HANDLE_VALUE)); }

    HANDLE handle;
};

// The most that one ReadFile or WriteFile is asked for: a DWORD counts it.
constexpr std::size_t kLargestFileTransfer = std::size_t{1} << 30;

// The handle that a value from FileHandle::release() stands for.
inline HANDLE KeptHandle(int value) { return ::LongToHandle(value); }

}  // namespace vantrel::platform
