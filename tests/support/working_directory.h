#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temporary_directory.h"

namespace vantrel::test {

// A fresh directory that is the working directory for the life of the object, with helpers
// that write image files into it.
class WorkingDirectory {
public:
    WorkingDirectory() : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(directory_.path());
    }
    ~WorkingDirectory() { std::filesystem::current_path(previous_); }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

    const std::filesystem::path& path() const { return directory_.path(); }

    // Deterministic content that differs from file to file and from byte to byte.
    static std::vector<std::uint8_t> Content(std::size_t size, std::uint8_t seed = 1) {
        std::vector<std::uint8_t> bytes(size);
        std::uint32_t state = 2463534242u ^ seed;
        for (auto& byte : bytes) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            byte = static_cast<std::uint8_t>(state);
        }
        return bytes;
    }

    // Writes a file (relative to the working directory, `/` between parts) and returns its bytes.
    std::vector<std::uint8_t> write(const std::string& relativePath, std::size_t size,
                                    std::uint8_t seed = 1) {
        auto bytes = Content(size, seed);
        auto file = path() / relativePath;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return bytes;
    }

private:
    std::filesystem::path previous_;
    TemporaryDirectory directory_{"vantrel-work"};
};

}  // namespace vantrel::test
