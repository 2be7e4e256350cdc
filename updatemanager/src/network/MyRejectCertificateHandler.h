#pragma once

#include <Poco/Net/InvalidCertificateHandler.h>

namespace Poco::Korvane {

// Refuses every certificate that failed verification and logs why, on the channel
// kCertificateChannel. It never accepts a certificate and never prompts.
//
// Poco 1.11 calls a certificate handler only through the SSL manager's verification event,
// which the base class subscribes to on construction; handing the handler to
// SSLManager::initializeClient merely keeps it alive. So the subscription stays.
class MyRejectCertificateHandler : public Poco::Net::InvalidCertificateHandler {
public:
    static constexpr const char* kCertificateChannel = "tls";

    explicit MyRejectCertificateHandler(bool handleErrorsOnServerSide = false);
    ~MyRejectCertificateHandler() override;

    void onInvalidCertificate(const void* sender, Poco::Net::VerificationErrorArgs& args) override;
};

}  // namespace Poco::Korvane
