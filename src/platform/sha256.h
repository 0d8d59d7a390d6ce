#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace vantrel::platform {

// SHA-256 of bytes fed in pieces.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::span<const std::uint8_t> bytes);
    // The digest as 64 lower-case hex digits; the hash takes nothing more afterwards.
    std::string hexDigest();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

}  // namespace vantrel::platform
