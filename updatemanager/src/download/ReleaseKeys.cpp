/*
 * Turns built-in PEM texts into Ed25519 public keys and checks base64 release signatures against
 * them. The constructor keeps only the texts that readPublicKey accepts, but it sets required_
 * from how many texts were given, so an unreadable key still demands signatures that none can then
 * pass. Verify first decodes the signature strictly to 64 bytes, then tries each kept key in a
 * one-shot verify and stops at the first match. SignedReleaseText builds the exact bytes a
 * signature covers.
 */
#include "updatemanager/src/download/ReleaseKeys.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <Poco/Base64Decoder.h>
#include <Poco/Exception.h>

#include <iterator>
#include <optional>
#include <sstream>

#include "common/CLog.h"

namespace Korvane::UpdateManager {

namespace {

constexpr std::size_t kSignatureSize = 64;
// 64 bytes in base64: 86 digits and two "=".
constexpr std::size_t kSignatureTextSize = 88;

// Null when the buffer cannot be made, the PEM does not parse or the key is of another type;
// EVP_PKEY_free runs when the last copy in keys_ goes.
std::shared_ptr<evp_pkey_st> readPublicKey(const std::string& pem) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
    if (!bio) {
        return nullptr;
    }
    std::shared_ptr<evp_pkey_st> key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr),
                                     &EVP_PKEY_free);
    // A key of any other algorithm would parse as well, so the type is checked here.
    if (key && EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) {
        return nullptr;
    }
    return key;
}

bool isBase64Digit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

// Only the one canonical form: Poco's decoder would also take line breaks and spaces.
std::optional<std::string> decodeSignature(const std::string& text) {
    if (text.size() != kSignatureTextSize || text.compare(86, 2, "==") != 0) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < 86; ++i) {
        if (!isBase64Digit(text[i])) {
            return std::nullopt;
        }
    }
    try {
        std::istringstream in(text);
        Poco::Base64Decoder decoder(in);
        std::string bytes{std::istreambuf_iterator<char>(decoder),
                          std::istreambuf_iterator<char>()};
        // Any byte count other than 64 that the decoder yields is refused.
        return bytes.size() == kSignatureSize ? std::optional(bytes) : std::nullopt;
    } catch (const Poco::Exception&) {
        return std::nullopt;
    }
}

// Ed25519 takes no separate digest, so Init gets no digest type and one EVP_DigestVerify covers
// the whole text; a failed context allocation counts as not verified.
bool verifiedBy(evp_pkey_st* key, const std::string& text, const std::string& signature) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
    return context && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key) == 1 &&
           EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            signature.size(), reinterpret_cast<const unsigned char*>(text.data()),
                            text.size()) == 1;
}

}  // namespace

std::string SignedReleaseText(const std::string& sku, const std::string& version, std::int64_t size,
                              const std::string& sha256) {
    // For example "pro", "2.1", 1048576 and "ab12" give "pro\n2.1\n1048576\nab12\n"; the last
    // field ends in a newline too, and a signer must produce these bytes exactly.
    return sku + "\n" + version + "\n" + std::to_string(size) + "\n" + sha256 + "\n";
}

ReleaseKeys::ReleaseKeys(const std::vector<std::string>& publicKeysPem)
    : required_(!publicKeysPem.empty()) {
    for (const std::string& pem : publicKeysPem) {
        if (auto key = readPublicKey(pem)) {
            keys_.push_back(std::move(key));
        } else {
            KLOG(CLog::Error, "download",
                 "A release key built into this program is no Ed25519 public key in PEM: "
                 "no release can be verified");
        }
    }
}

// A malformed signature fails before any key is tried; with no key read, the loop finds nothing
// and the answer is false.
bool ReleaseKeys::Verify(const std::string& text, const std::string& signature) const {
    const std::optional<std::string> bytes = decodeSignature(signature);
    if (!bytes) {
        return false;
    }
    for (const auto& key : keys_) {
        if (verifiedBy(key.get(), text, *bytes)) {
            return true;
        }
    }
    return false;
}

}  // namespace Korvane::UpdateManager
