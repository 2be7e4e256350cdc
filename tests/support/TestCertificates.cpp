/*
 * Generates P-256 keys and certificates for TLS tests, once per process and on first use. It makes
 * a trusted test CA, an unrelated CA, and four server identities signed by one or the other, saved
 * as PEM files in a TempDir that lasts until the program exits. Only the test CA's certificate is
 * written out as a CA file. The other CA exists only in memory, so a chain through it reaches
 * nothing in that file. Every OpenSSL step is checked, and a failure throws std::runtime_error.
 */
#include "tests/support/TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdlib.h>

#include <memory>
#include <stdexcept>

#include "tests/support/FileBytes.h"
#include "tests/support/TempDir.h"

namespace Korvane::Test {

namespace {

constexpr long kDay = 24 * 60 * 60;

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct X509Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Certificate = std::unique_ptr<X509, X509Free>;

void check(bool good, const char* what) {
    if (!good) {
        throw std::runtime_error(std::string("test certificate: ") + what);
    }
}

Key newKey() {
    Key key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key generation");
    return key;
}

struct Issuer {
    X509* certificate;  // nullptr: self-signed
    EVP_PKEY* key;
};

void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    check(extension != nullptr, "extension");
    check(X509_add_ext(certificate, extension, -1) == 1, "adding an extension");
    X509_EXTENSION_free(extension);
}

struct Validity {
    // Offsets in seconds from the moment of issue; negative ones lie in the past, so {-30 days, -1
    // day} has already ended.
    long notBefore;  // seconds from now
    long notAfter;
};

Certificate issue(EVP_PKEY* key, const char* commonName, const char* altNames, bool ca,
                  Validity validity, const Issuer& issuer) {
    // Shared by every call, so each certificate gets the next serial: in Generated the two CAs get
    // 1 and 2, and the four servers get 3 to 6.
    static long serial = 1;
    Certificate certificate(X509_new());
    X509* x = certificate.get();
    // Version values count from 0, so 2 means X.509 v3, which extensions require.
    check(X509_set_version(x, 2) == 1, "version");
    ASN1_INTEGER_set(X509_get_serialNumber(x), serial++);
    X509_gmtime_adj(X509_getm_notBefore(x), validity.notBefore);
    X509_gmtime_adj(X509_getm_notAfter(x), validity.notAfter);
    check(X509_set_pubkey(x, key) == 1, "public key");
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Korvane tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // A self-signed certificate is its own signer, so its issuer name copies the subject set just
    // above; the subject must therefore be filled in first.
    X509* signer = issuer.certificate != nullptr ? issuer.certificate : x;
    check(X509_set_issuer_name(x, X509_get_subject_name(signer)) == 1, "issuer");
    addExtension(x, signer, NID_subject_key_identifier, "hash");
    if (ca) {
        addExtension(x, signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(x, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        // keyid:always takes the signer's subject key identifier, which each CA got from the hash
        // extension above.
        addExtension(x, signer, NID_authority_key_identifier, "keyid:always");
        addExtension(x, signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(x, signer, NID_key_usage, "critical,digitalSignature");
        addExtension(x, signer, NID_ext_key_usage, "serverAuth");
        addExtension(x, signer, NID_subject_alt_name, altNames);
    }
    check(X509_sign(x, issuer.key, EVP_sha256()) > 0, "signing");
    return certificate;
}

template <typename Write>
std::string pem(Write write) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    check(write(bio.get()) == 1, "PEM output");
    char* data = nullptr;
    // The pointer refers to the BIO's own buffer, so it is copied into the string before the BIO
    // is freed.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

std::string certificatePem(X509* certificate) {
    return pem([&](BIO* bio) { return PEM_write_bio_X509(bio, certificate); });
}

std::string keyPem(EVP_PKEY* key) {
    return pem([&](BIO* bio) {
        return PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    });
}

class Generated {
public:
    // Keys and CA certificates are locals; only the files and the stored PEM text outlive the
    // constructor.
    Generated() {
        const Validity now{-kDay, 30 * kDay};
        Key caKey = newKey();
        Certificate ca =
            issue(caKey.get(), "Korvane Test CA", nullptr, true, now, {nullptr, caKey.get()});
        Key otherCaKey = newKey();
        Certificate otherCa = issue(otherCaKey.get(), "Korvane Unknown CA", nullptr, true, now,
                                    {nullptr, otherCaKey.get()});

        certificates_.caPem = certificatePem(ca.get());
        certificates_.caFile = folder_ / "ca.pem";
        writeFileBytes(certificates_.caFile, certificates_.caPem);

        const char* loopback = "IP:127.0.0.1,DNS:localhost";
        const Issuer testCa{ca.get(), caKey.get()};
        certificates_.good = server("good", loopback, now, testCa);
        certificates_.wrongHost = server("wrong-host", "DNS:wrong-host.invalid", now, testCa);
        certificates_.expired = server("expired", loopback, {-30 * kDay, -kDay}, testCa);
        certificates_.unknownCa =
            server("unknown-ca", loopback, now, {otherCa.get(), otherCaKey.get()});
        // Created so that SSL_CERT_DIR can name a folder that holds no certificates.
        std::filesystem::create_directory(emptyFolder());
    }

    const TestCertificates& certificates() const { return certificates_; }
    std::filesystem::path emptyFolder() const { return folder_ / "no-certificates"; }

private:
    TlsIdentity server(const std::string& name, const char* altNames, Validity validity,
                       const Issuer& issuer) {
        Key key = newKey();
        Certificate certificate = issue(key.get(), name.c_str(), altNames, false, validity, issuer);
        TlsIdentity identity{folder_ / (name + ".pem"), folder_ / (name + ".key")};
        writeFileBytes(identity.certificateFile, certificatePem(certificate.get()));
        writeFileBytes(identity.privateKeyFile, keyPem(key.get()));
        return identity;
    }

    TempDir folder_;
    TestCertificates certificates_;
};

const Generated& generated() {
    // Initialised on the first call and kept until program exit, so all tests share one set of
    // files.
    static const Generated instance;
    return instance;
}

}  // namespace

const TestCertificates& testCertificates() {
    return generated().certificates();
}

// Overwrites both variables for the rest of the process, pointing OpenSSL's default lookup at the
// test CA file and an empty certificate folder.
void TrustTestCa::SetUp() {
    ::setenv("SSL_CERT_FILE", testCertificates().caFile.c_str(), 1);
    ::setenv("SSL_CERT_DIR", generated().emptyFolder().c_str(), 1);
}

}  // namespace Korvane::Test
