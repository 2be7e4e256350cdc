/*
 * Refuses each certificate that failed verification, after one error log entry that gives the
 * failure, its depth, and the certificate's names and validity dates beside the current time.
 * Certificate times are read from OpenSSL's ASN1 form and, like the current time, written in HTTP
 * date format. An unreadable time becomes a marker text instead of an exception. This matters
 * because the handler runs inside verification.
 */
#include "updatemanager/src/network/MyRejectCertificateHandler.h"

#include <openssl/asn1.h>
#include <openssl/x509.h>

#include <Poco/DateTime.h>
#include <Poco/DateTimeFormat.h>
#include <Poco/DateTimeFormatter.h>
#include <Poco/Net/VerificationErrorArgs.h>
#include <Poco/Net/X509Certificate.h>

#include <ctime>

#include "common/CLog.h"

namespace Poco::Korvane {

namespace {

// The certificate dates and the current time all go through this one format, so a log reader can
// compare them directly.
std::string httpDate(const Poco::DateTime& time) {
    return Poco::DateTimeFormatter::format(time, Poco::DateTimeFormat::HTTP_FORMAT);
}

// ASN1_TIME_to_tm reads both encodings a certificate may use (UTCTime and GeneralizedTime).
// This runs inside OpenSSL's verification callback, so an unreadable time is logged as such
// rather than thrown.
std::string httpDate(const ASN1_TIME* time) {
    std::tm parts{};
    if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) {
        return "(unreadable)";
    }
    try {
        // struct tm counts years from 1900 and months from 0, while Poco::DateTime takes the
        // calendar year and a 1-based month. A field value that Poco rejects lands in the catch.
        return httpDate(Poco::DateTime(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
                                       parts.tm_hour, parts.tm_min, parts.tm_sec));
    } catch (const Poco::Exception&) {
        return "(unreadable)";
    }
}

}  // namespace

MyRejectCertificateHandler::MyRejectCertificateHandler(bool handleErrorsOnServerSide)
    : Poco::Net::InvalidCertificateHandler(handleErrorsOnServerSide) {}

MyRejectCertificateHandler::~MyRejectCertificateHandler() = default;

void MyRejectCertificateHandler::onInvalidCertificate(const void*,
                                                      Poco::Net::VerificationErrorArgs& args) {
    const Poco::Net::X509Certificate& certificate = args.certificate();
    // The raw X509 is needed because the validity dates are read straight through OpenSSL, not
    // through Poco's certificate wrapper.
    const X509* x509 = certificate.certificate();
    KLOG(CLog::Error, kCertificateChannel,
         "Certificate refused: " << args.errorMessage()  //
                                 << kLogContinuation << "error number: " << args.errorNumber()
                                 << kLogContinuation << "depth: " << args.errorDepth()
                                 << kLogContinuation << "issuer: " << certificate.issuerName()
                                 << kLogContinuation << "subject: " << certificate.subjectName()
                                 << kLogContinuation << "common name: " << certificate.commonName()
                                 << kLogContinuation << "valid from: "
                                 << httpDate(X509_get0_notBefore(x509)) << kLogContinuation
                                 << "valid until: " << httpDate(X509_get0_notAfter(x509))
                                 << kLogContinuation << "now: " << httpDate(Poco::DateTime()));
    // Because the error is never ignored, every verification failure that reaches this handler
    // ends the handshake.
    args.setIgnoreError(false);
}

}  // namespace Poco::Korvane
