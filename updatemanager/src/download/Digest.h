#pragma once

#include <cstddef>
#include <memory>
#include <string>

struct evp_md_ctx_st;

namespace Korvane::UpdateManager {

enum class DigestAlgorithm { Md5, Sha256 };

// A digest computed piece by piece. OpenSSL's EVP rather than Poco's engines: the same digests,
// MD5 about half again as fast, SHA-256 with the processor's SHA instructions.
class Digest {
public:
    explicit Digest(DigestAlgorithm algorithm);
    ~Digest();
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    // false once the library has failed; the digest is then of no use.
    bool Update(const void* data, std::size_t size);
    // The digest of everything added, in lower-case hex; "" after a failure.
    std::string Finish();

private:
    struct ContextDeleter {
        void operator()(evp_md_ctx_st* context) const;
    };
    std::unique_ptr<evp_md_ctx_st, ContextDeleter> context_;
    bool good_ = false;
};

}  // namespace Korvane::UpdateManager
