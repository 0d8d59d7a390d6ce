/*
 * Generates a tree of made-up firmware images on disk and names the subset that one kind of load
 * sends. WriteDemoTree walks the fixed tables of names and sizes and passes each file to
 * WriteImage, which fills a buffer from a generator seeded by the file's relative path, so a rerun
 * gives the same bytes. DemoAllK6MFileSet only builds paths, so the tree has to be written before
 * those files are opened. The first failure ends the writing and leaves the files already written
 * in place.
 */
#include "demo_tree.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <system_error>

namespace vantrel::sim {
namespace {

struct DemoFile {
    std::string_view name;
    std::size_t size;
};

// Odd sizes, so the last block of 1000 bytes is never full; the main images are the large
// ones, as on the instrument.
constexpr std::array<DemoFile, 4> kLoaderImages{{
    {"STAGEONE.AXF", 2'500},
    {"STAGEONE_03.AXF", 2'750},
    {"NV_PROG.AXF", 6'221},
    {"NV_PROG_03.AXF", 6'487},
}};

constexpr std::array<DemoFile, 13> kFirmwareImages{{
    {"MORVENK4.AXF", 180'017},
    {"MORVENK5.AXF", 190'233},
    {"MORVENK6.AXF", 201'451},
    {"MORVNK6M.AXF", 240'119},
    {"MRVNK6M3.AXF", 251'337},
    {"SIGPROC1.AXF", 61'203},
    {"GATEARR.AXF", 98'305},
    {"INIT.AXF", 4'097},
    {"RF.AXF", 20'011},
    {"TALLIS.AXF", 35'555},
    {"TALLISE.AXF", 37'001},
    {"RF_A1B2.AXF", 21'013},
    {"KDX00001.AXF", 12'289},
}};

// Looked up in the working directory too by the keywords ALLK4, ALLK5, ALLK6, BB and BBK6.
constexpr std::array<std::string_view, 9> kWorkingDirectoryImages{
    "MORVENK4.AXF", "MORVENK5.AXF", "MORVENK6.AXF", "SIGPROC1.AXF", "GATEARR.AXF",
    "INIT.AXF",     "RF.AXF",       "TALLIS.AXF",   "TALLISE.AXF",
};

// ELF's magic, as AXF files begin; it also keeps the first byte of an image from reading
// as the speed command 0x08.
constexpr std::array<std::uint8_t, 4> kElfMagic{0x7F, 'E', 'L', 'F'};

std::uint64_t Fnv1a(std::string_view text) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (char c : text) {
        // Without the cast, a char above 0x7F could be sign-extended and flip the upper bits of
        // the hash on platforms where char is signed.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// splitmix64: small, fast, and the same on every machine.
std::uint64_t NextRandom(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// The seed is the relative path, not the full one, so a file's content does not depend on where
// the tree is put. "Revision02/RF.AXF" and "RF.AXF" have the same size but different bytes.
bool WriteImage(const std::filesystem::path& root, const std::string& relativePath,
                std::size_t size, std::string& error) {
    std::vector<char> bytes(size);
    std::uint64_t state = Fnv1a(relativePath);
    for (std::size_t index = 0; index < size; ++index) {
        // The generator is not advanced for the four magic bytes: its first output lands at index
        // 4, and each output gives only its low 8 bits.
        bytes[index] = static_cast<char>(index < kElfMagic.size() ? kElfMagic[index]
                                                                  : NextRandom(state) & 0xFF);
    }
    const auto path = root / relativePath;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in its fail state and write then does nothing, so the open
    // needs no test of its own.
    if (!out) {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}

}  // namespace

bool WriteDemoTree(const std::filesystem::path& directory, bool large, std::string& error) {
    for (std::string_view revision : {"Revision02", "Revision03"}) {
        std::error_code ec;
        // A directory that already exists is no error here, so the tree can be written over an
        // earlier one. This call also creates `directory` itself, which the writes after this loop
        // need.
        std::filesystem::create_directories(directory / revision, ec);
        if (ec) {
            error = "cannot create " + (directory / revision).string() + ": " + ec.message();
            return false;
        }
        const std::string prefix = std::string(revision) + "/";
        for (const auto& file : kLoaderImages) {
            if (!WriteImage(directory, prefix + std::string(file.name), file.size, error)) {
                return false;
            }
        }
        for (const auto& file : kFirmwareImages) {
            std::size_t size = file.size;
            // Only this copy grows, from 251,337 to 3,150,000 bytes; the one in Revision02 keeps
            // the size from the table.
            if (large && revision == "Revision03" && file.name == "MRVNK6M3.AXF") {
                size = kLargeDemoImageBytes;
            }
            if (!WriteImage(directory, prefix + std::string(file.name), size, error)) {
                return false;
            }
        }
    }
    // The sizes come from kFirmwareImages, so each name here must also stand in that table: one
    // without a match writes nothing and sets no error.
    for (std::string_view name : kWorkingDirectoryImages) {
        for (const auto& file : kFirmwareImages) {
            if (file.name == name && !WriteImage(directory, std::string(name), file.size, error)) {
                return false;
            }
        }
    }
    return true;
}

// The loader comes first because ReadFileSet treats index 0 as the loader and cuts the last byte
// off the others. A revision other than "Revision03" gets the Revision02 file names, under the
// directory it names.
std::vector<std::filesystem::path> DemoAllK6MFileSet(const std::filesystem::path& directory,
                                                     std::string_view revision) {
    const bool revision03 = revision == "Revision03";
    const auto base = directory / revision;
    return {
        base / (revision03 ? "NV_PROG_03.AXF" : "NV_PROG.AXF"),
        base / (revision03 ? "MRVNK6M3.AXF" : "MORVNK6M.AXF"),
        base / "SIGPROC1.AXF",
        base / "GATEARR.AXF",
        base / "INIT.AXF",
        base / "RF_A1B2.AXF",
        base / "KDX00001.AXF",
    };
}

}  // namespace vantrel::sim
