#pragma once

#include <cstddef>
#include <memory>
#include <string>

struct evp_md_ctx_st;

namespace Korvane::UpdateManager {

// An MD5 computed piece by piece. OpenSSL's EVP MD5 rather than Poco's MD5Engine: the same
// digest, about half again as fast.
class Md5Digest {
public:
    Md5Digest();
    ~Md5Digest();
    Md5Digest(const Md5Digest&) = delete;
    Md5Digest& operator=(const Md5Digest&) = delete;

    // false once the library has failed; the digest is then of no use.
    bool Update(const void* data, std::size_t size);
    // The digest of everything added, as 32 lower-case hex digits; "" after a failure.
    std::string Finish();

private:
    struct ContextDeleter {
        void operator()(evp_md_ctx_st* context) const;
    };
    std::unique_ptr<evp_md_ctx_st, ContextDeleter> context_;
    bool good_ = false;
};

}  // namespace Korvane::UpdateManager
