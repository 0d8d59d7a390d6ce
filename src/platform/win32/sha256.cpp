#include "platform/sha256.h"

// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>

#include "platform/win32/system_library.h"

namespace vantrel::platform {
namespace {

constexpr std::size_t kDigestBytes = 32;

// BCrypt's functions of a hash, from System32; `found` only when every one of them is there.
struct HashFunctions {
    decltype(&BCryptOpenAlgorithmProvider) openAlgorithmProvider = nullptr;
    decltype(&BCryptCloseAlgorithmProvider) closeAlgorithmProvider = nullptr;
    decltype(&BCryptCreateHash) createHash = nullptr;
    decltype(&BCryptHashData) hashData = nullptr;
    decltype(&BCryptFinishHash) finishHash = nullptr;
    decltype(&BCryptDestroyHash) destroyHash = nullptr;
    bool found = false;

    HashFunctions() {
        const SystemLibrary bcrypt(L"bcrypt.dll");
        found = bcrypt.Find(openAlgorithmProvider, "BCryptOpenAlgorithmProvider") &&
                bcrypt.Find(closeAlgorithmProvider, "BCryptCloseAlgorithmProvider") &&
                bcrypt.Find(createHash, "BCryptCreateHash") &&
                bcrypt.Find(hashData, "BCryptHashData") &&
                bcrypt.Find(finishHash, "BCryptFinishHash") &&
                bcrypt.Find(destroyHash, "BCryptDestroyHash");
    }
};

const HashFunctions& BCrypt() {
    static const HashFunctions functions;
    return functions;
}

}  // namespace

// The system's SHA-256 provider and one hash object of it. When the system gives none, the
// bytes go nowhere and the digest is empty, as with the POSIX library.
struct Sha256::Context {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;

    Context() {
        if (BCrypt().found && BCRYPT_SUCCESS(BCrypt().openAlgorithmProvider(
                                  &algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
            BCrypt().createHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0);
        }
    }
    ~Context() {
        if (hash != nullptr) BCrypt().destroyHash(hash);
        if (algorithm != nullptr) BCrypt().closeAlgorithmProvider(algorithm, 0);
    }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {}

Sha256::~Sha256() = default;

void Sha256::update(std::span<const std::uint8_t> bytes) {
    // BCryptHashData takes a 32-bit length: a larger span goes in pieces.
    constexpr std::size_t kMaxPiece = std::numeric_limits<ULONG>::max();
    while (context_->hash != nullptr && !bytes.empty()) {
        const std::size_t piece = std::min(bytes.size(), kMaxPiece);
        BCrypt().hashData(context_->hash, const_cast<PUCHAR>(bytes.data()),
                          static_cast<ULONG>(piece), 0);
        bytes = bytes.subspan(piece);
    }
}

std::string Sha256::hexDigest() {
    std::array<UCHAR, kDigestBytes> digest{};
    if (context_->hash == nullptr ||
        !BCRYPT_SUCCESS(BCrypt().finishHash(context_->hash, digest.data(),
                                            static_cast<ULONG>(digest.size()), 0))) {
        return {};
    }
    std::string text;
    for (UCHAR byte : digest) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    return text;
}

}  // namespace vantrel::platform
