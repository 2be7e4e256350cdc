// A chunked HTTP body as it comes off the wire. The first input byte sets the size of the pieces
// the rest arrives in; decoded in those pieces it must give what it gives in one piece, and never
// more bytes than arrived.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tests/fuzz/FuzzFiles.h"
#include "updatemanager/src/network/ChunkedBodyDecoder.h"

namespace {

using Korvane::UpdateManager::ChunkedBodyDecoder;

struct Decoded {
    std::string body;
    bool finished = false;
    bool failed = false;
    std::size_t unused = 0;  // raw bytes after the body's end, in the last piece
};

Decoded decodeInPieces(std::string_view raw, std::size_t piece) {
    ChunkedBodyDecoder decoder;
    Decoded result;
    for (std::size_t at = 0; at < raw.size() && !decoder.finished() && !decoder.failed();
         at += piece) {
        std::string bytes(raw.substr(at, piece));
        const std::size_t decoded = decoder.decode(bytes.data(), bytes.size());
        if (decoded > bytes.size() || decoder.unused() > bytes.size()) {
            std::abort();
        }
        result.body.append(bytes.data(), decoded);
        result.unused = decoder.unused();
        if (decoder.finished()) {
            result.unused += raw.size() - std::min(raw.size(), at + piece);
        }
    }
    result.finished = decoder.finished();
    result.failed = decoder.failed();
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t piece = data[0] % 32 + 1;
    const std::string_view raw = Korvane::Fuzz::textOf(data + 1, size - 1);
    const Decoded whole = decodeInPieces(raw, std::max<std::size_t>(raw.size(), 1));
    const Decoded pieces = decodeInPieces(raw, piece);
    if (whole.body != pieces.body || whole.finished != pieces.finished ||
        whole.failed != pieces.failed || whole.unused != pieces.unused ||
        whole.body.size() > raw.size()) {
        std::abort();
    }
    return 0;
}
