/*
 * Decodes an HTTP chunked body in place, as a byte-at-a-time state machine that keeps its state
 * across calls. decode moves chunk data forward over the size lines it has consumed and returns
 * how many payload bytes now sit at the front of data. Every other byte goes through step, which
 * moves through the size, extension, data-end and trailer states. unconfirmed_ counts data of the
 * current chunk whose closing line end has not yet arrived. Done and Failed end all decoding.
 */
#include "updatemanager/src/network/ChunkedBodyDecoder.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace Korvane::UpdateManager {

namespace {

// Longest size or trailer line taken; a peer sending more is not speaking HTTP.
constexpr std::size_t kMaxLine = 8192;

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

std::size_t ChunkedBodyDecoder::decode(char* data, std::size_t size) {
    std::size_t in = 0;
    std::size_t out = 0;
    // unused_ holds only the current call's count of bytes left after the body.
    unused_ = 0;
    while (in < size && state_ != State::Done && state_ != State::Failed) {
        if (state_ == State::Data) {
            const std::size_t count =
                static_cast<std::size_t>(std::min<std::int64_t>(left_, size - in));
            // Once a size line has been consumed, out lags behind in and the two ranges overlap,
            // hence memmove.
            if (out != in) {
                std::memmove(data + out, data + in, count);
            }
            in += count;
            out += count;
            left_ -= static_cast<std::int64_t>(count);
            unconfirmed_ += static_cast<std::int64_t>(count);
            if (left_ == 0) {
                state_ = State::DataEnd;
            }
        } else {
            step(data[in++]);
        }
    }
    if (state_ == State::Done) {
        // For example, with size 100 and the terminating line ending at in 90, the last 10 bytes
        // follow the body and belong to the caller.
        unused_ = size - in;
    }
    return out;
}

// Line ends are CRLF; a bare LF is taken too, as most clients do.
void ChunkedBodyDecoder::step(char byte) {
    switch (state_) {
        case State::Size:
            if (const int value = hexValue(byte); value >= 0) {
                // Refuses a size whose left_ * 16 + value would pass the int64 maximum.
                if (left_ > (std::numeric_limits<std::int64_t>::max() - value) / 16) {
                    state_ = State::Failed;
                    return;
                }
                // For example "1a" gives 1, then 26.
                left_ = left_ * 16 + value;
                // Leading zeros count toward the limit as well.
                if (++digits_ > kMaxLine) {
                    state_ = State::Failed;
                }
            } else if (digits_ == 0) {
                state_ = State::Failed;
            } else if (byte == '\n') {
                endSizeLine();
            } else if (byte == ';' || byte == ' ' || byte == '\t' || byte == '\r') {
                state_ = State::Extension;
                lineLength_ = 0;
            } else {
                state_ = State::Failed;
            }
            return;
        case State::Extension:
            if (byte == '\n') {
                endSizeLine();
            } else {
                lineByte();
            }
            return;
        case State::DataEnd:
            if (byte == '\r') {
                state_ = State::DataEndLf;
            } else {
                endChunk(byte);
            }
            return;
        case State::DataEndLf:
            endChunk(byte);
            return;
        case State::TrailerStart:
            lineLength_ = 0;
            // An empty line ends the body; any other byte starts a trailer line.
            state_ = byte == '\r' ? State::FinalLf : byte == '\n' ? State::Done : State::Trailer;
            return;
        case State::Trailer:
            if (byte == '\n') {
                state_ = State::TrailerStart;
            } else {
                lineByte();
            }
            return;
        case State::FinalLf:
            state_ = byte == '\n' ? State::Done : State::Failed;
            return;
        case State::Data:
        case State::Done:
        case State::Failed:
            return;
    }
}

void ChunkedBodyDecoder::endChunk(char byte) {
    if (byte != '\n') {
        state_ = State::Failed;
        return;
    }
    state_ = State::Size;
    // The chunk's data is confirmed once its line end arrives.
    unconfirmed_ = 0;
}

void ChunkedBodyDecoder::endSizeLine() {
    // A zero size starts the trailer. left_ was counted down to zero by the data, so the next size
    // line starts from zero.
    state_ = left_ == 0 ? State::TrailerStart : State::Data;
    digits_ = 0;
}

void ChunkedBodyDecoder::lineByte() {
    // lineLength_ is reset when an extension or trailer line begins.
    if (++lineLength_ > kMaxLine) {
        state_ = State::Failed;
    }
}

}  // namespace Korvane::UpdateManager
