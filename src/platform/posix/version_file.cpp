/*
 * Finds the version section of an ELF file and hands out its bytes. A caller asks
 * GetModuleFileName for the path, GetFileVersionInfoSize for the size, and then passes
 * GetFileVersionInfo a block of exactly that size. Both of the latter open the file anew and go
 * through FindVersionSection, which checks the identification bytes and picks the 32-bit or 64-bit
 * reading of the headers. The one state kept between calls is the path override that tests set.
 */
#include "platform/version_file.h"

#include <elf.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>
#include <string_view>
#include <vector>

namespace vantrel::platform {
namespace {

constexpr std::string_view kSectionName = ".vantrel_version";
constexpr const char* kRunningFile = "/proc/self/exe";

std::optional<std::string> moduleFileOverride;

struct Section {
    std::uint64_t offset;
    std::uint64_t size;
};

bool ReadFileAt(std::ifstream& file, std::uint64_t offset, void* into, std::size_t size) {
    // An earlier read that ran past the end leaves the fail flag set, and the seek would then do
    // nothing.
    file.clear();
    file.seekg(static_cast<std::streamoff>(offset));
    file.read(static_cast<char*>(into), static_cast<std::streamsize>(size));
    return file.gcount() == static_cast<std::streamsize>(size);
}

// Headers are read straight into structs with no byte swapping, so only files in the native order
// can be understood.
constexpr unsigned char kNativeData =
    std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;

// The version section of an ELF file of this machine's byte order, 32 or 64 bits. Every
// offset and size is checked against the file's length before it is used.
template <class Ehdr, class Shdr>
std::optional<Section> FindSection(std::ifstream& file, std::uint64_t fileSize) {
    Ehdr header;
    if (!ReadFileAt(file, 0, &header, sizeof header)) return std::nullopt;
    // The table is read as an array of Shdr, so the entry size in the file must match the struct.
    if (header.e_shoff == 0 || header.e_shentsize != sizeof(Shdr)) return std::nullopt;
    std::uint64_t count = header.e_shnum;
    std::uint64_t namesIndex = header.e_shstrndx;
    if (count == 0 || namesIndex == SHN_XINDEX) {
        // Many sections: the real count and index stand in section header 0.
        Shdr first;
        if (!ReadFileAt(file, header.e_shoff, &first, sizeof first)) return std::nullopt;
        if (count == 0) count = first.sh_size;
        if (namesIndex == SHN_XINDEX) namesIndex = first.sh_link;
    }
    // Dividing the space left avoids an overflow in count times size, and testing e_shoff first
    // keeps the subtraction from wrapping. With a file of 1000 bytes, a table at 360 and 64-byte
    // entries, 640 / 64 allows 10 sections and a count of 11 is refused. This also bounds the
    // allocation below.
    if (header.e_shoff > fileSize || count > (fileSize - header.e_shoff) / sizeof(Shdr) ||
        namesIndex >= count) {
        return std::nullopt;
    }
    std::vector<Shdr> sections(static_cast<std::size_t>(count));
    if (!ReadFileAt(file, header.e_shoff, sections.data(), sections.size() * sizeof(Shdr))) {
        return std::nullopt;
    }
    // A NOBITS section takes no bytes in the file, so its offset and size say nothing about what
    // can be read.
    auto inFile = [fileSize](const Shdr& s) {
        return s.sh_type != SHT_NOBITS && s.sh_offset <= fileSize &&
               s.sh_size <= fileSize - s.sh_offset;
    };
    const Shdr& namesSection = sections[static_cast<std::size_t>(namesIndex)];
    if (!inFile(namesSection)) return std::nullopt;
    std::vector<char> names(static_cast<std::size_t>(namesSection.sh_size));
    if (!ReadFileAt(file, namesSection.sh_offset, names.data(), names.size())) return std::nullopt;
    for (const Shdr& section : sections) {
        if (section.sh_name >= names.size()) continue;
        const char* name = names.data() + section.sh_name;
        const std::size_t room = names.size() - section.sh_name;
        // Without a terminator before the end of the table, strnlen returns the whole room;
        // building the string_view would then read beyond the buffer.
        if (strnlen(name, room) == room || std::string_view(name) != kSectionName) continue;
        if (!inFile(section)) return std::nullopt;
        return Section{section.sh_offset, section.sh_size};
    }
    return std::nullopt;
}

std::optional<Section> FindVersionSection(std::ifstream& file) {
    file.seekg(0, std::ios::end);
    const std::streamoff end = file.tellg();
    // A failed tellg gives -1, which this test turns away as well.
    if (end < EI_NIDENT) return std::nullopt;
    unsigned char ident[EI_NIDENT];
    if (!ReadFileAt(file, 0, ident, sizeof ident)) return std::nullopt;
    if (std::memcmp(ident, ELFMAG, SELFMAG) != 0 || ident[EI_DATA] != kNativeData) {
        return std::nullopt;
    }
    const auto fileSize = static_cast<std::uint64_t>(end);
    if (ident[EI_CLASS] == ELFCLASS64) return FindSection<Elf64_Ehdr, Elf64_Shdr>(file, fileSize);
    if (ident[EI_CLASS] == ELFCLASS32) return FindSection<Elf32_Ehdr, Elf32_Shdr>(file, fileSize);
    return std::nullopt;
}

}  // namespace

bool GetModuleFileName(std::string& path) {
    // The override wins even when it is empty; the call then reports failure, as it does when the
    // link to the running file is missing.
    if (moduleFileOverride) {
        path = *moduleFileOverride;
        return !path.empty();
    }
    if (::access(kRunningFile, F_OK) != 0) return false;
    path = kRunningFile;
    return true;
}

std::uint32_t GetFileVersionInfoSize(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return 0;
    auto section = FindVersionSection(file);
    // Zero stands for each failure, and also for a section too large for the 32-bit result.
    if (!section || section->size > UINT32_MAX) return 0;
    return static_cast<std::uint32_t>(section->size);
}

bool GetFileVersionInfo(const std::string& path, std::span<std::uint8_t> block) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    auto section = FindVersionSection(file);
    // The file may have changed since its size was asked for.
    if (!section || section->size != block.size()) return false;
    // Read into a buffer of its own first, so that a short read leaves the caller's block
    // untouched.
    std::vector<std::uint8_t> data(block.size());
    if (!ReadFileAt(file, section->offset, data.data(), data.size())) return false;
    std::copy(data.begin(), data.end(), block.begin());
    return true;
}

void SetModuleFileNameForTesting(std::optional<std::string> path) {
    moduleFileOverride = std::move(path);
}

}  // namespace vantrel::platform
