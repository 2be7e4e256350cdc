#pragma once

#include <cstddef>
#include <cstdint>

namespace Korvane::UpdateManager {

// Takes the framing out of a chunked HTTP/1.1 body, in place, as the raw bytes arrive in pieces
// of any size. Poco's chunked stream takes a connection closed before the final chunk for the
// body's end, so a cut download would pass as whole; this one tells the two apart.
class ChunkedBodyDecoder {
public:
    // Replaces the size bytes at data by the body bytes they carry (at most as many, from data on)
    // and answers their number. Bytes after the body's end are left unused.
    std::size_t decode(char* data, std::size_t size);

    bool finished() const { return state_ == State::Done; }
    // The framing broke the rules: a size that is not hexadecimal or does not fit in 63 bits, a
    // chunk not followed by a line end, a line too long. Nothing more is decoded.
    bool failed() const { return state_ == State::Failed; }
    // Body bytes still to come in the current chunk: a read of at most this many carries no
    // framing.
    std::int64_t dataLeft() const { return state_ == State::Data ? left_ : 0; }
    // Body bytes handed out of the chunk whose closing line end has not been seen yet: until
    // then a size that lied cannot be told from a good one.
    std::int64_t unconfirmed() const { return unconfirmed_; }
    // Raw bytes of the last decode that came after the body's end.
    std::size_t unused() const { return unused_; }

private:
    enum class State {
        Size,          // hex digits of a chunk size
        Extension,     // the rest of a size line
        Data,          // left_ bytes of chunk data
        DataEnd,       // the line end after chunk data
        DataEndLf,     // its line feed
        TrailerStart,  // the start of a trailer line, or the empty line that ends the body
        Trailer,       // the rest of a trailer line
        FinalLf,       // the line feed of the closing empty line
        Done,
        Failed,
    };

    // Consumes one framing byte.
    void step(char byte);
    void endChunk(char byte);
    void endSizeLine();
    void lineByte();

    State state_ = State::Size;
    std::int64_t left_ = 0;  // the size being read, then the data bytes still to come
    std::int64_t unconfirmed_ = 0;
    std::size_t digits_ = 0;
    std::size_t lineLength_ = 0;
    std::size_t unused_ = 0;
};

}  // namespace Korvane::UpdateManager
