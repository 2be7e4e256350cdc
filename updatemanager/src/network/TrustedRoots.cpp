/*
 * Adds the root certificates of an in-memory PEM bundle to an SSL context's trust store and
 * accepts the bundle only if every block in it became a root. Certificates are read one after
 * another until the reader stops. The last OpenSSL error then tells a clean end of data from a
 * damaged block, and a count of "-----BEGIN " markers catches any block that did not read as a
 * certificate, such as a key. Every failure throws std::runtime_error naming the 1-based position
 * of the failing certificate.
 */
#include "updatemanager/src/network/TrustedRoots.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace Poco::Korvane {

namespace {

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
};

std::size_t countPemBlocks(std::string_view pem) {
    std::size_t count = 0;
    for (auto at = pem.find("-----BEGIN "); at != std::string_view::npos;
         at = pem.find("-----BEGIN ", at + 1)) {
        ++count;
    }
    return count;
}

}  // namespace

std::size_t addTrustedRoots(SSL_CTX* context, std::string_view pem) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) {
        throw std::runtime_error("Cannot read the built-in root certificates");
    }
    X509_STORE* store = SSL_CTX_get_cert_store(context);
    std::size_t added = 0;
    for (;;) {
        std::unique_ptr<X509, X509Free> certificate(
            PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
        if (!certificate) {
            break;
        }
        if (X509_STORE_add_cert(store, certificate.get()) != 1) {
            // Empties OpenSSL's error queue so the failure does not linger for later TLS calls.
            ERR_clear_error();
            throw std::runtime_error("Cannot add built-in root certificate " +
                                     std::to_string(added + 1));
        }
        ++added;
    }
    // The reader stops at the end of the data and at a damaged block alike, and skips text
    // between blocks (bundles carry comments there); every block must have become a root.
    const unsigned long error = ERR_peek_last_error();
    ERR_clear_error();
    const bool endOfData = error == 0 || (ERR_GET_LIB(error) == ERR_LIB_PEM &&
                                          ERR_GET_REASON(error) == PEM_R_NO_START_LINE);
    if (!endOfData || added != countPemBlocks(pem)) {
        throw std::runtime_error("Built-in root certificate " + std::to_string(added + 1) +
                                 " cannot be read");
    }
    return added;
}

}  // namespace Poco::Korvane
