#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

// The version block of a program file, read back from the file itself: on Windows its
// VERSIONINFO resource, as the system's version calls give it (texts in UTF-16); on Linux the
// ELF section .vantrel_version (texts a byte per character). res/version_block.h reads both.
namespace vantrel::platform {

// A path to the program's own file, in UTF-8. On Linux /proc/self/exe itself, which opens the
// file that runs even once its name has been given to a newer file or removed, where the path
// it resolves to would name the other file or none. On Windows the module's file name, up to
// 260 characters. False when the system gives none.
bool GetModuleFileName(std::string& path);

// Size in bytes of the version block of the file at `path` (on Windows the size that the
// system's copy takes, which is more than the block's own length); 0 when the file cannot be
// read, is not a program of this system or holds no version block.
std::uint32_t GetFileVersionInfoSize(const std::string& path);

// Reads the version block of the file at `path` into `block`, whose size must be the one
// GetFileVersionInfoSize gives; false (and `block` untouched) when the file or its block cannot
// be read whole.
bool GetFileVersionInfo(const std::string& path, std::span<std::uint8_t> block);

// For tests: the file that GetModuleFileName reports in place of the program's own; an
// empty path makes it fail; nothing restores the program's own file.
void SetModuleFileNameForTesting(std::optional<std::string> path);

}  // namespace vantrel::platform
