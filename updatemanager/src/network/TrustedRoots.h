#pragma once

#include <openssl/ossl_typ.h>

#include <cstddef>
#include <string_view>

namespace Poco::Korvane {

// The PEM bundle of root certificates built into the program at build time (the CMake option
// KORVANE_TRUSTED_ROOTS_PEM); empty when the build names none.
std::string_view builtInTrustedRoots();

// Adds every certificate of a PEM bundle to the context's trust store, straight from memory,
// and returns how many it added. Throws std::runtime_error when the bundle holds anything
// that does not read as a certificate.
std::size_t addTrustedRoots(SSL_CTX* context, std::string_view pem);

}  // namespace Poco::Korvane
