/*
 * Builds small ELF files in memory and writes them to disk. ElfImage works out every offset first,
 * then copies header, version block, section names and section headers into an image sized once.
 * The result is marked as a little-endian x86-64 executable but has no program headers, so it
 * serves for reading sections, not for running.
 */
#pragma once

#include <elf.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::test {

// A minimal 64-bit ELF file of this machine: a header, the section-name table and, when
// given, a section .vantrel_version holding `block`.
inline std::vector<std::uint8_t> ElfImage(const std::optional<std::vector<std::uint8_t>>& block) {
    // The length is given because the text holds null characters: 1 + 9 + 1 + 16 + 1 = 28. The
    // names start at 1 and 11, the sh_name values below.
    const std::string names = std::string("\0.shstrtab\0.vantrel_version\0", 28);
    const std::size_t dataAt = sizeof(Elf64_Ehdr);
    const std::size_t blockSize = block ? block->size() : 0;
    const std::size_t namesAt = dataAt + blockSize;
    // Rounds up to a multiple of 8 for the section headers: without a block, 64 + 28 = 92 becomes
    // 96.
    const std::size_t headersAt = (namesAt + names.size() + 7) & ~std::size_t{7};
    const std::size_t count = block ? 3 : 2;
    std::vector<std::uint8_t> image(headersAt + count * sizeof(Elf64_Shdr));

    Elf64_Ehdr header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS64;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_EXEC;
    header.e_machine = EM_X86_64;
    header.e_version = EV_CURRENT;
    header.e_ehsize = sizeof(Elf64_Ehdr);
    header.e_shoff = headersAt;
    header.e_shentsize = sizeof(Elf64_Shdr);
    header.e_shnum = static_cast<Elf64_Half>(count);
    header.e_shstrndx = 1;
    std::memcpy(image.data(), &header, sizeof header);
    if (blockSize > 0) std::memcpy(image.data() + dataAt, block->data(), blockSize);
    std::memcpy(image.data() + namesAt, names.data(), names.size());

    // Entry 0 stays all zero, as ELF requires of the first section header.
    std::vector<Elf64_Shdr> sections(count);
    sections[1].sh_name = 1;
    sections[1].sh_type = SHT_STRTAB;
    sections[1].sh_offset = namesAt;
    sections[1].sh_size = names.size();
    if (block) {
        sections[2].sh_name = 11;
        sections[2].sh_type = SHT_PROGBITS;
        sections[2].sh_flags = SHF_ALLOC;
        sections[2].sh_offset = dataAt;
        sections[2].sh_size = blockSize;
    }
    std::memcpy(image.data() + headersAt, sections.data(), count * sizeof(Elf64_Shdr));
    return image;
}

inline void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    // The temporary stream ends with this statement, which flushes and closes the file before the
    // function returns.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace vantrel::test
