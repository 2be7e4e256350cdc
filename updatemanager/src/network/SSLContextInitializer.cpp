/*
 * Sets up Poco's process-wide TLS client configuration once. That means an empty-passphrase
 * handler, a certificate handler that logs and refuses, and a client context that loads the
 * default CAs plus built-in roots, requires TLS 1.2 or later and checks the peer's host name.
 * Later constructions find the registered passphrase factory and stop there, so the factory acts
 * as the done flag. Every construction still initializes OpenSSL and every destruction
 * uninitializes it, which keeps that count balanced.
 */
#include "updatemanager/src/network/SSLContextInitializer.h"

#include <openssl/ssl.h>

#include <Poco/Crypto/OpenSSLInitializer.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/PrivateKeyFactory.h>
#include <Poco/Net/PrivateKeyFactoryMgr.h>
#include <Poco/Net/SSLManager.h>
#include <Poco/SharedPtr.h>

#include <memory>
#include <mutex>

#include "common/CLog.h"
#include "updatemanager/src/network/MyEmptyPassphraseHandler.h"
#include "updatemanager/src/network/MyRejectCertificateHandler.h"
#include "updatemanager/src/network/PeerHostNameCheck.h"
#include "updatemanager/src/network/TrustedRoots.h"

namespace Poco::Korvane {

namespace {

constexpr const char* kChannel = "init";
constexpr const char* kPassphraseFactoryName = "MyEmptyPassphraseHandler";

// OpenSSL's default suites without anonymous, null, export, RC4, 3DES, DES and MD5 suites.
constexpr const char* kCipherList = "DEFAULT:!aNULL:!eNULL:!EXPORT:!LOW:!RC4:!3DES:!DES:!MD5";

// The registry test and the registration are two steps; one engine is built at a time, but
// nothing is lost by making the pair atomic.
std::mutex setUpMutex;

Poco::Net::Context::Ptr createClientContext(std::size_t& builtInRoots) {
    Poco::Net::Context::Params params;
    params.verificationMode = Poco::Net::Context::VERIFY_RELAXED;
    params.verificationDepth = 9;
    params.loadDefaultCAs = true;
    params.cipherList = kCipherList;
    auto context = Poco::makeAuto<Poco::Net::Context>(Poco::Net::Context::CLIENT_USE, params);
    context->requireMinimumProtocol(Poco::Net::Context::PROTO_TLSV1_2);
    // The count of built-in roots added is only reported to the caller for its log line.
    builtInRoots = addTrustedRoots(context->sslContext(), builtInTrustedRoots());
    // The host-name callback is set on the SSL_CTX under Poco's context, so it covers every
    // connection made with this context.
    requirePeerHostName(context->sslContext());
    return context;
}

}  // namespace

SSLContextInitializer::SSLContextInitializer() {
    Poco::Crypto::OpenSSLInitializer::initialize();

    std::lock_guard<std::mutex> lock(setUpMutex);
    Poco::Net::SSLManager& manager = Poco::Net::SSLManager::instance();
    // The factory is registered before the context is built. A set-up whose context failed is
    // therefore not retried by later instances.
    if (manager.privateKeyFactoryMgr().hasFactory(kPassphraseFactoryName)) {
        return;
    }
    KLOG(CLog::Debug, kChannel, "Setting up the TLS client context");

    auto passphraseHandler = Poco::makeShared<MyEmptyPassphraseHandler>(false);
    auto certificateHandler = Poco::makeShared<MyRejectCertificateHandler>(false);
    // This first call, with no context, installs the two handlers. The context follows in a second
    // call once it is built, and if building it throws, only this first call has taken effect.
    manager.initializeClient(passphraseHandler, certificateHandler, nullptr);
    // The registry takes ownership of the factory.
    manager.privateKeyFactoryMgr().setFactory(
        kPassphraseFactoryName,
        std::make_unique<Poco::Net::PrivateKeyFactoryImpl<MyEmptyPassphraseHandler>>().release());

    // Failures are logged and not rethrown, so this constructor does not throw for a context that
    // cannot be built.
    try {
        std::size_t builtInRoots = 0;
        Poco::Net::Context::Ptr context = createClientContext(builtInRoots);
        manager.initializeClient(passphraseHandler, certificateHandler, context);
        KLOG(CLog::Info, kChannel,
             "TLS client context ready with " << builtInRoots << " built-in root certificates");
    } catch (const Poco::Exception& e) {
        KLOG(CLog::Error, kChannel, "TLS client context set-up failed: " << e.displayText());
    } catch (const std::exception& e) {
        KLOG(CLog::Error, kChannel, "TLS client context set-up failed: " << e.what());
    }
}

SSLContextInitializer::~SSLContextInitializer() {
    // Pairs with the initialize call at the top of the constructor, which runs even when set-up is
    // skipped.
    Poco::Crypto::OpenSSLInitializer::uninitialize();
}

}  // namespace Poco::Korvane
