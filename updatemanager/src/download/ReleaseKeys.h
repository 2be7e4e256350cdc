#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct evp_pkey_st;

namespace Korvane::UpdateManager {

// The text a release signs for each of its files (installer, zip or component).
std::string SignedReleaseText(const std::string& sku, const std::string& version, std::int64_t size,
                              const std::string& sha256);

// The Ed25519 public keys a maker built into the updater. With none, signatures are not
// checked; with any, every file must carry a signature by one of them (two keys let a maker
// move to a new key while releases signed with the old one are still about).
class ReleaseKeys {
public:
    ReleaseKeys() = default;
    // Each text holds one public key in PEM. A key that cannot be read still makes signatures
    // required: a broken build must refuse everything rather than check nothing.
    explicit ReleaseKeys(const std::vector<std::string>& publicKeysPem);

    bool required() const { return required_; }
    // True when signature, in base64, is an Ed25519 signature of text by one of the keys.
    bool Verify(const std::string& text, const std::string& signature) const;

private:
    bool required_ = false;
    std::vector<std::shared_ptr<evp_pkey_st>> keys_;
};

}  // namespace Korvane::UpdateManager
