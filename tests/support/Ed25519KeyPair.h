#pragma once

#include <memory>
#include <string>

struct evp_pkey_st;

namespace Korvane::Test {

// A fresh Ed25519 key pair, made by OpenSSL, as a maker signs releases with.
class Ed25519KeyPair {
public:
    Ed25519KeyPair();

    std::string privatePem() const;  // PKCS#8, unencrypted, as `openssl genpkey` writes it
    std::string publicPem() const;   // SubjectPublicKeyInfo, as `openssl pkey -pubout` writes it
    // The signature of `text` in base64 with padding, as a release carries it.
    std::string sign(const std::string& text) const;

private:
    struct KeyFree {
        void operator()(evp_pkey_st* key) const;
    };

    std::unique_ptr<evp_pkey_st, KeyFree> key_;
};

}  // namespace Korvane::Test
