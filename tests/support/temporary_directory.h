#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

namespace vantrel::test {

// A fresh directory of this process's own below the system's temporary directory, removed
// with everything in it when the object goes.
class TemporaryDirectory {
public:
    explicit TemporaryDirectory(std::string_view prefix = "vantrel-test") {
        // A name that no one has taken: creating it fails on one that exists.
        std::random_device random;
        const auto parent = std::filesystem::temp_directory_path();
        do {
            path_ = parent / (std::string(prefix) + "-" + std::to_string(random()));
        } while (!std::filesystem::create_directory(path_));
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
    }
    ~TemporaryDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace vantrel::test
