// The "signature" member of the server's reply, checked against a release key: the input's first
// line is the signature, the rest the signed text. Only the one canonical base64 form of a real
// signature may be accepted.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/fuzz/FuzzFiles.h"
#include "tests/fuzz/ReleaseSignatureKey.h"
#include "updatemanager/src/download/ReleaseKeys.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Korvane::UpdateManager::ReleaseKeys keys(
        {Korvane::Fuzz::releaseSignatureKey().publicPem()});
    const std::string_view text = Korvane::Fuzz::textOf(data, size);
    const std::size_t newline = text.find('\n');
    const std::string signature(text.substr(0, newline));
    const std::string signedText(newline == std::string_view::npos ? std::string_view()
                                                                   : text.substr(newline + 1));
    if (keys.Verify(signedText, signature) && signature.size() != 88) {
        std::abort();
    }
    return 0;
}
