#include "tests/support/Ed25519KeyPair.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <Poco/Base64Encoder.h>

#include <sstream>
#include <stdexcept>
#include <vector>

namespace Korvane::Test {

namespace {

template <typename Write>
std::string pemOf(Write write) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    if (!bio || write(bio.get()) != 1) {
        throw std::runtime_error("cannot write a key as PEM");
    }
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

}  // namespace

Ed25519KeyPair::Ed25519KeyPair()
    : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), &EVP_PKEY_free) {
    if (!key_) {
        throw std::runtime_error("cannot make an Ed25519 key");
    }
}

Ed25519KeyPair::Ed25519KeyPair(const std::array<unsigned char, 32>& privateKey)
    : key_(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, privateKey.data(),
                                        privateKey.size()),
           &EVP_PKEY_free) {
    if (!key_) {
        throw std::runtime_error("cannot make an Ed25519 key");
    }
}

std::string Ed25519KeyPair::privatePem() const {
    return pemOf([this](BIO* bio) {
        return PEM_write_bio_PrivateKey(bio, key_.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
}

std::string Ed25519KeyPair::publicPem() const {
    return pemOf([this](BIO* bio) { return PEM_write_bio_PUBKEY(bio, key_.get()); });
}

std::string Ed25519KeyPair::Sign(const std::string& text) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
    std::vector<unsigned char> signature(64);
    std::size_t size = signature.size();
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(context.get(), signature.data(), &size,
                       reinterpret_cast<const unsigned char*>(text.data()), text.size()) != 1) {
        throw std::runtime_error("cannot sign with an Ed25519 key");
    }
    std::ostringstream out;
    Poco::Base64Encoder encoder(out);
    encoder.rdbuf()->setLineLength(0);
    encoder.write(reinterpret_cast<const char*>(signature.data()),
                  static_cast<std::streamsize>(size));
    encoder.close();
    return out.str();
}

}  // namespace Korvane::Test
