#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vantrel::test {

// A fresh directory that is the working directory for the life of the object, with helpers
// that write image files into it.
class WorkingDirectory {
public:
    WorkingDirectory() : previous_(std::filesystem::current_path()) {
        path_ = std::filesystem::temp_directory_path() /
                ("vantrel-work-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
        // Left over from an earlier process with the same id, it would not be fresh.
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
        std::filesystem::current_path(path_);
    }
    ~WorkingDirectory() {
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(path_);
    }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }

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
    std::vector<std::uint8_t> write(const std::string& relativePath, std::size_t size, std::uint8_t seed = 1) {
        auto bytes = Content(size, seed);
        auto file = path_ / relativePath;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return bytes;
    }

private:
    static inline int counter_ = 0;
    std::filesystem::path previous_;
    std::filesystem::path path_;
};

}  // namespace vantrel::test
