/*
 * Installs a chain-verification callback on a client SSL context. Before OpenSSL's usual
 * verification runs, the callback makes it also match the certificate against the server name sent
 * for the connection being checked. That name comes from the SSL object OpenSSL attaches to the
 * store context, so nothing per connection is kept here.
 */
#include "updatemanager/src/network/PeerHostNameCheck.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <Poco/Net/IPAddress.h>

#include <string>

namespace Poco::Korvane {

namespace {

void expectHost(X509_VERIFY_PARAM* param, const std::string& host) {
    Poco::Net::IPAddress address;
    // An IP literal is checked against the certificate's IP address entries and a name against its
    // DNS names. Partial wildcards such as "w*.example.com" are not accepted.
    if (Poco::Net::IPAddress::tryParse(host, address)) {
        X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
    } else {
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
    }
}

// Runs instead of OpenSSL's plain chain verification; the per-certificate callback that
// reaches the certificate handler stays in place.
int verifyChainForPeerHost(X509_STORE_CTX* store, void*) {
    const auto* ssl = static_cast<const SSL*>(
        X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    const char* host =
        ssl != nullptr ? SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name) : nullptr;
    // When no server name was sent, verification runs without any name check.
    if (host != nullptr && *host != '\0') {
        expectHost(X509_STORE_CTX_get0_param(store), host);
    }
    return X509_verify_cert(store);
}

}  // namespace

void requirePeerHostName(SSL_CTX* context) {
    SSL_CTX_set_cert_verify_callback(context, &verifyChainForPeerHost, nullptr);
}

}  // namespace Poco::Korvane
