#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

struct evp_pkey_st;

namespace Korvane::Publish {

// Why a signing key cannot be used; the text names the file, never its content.
class SigningKeyRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Signs releases with a maker's Ed25519 private key, so that an updater built with the matching
// public key runs only files that this maker published.
class ReleaseSigner {
public:
    // Reads an unencrypted Ed25519 private key in PEM; throws SigningKeyRefused.
    static ReleaseSigner FromFile(const std::filesystem::path& keyFile);

    // The Ed25519 signature of `text` in base64 with padding, as the engine reads it.
    std::string Sign(const std::string& text) const;

private:
    struct KeyFree {
        void operator()(evp_pkey_st* key) const;
    };

    explicit ReleaseSigner(std::unique_ptr<evp_pkey_st, KeyFree> key);

    std::unique_ptr<evp_pkey_st, KeyFree> key_;
};

}  // namespace Korvane::Publish
