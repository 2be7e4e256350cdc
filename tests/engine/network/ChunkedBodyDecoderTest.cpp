/*
 * Tests ChunkedBodyDecoder, which parses a body sent with HTTP chunked transfer coding. decode
 * consumes raw bytes, writes the chunk data back into the front of the same buffer and returns how
 * many data bytes it wrote. finished, failed, unused, dataLeft and unconfirmed then report the
 * decoder's position and state. decodeInPieces feeds the input in slices, to show that the results
 * do not depend on where the bytes are split.
 */
#include "updatemanager/src/network/ChunkedBodyDecoder.h"

#include <gtest/gtest.h>

#include <string>

namespace Korvane::UpdateManager {
namespace {

struct Decoded {
    std::string body;
    bool finished = false;
    bool failed = false;
};

// Feeds the raw bytes in pieces of at most piece bytes, the way they may come off the wire.
Decoded decodeInPieces(const std::string& raw, std::size_t piece) {
    ChunkedBodyDecoder decoder;
    Decoded result;
    // Stops feeding once the decoder has finished or failed, so bytes after the end of the body or
    // after the error are never passed in.
    for (std::size_t at = 0; at < raw.size() && !decoder.finished() && !decoder.failed();
         at += piece) {
        std::string bytes = raw.substr(at, piece);
        // decode moves the data to the start of bytes, so the returned count is taken from the
        // front of the slice.
        result.body.append(bytes.data(), decoder.decode(bytes.data(), bytes.size()));
    }
    result.finished = decoder.finished();
    result.failed = decoder.failed();
    return result;
}

TEST(ChunkedBodyDecoderTest, FramingTable) {
    // An input that is cut short leaves both flags false, meaning more bytes are needed. A size of
    // 7fffffffffffffff, the largest signed 64-bit value, is accepted, while 8000000000000000
    // fails. A size line over 9000 bytes long with no line end also fails.
    const struct {
        const char* name;
        std::string raw;
        std::string body;
        bool finished;
        bool failed;
    } cases[] = {
        {"two chunks", "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", "hello world", true, false},
        {"upper and lower hex", "A\r\n0123456789\r\nb\r\nabcdefghijk\r\n0\r\n\r\n",
         "0123456789abcdefghijk", true, false},
        {"extensions and trailers",
         "5;name=\"x;y\"\r\nhello\r\n0;last\r\nDigest: x\r\nA: b\r\n\r\n", "hello", true, false},
        {"bare line feeds", "5\nhello\n0\n\n", "hello", true, false},
        {"empty body", "0\r\n\r\n", "", true, false},
        {"cut inside a chunk", "a\r\n01234", "01234", false, false},
        {"cut before the last chunk", "5\r\nhello\r\n", "hello", false, false},
        {"cut inside the trailers", "5\r\nhello\r\n0\r\nA: b\r\n", "hello", false, false},
        {"size that is not hex", "5\r\nhello\r\nz\r\n", "hello", false, true},
        {"no size", "\r\nhello\r\n", "", false, true},
        {"size beyond 63 bits", "8000000000000000\r\n", "", false, true},
        {"largest size", "7fffffffffffffff\r\nab", "ab", false, false},
        {"data not followed by a line end", "5\r\nhelloX\r\n0\r\n\r\n", "hello", false, true},
        {"data followed by a bare carriage return", "5\r\nhello\rX", "hello", false, true},
        {"a size line without end", "5;" + std::string(9000, 'e'), "", false, true},
    };
    for (const auto& c : cases) {
        // Each case is fed whole, then one byte at a time, then three bytes at a time.
        for (const std::size_t piece : {c.raw.size(), std::size_t{1}, std::size_t{3}}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            const Decoded decoded = decodeInPieces(c.raw, piece);
            EXPECT_EQ(decoded.body, c.body);
            EXPECT_EQ(decoded.finished, c.finished);
            EXPECT_EQ(decoded.failed, c.failed);
        }
    }
}

TEST(ChunkedBodyDecoderTest, BytesAfterTheBodyAreLeftUnused) {
    ChunkedBodyDecoder decoder;
    std::string raw = "3\r\nabc\r\n0\r\n\r\nHTTP/1.1";
    // Only the 3 data bytes "abc" are returned; they sit at the front of raw.
    EXPECT_EQ(decoder.decode(raw.data(), raw.size()), 3u);
    EXPECT_EQ(raw.substr(0, 3), "abc");
    EXPECT_TRUE(decoder.finished());
    // The 8 bytes of "HTTP/1.1" after the closing empty line are left for the caller.
    EXPECT_EQ(decoder.unused(), 8u);
}

TEST(ChunkedBodyDecoderTest, DataLeftCountsTheRestOfTheCurrentChunk) {
    ChunkedBodyDecoder decoder;
    // The size 10 is hex for 16; 4 data bytes have arrived, so 12 are still expected.
    std::string raw = "10\r\n0123";
    EXPECT_EQ(decoder.decode(raw.data(), raw.size()), 4u);
    EXPECT_EQ(decoder.dataLeft(), 12);
    std::string rest = "456789abcdef\r\n";
    EXPECT_EQ(decoder.decode(rest.data(), rest.size()), 12u);
    EXPECT_EQ(decoder.dataLeft(), 0);
}

TEST(ChunkedBodyDecoderTest, BytesOfAChunkCountOnlyOnceItsLineEndArrived) {
    // A chunk's data bytes count as unconfirmed until its CRLF arrives. For example,
    // "5\r\nhello\r\n3\r\na" has the first chunk confirmed and 1 byte of the next pending. In
    // "5\r\nhelloX" the bad line end fails the decoder, so the 5 bytes are never confirmed.
    const struct {
        const char* raw;
        std::int64_t unconfirmed;
    } cases[] = {
        {"5\r\nhe", 2},        {"5\r\nhello", 5},           {"5\r\nhello\r", 5},
        {"5\r\nhello\r\n", 0}, {"5\r\nhello\r\n3\r\na", 1}, {"5\r\nhelloX", 5},
    };
    for (const auto& c : cases) {
        ChunkedBodyDecoder decoder;
        std::string raw = c.raw;
        decoder.decode(raw.data(), raw.size());
        EXPECT_EQ(decoder.unconfirmed(), c.unconfirmed) << c.raw;
    }
}

}  // namespace
}  // namespace Korvane::UpdateManager
