/*
 * Loads an Ed25519 private key from a PEM file once and signs texts with it through OpenSSL's
 * one-shot EVP_DigestSign, returning base64. FromFile is the only public way to build a signer, so
 * every ReleaseSigner holds an Ed25519 key, which KeyFree releases when the signer is destroyed.
 */
#include "tools/publish/ReleaseSigner.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <utility>

namespace Korvane::Publish {

namespace {

// An Ed25519 signature is always 64 bytes.
constexpr std::size_t kSignatureSize = 64;

// Without a callback OpenSSL would ask for the passphrase of an encrypted key on the terminal.
int noPassphrase(char* /*buffer*/, int /*size*/, int /*writing*/, void* /*data*/) {
    // Returning 0 gives OpenSSL no passphrase, so an encrypted key fails to load.
    return 0;
}

std::string base64(const unsigned char* bytes, std::size_t size) {
    // Base64 takes 4 characters per 3 bytes, rounded up, plus room for the NUL. For 64 bytes that
    // is 4 * 22 + 1 = 89, and the returned length, 88, trims the NUL.
    std::string text(4 * ((size + 2) / 3) + 1, '\0');  // EVP_EncodeBlock ends it with a NUL
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes,
                                       static_cast<int>(size));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

}  // namespace

void ReleaseSigner::KeyFree::operator()(evp_pkey_st* key) const {
    EVP_PKEY_free(key);
}

ReleaseSigner::ReleaseSigner(std::unique_ptr<evp_pkey_st, KeyFree> key) : key_(std::move(key)) {}

ReleaseSigner ReleaseSigner::FromFile(const std::filesystem::path& keyFile) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_file(keyFile.c_str(), "r"), &BIO_free);
    if (!bio) {
        throw SigningKeyRefused("cannot read the signing key " + keyFile.string());
    }
    std::unique_ptr<evp_pkey_st, KeyFree> key(
        PEM_read_bio_PrivateKey(bio.get(), nullptr, &noPassphrase, nullptr));
    // A key of any other type is refused here, so Sign can rely on an Ed25519 key.
    if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) {
        throw SigningKeyRefused("the signing key " + keyFile.string() +
                                " is no unencrypted Ed25519 private key in PEM");
    }
    return ReleaseSigner(std::move(key));
}

std::string ReleaseSigner::Sign(const std::string& text) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
    unsigned char signature[kSignatureSize];
    std::size_t size = sizeof signature;
    // Ed25519 hashes the message itself: no digest is named.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(context.get(), signature, &size,
                       reinterpret_cast<const unsigned char*>(text.data()), text.size()) != 1) {
        throw std::runtime_error("cannot sign with the Ed25519 key");
    }
    return base64(signature, size);
}

}  // namespace Korvane::Publish
