#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

// The version block of a program file: the ELF section .vantrel_version, read back from the
// file itself.
namespace vantrel::platform {

// A path to the program's own file: /proc/self/exe itself, which opens the file that runs even
// once its name has been given to a newer file or removed, where the path it resolves to would
// name the other file or none. False when the system shows no such file.
bool GetModuleFileName(std::string& path);

// Size in bytes of the version block of the file at `path`; 0 when the file cannot be read,
// is not an ELF file of this machine or holds no version block.
std::uint32_t GetFileVersionInfoSize(const std::string& path);

// Reads the version block of the file at `path` into `block`, whose size must be the block's
// size; false (and `block` untouched) when the file or its block cannot be read whole.
bool GetFileVersionInfo(const std::string& path, std::span<std::uint8_t> block);

// For tests: the file that GetModuleFileName reports in place of the program's own; an
// empty path makes it fail; nothing restores the program's own file.
void SetModuleFileNameForTesting(std::optional<std::string> path);

}  // namespace vantrel::platform
