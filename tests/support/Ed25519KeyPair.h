#pragma once

#include <memory>
#include <string>

struct evp_pkey_st;

namespace Korvane::Test {

// A fresh Ed25519 key pair made by OpenSSL, for signing releases in tests.
class Ed25519KeyPair {
public:
    Ed25519KeyPair();

    std::string privatePem() const;
    std::string publicPem() const;
    // The signature of text in base64, as a release carries it.
    std::string Sign(const std::string& text) const;

private:
    std::shared_ptr<evp_pkey_st> key_;
};

}  // namespace Korvane::Test
