/*
 * Computes a SHA-256 digest with OpenSSL: the constructor starts it, update() adds bytes over any
 * number of calls, and hexDigest() finishes the context, so it comes last and once.
 */
#include "platform/sha256.h"

#include <openssl/evp.h>

#include <array>
#include <cstdio>

namespace vantrel::platform {

struct Sha256::Context {
    EVP_MD_CTX* digest = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(digest); }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
    EVP_DigestInit_ex(context_->digest, EVP_sha256(), nullptr);
}

Sha256::~Sha256() = default;

void Sha256::update(std::span<const std::uint8_t> bytes) {
    EVP_DigestUpdate(context_->digest, bytes.data(), bytes.size());
}

std::string Sha256::hexDigest() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_->digest, digest.data(), &length);
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        char pair[3];
        // Two digits per byte keep leading zeros: 10 gives "0a", not "a".
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        text += pair;
    }
    return text;
}

}  // namespace vantrel::platform
