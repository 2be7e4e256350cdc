#pragma once

#include "tests/support/Ed25519KeyPair.h"

namespace Korvane::Fuzz {

// The key the release_signature target checks with; its seeds are signed with the same one.
inline const Test::Ed25519KeyPair& releaseSignatureKey() {
    static const Test::Ed25519KeyPair key({1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                           12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                                           23, 24, 25, 26, 27, 28, 29, 30, 31, 32});
    return key;
}

}  // namespace Korvane::Fuzz
