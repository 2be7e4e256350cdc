#pragma once

#include <openssl/ossl_typ.h>

namespace Poco::Korvane {

// Makes the chain verification of every connection made with this client context also
// require that the server's certificate names the host the connection was opened for (the
// name sent for server name indication: a DNS name or an IP address).
//
// OpenSSL then reports a mismatch as one more verification error, so the certificate handler
// logs and refuses it like any other; Poco's own name check after the handshake skips
// loopback hosts and never reaches the handler.
void requirePeerHostName(SSL_CTX* context);

}  // namespace Poco::Korvane
