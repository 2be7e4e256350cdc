#pragma once

#include <array>
#include <memory>
#include <string>

struct evp_pkey_st;

namespace Korvane::Test {

// An Ed25519 key pair made by OpenSSL, for signing releases in tests.
class Ed25519KeyPair {
public:
    // A fresh pair.
    Ed25519KeyPair();
    // The pair of a fixed 32-byte private key: the same in every run.
    explicit Ed25519KeyPair(const std::array<unsigned char, 32>& privateKey);

    std::string privatePem() const;
    std::string publicPem() const;
    // The signature of text in base64, as a release carries it.
    std::string Sign(const std::string& text) const;

private:
    std::shared_ptr<evp_pkey_st> key_;
};

}  // namespace Korvane::Test
