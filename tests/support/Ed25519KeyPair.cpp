#include "tests/support/Ed25519KeyPair.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <functional>
#include <stdexcept>

namespace Korvane::Test {

namespace {

void check(bool good, const char* what) {
    if (!good) {
        throw std::runtime_error(std::string("Ed25519 test key: ") + what);
    }
}

std::string pem(const std::function<int(BIO*)>& write) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    check(bio && write(bio.get()) == 1, "writing PEM");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

void Ed25519KeyPair::KeyFree::operator()(evp_pkey_st* key) const {
    EVP_PKEY_free(key);
}

Ed25519KeyPair::Ed25519KeyPair() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")) {
    check(key_ != nullptr, "key generation");
}

std::string Ed25519KeyPair::privatePem() const {
    return pem([&](BIO* bio) {
        return PEM_write_bio_PrivateKey(bio, key_.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
}

std::string Ed25519KeyPair::publicPem() const {
    return pem([&](BIO* bio) { return PEM_write_bio_PUBKEY(bio, key_.get()); });
}

std::string Ed25519KeyPair::sign(const std::string& text) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
    unsigned char signature[64];
    std::size_t size = sizeof signature;
    check(context &&
              EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) == 1 &&
              EVP_DigestSign(context.get(), signature, &size,
                             reinterpret_cast<const unsigned char*>(text.data()), text.size()) == 1,
          "signing");
    unsigned char base64[89];  // 88 digits and EVP_EncodeBlock's NUL
    const int length = EVP_EncodeBlock(base64, signature, static_cast<int>(size));
    return std::string(reinterpret_cast<const char*>(base64), static_cast<std::size_t>(length));
}

}  // namespace Korvane::Test
