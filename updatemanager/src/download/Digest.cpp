/*
 * Wraps an OpenSSL EVP digest context for MD5 or SHA-256 behind a sticky good_ flag. The
 * constructor initialises the context, Update feeds bytes until a library call fails, and Finish
 * produces lower-case hex once and then disables the object.
 */
#include "updatemanager/src/download/Digest.h"

#include <openssl/evp.h>

namespace Korvane::UpdateManager {

namespace {

std::string toLowerHex(const unsigned char* bytes, unsigned length) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned i = 0; i < length; ++i) {
        // Each byte becomes two digits, high nibble first: 0x3f gives "3f", so a 16-byte MD5
        // yields 32 characters.
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0f];
    }
    return text;
}

}  // namespace

void Digest::ContextDeleter::operator()(evp_md_ctx_st* context) const {
    EVP_MD_CTX_free(context);
}

Digest::Digest(DigestAlgorithm algorithm) : context_(EVP_MD_CTX_new()) {
    // Any value other than Md5 selects SHA-256.
    const EVP_MD* type = algorithm == DigestAlgorithm::Md5 ? EVP_md5() : EVP_sha256();
    // A null context leaves good_ false, so Update and Finish never pass it to the library.
    good_ = context_ && EVP_DigestInit_ex(context_.get(), type, nullptr) == 1;
}

Digest::~Digest() = default;

bool Digest::Update(const void* data, std::size_t size) {
    good_ = good_ && EVP_DigestUpdate(context_.get(), data, size) == 1;
    return good_;
}

std::string Digest::Finish() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (!good_ || EVP_DigestFinal_ex(context_.get(), digest, &length) != 1) {
        good_ = false;
        return {};
    }
    // After this, Update returns false and a second Finish returns "".
    good_ = false;  // finished: nothing more can be added
    return toLowerHex(digest, length);
}

}  // namespace Korvane::UpdateManager
