// SHA-256 as the system's library gives it (OpenSSL on Linux, BCrypt on Windows): the same
// table of known digests for both.
#include "platform/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>

namespace vantrel::platform {
namespace {

struct Vector {
    const char* name;
    std::string text;
    std::size_t piece;  // the size of the pieces it is fed in
    const char* digest;
};

// The published test vectors of the standard, each fed in pieces: the hash runs over the
// pieces as over the whole, whatever their size (one byte, the load's 1000-byte block, an
// uneven split).
const Vector kVectors[] = {
    {"Empty", "", 1, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"Abc", "abc", 1, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"TwoBlocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 7,
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"MillionAs", std::string(1'000'000, 'a'), 1000,
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

class Sha256Vectors : public ::testing::TestWithParam<Vector> {};

TEST_P(Sha256Vectors, DigestIsTheKnownOne) {
    const Vector& vector = GetParam();
    const std::span<const std::uint8_t> bytes(
        reinterpret_cast<const std::uint8_t*>(vector.text.data()), vector.text.size());
    Sha256 hash;
    for (std::size_t at = 0; at < bytes.size(); at += vector.piece) {
        hash.update(bytes.subspan(at, std::min(vector.piece, bytes.size() - at)));
    }
    EXPECT_EQ(hash.hexDigest(), vector.digest);
}

INSTANTIATE_TEST_SUITE_P(Standard, Sha256Vectors, ::testing::ValuesIn(kVectors),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantrel::platform
