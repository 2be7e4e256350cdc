/*
 * Runs an in-process HTTP/1.1 server for tests, plain or TLS, on 127.0.0.1. It answers each
 * request from replies scripted per target and records every request it reads. An accept thread
 * polls the listener and starts one thread per connection. That thread parses request heads, looks
 * the reply up under the shared mutex, and sends it with the script's range, chunking, stall,
 * trickle and cut-off behaviour. Scripts, recorded requests, the connection count and the stopping
 * flag all share one mutex, and the stopped_ condition wakes any paused sender when the server is
 * destroyed. Destruction stops the accept thread first, then forces open connections shut and
 * joins their threads.
 */
#include "tests/support/TestServer.h"

#include <signal.h>
#include <sys/socket.h>

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/String.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <list>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace Korvane::Test {

// ---- ReplyBody -----------------------------------------------------------------------------

ReplyBody ReplyBody::text(std::string bytes) {
    ReplyBody body;
    // The size is taken before the move below, which leaves bytes empty; the shared const string
    // lets copies of a Reply share one buffer.
    body.size_ = bytes.size();
    body.text_ = std::make_shared<const std::string>(std::move(bytes));
    return body;
}

// The size is read once, here: file_size throws if the file is missing, and replies send this many
// bytes whatever later happens to the file.
ReplyBody ReplyBody::file(const std::filesystem::path& path) {
    ReplyBody body;
    body.kind_ = Kind::File;
    body.file_ = path;
    body.size_ = std::filesystem::file_size(path);
    return body;
}

// No bytes are stored: each byte is computed from its absolute offset, so a body of any size costs
// no memory and byte N of a range reply equals byte N of a full reply.
ReplyBody ReplyBody::generated(std::uint64_t size) {
    ReplyBody body;
    body.kind_ = Kind::Generated;
    body.size_ = size;
    return body;
}

// Multiplies the offset, drops the low 11 bits and keeps the next 8, so the value depends on the
// whole offset and not just its low byte.
char ReplyBody::generatedByte(std::uint64_t index) {
    // Not periodic over short spans, so a byte at the wrong offset shows.
    return static_cast<char>(((index * 2654435761u) >> 11) & 0xFF);
}

// Lets a test build the expected content of any slice: generatedBytes(200, 800) matches the body
// of a 206 reply to "bytes=200-" for a 1000-byte generated body.
std::string ReplyBody::generatedBytes(std::uint64_t offset, std::uint64_t count) {
    std::string bytes(count, '\0');
    for (std::uint64_t i = 0; i < count; ++i) {
        bytes[i] = generatedByte(offset + i);
    }
    return bytes;
}

// Fills out with count bytes starting at offset, from whichever source the kind names.
void ReplyBody::read(std::uint64_t offset, char* out, std::size_t count) const {
    switch (kind_) {
        case Kind::Text:
            std::memcpy(out, text_->data() + offset, count);
            break;
        case Kind::File: {
            // The file is reopened for every read, so nothing stays open between chunks; a short
            // read fails the stream and throws, which ends the connection.
            std::ifstream in(file_, std::ios::binary);
            in.seekg(static_cast<std::streamoff>(offset));
            if (!in.read(out, static_cast<std::streamsize>(count))) {
                throw std::runtime_error("test server: cannot read " + file_.string());
            }
            break;
        }
        case Kind::Generated:
            for (std::size_t i = 0; i < count; ++i) {
                out[i] = generatedByte(offset + i);
            }
            break;
    }
}

// ---- Reply, RecordedRequest ----------------------------------------------------------------

Reply Reply::ok(std::string body) {
    return ok(ReplyBody::text(std::move(body)));
}

Reply Reply::ok(ReplyBody body) {
    // Status and headers keep their declared defaults; only the body is set.
    Reply reply;
    reply.body = std::move(body);
    return reply;
}

// Built on ok, so the body is text and only the status differs.
Reply Reply::withStatus(int status, std::string body) {
    Reply reply = ok(std::move(body));
    reply.status = status;
    return reply;
}

Reply Reply::redirect(int status, std::string location) {
    Reply reply = withStatus(status, "<html>moved</html>");
    reply.headers.emplace_back("Location", std::move(location));
    return reply;
}

// A raw reply goes to the socket byte for byte, with no status line, headers or framing added;
// thenClose decides whether the connection ends after it or the next request is read.
Reply Reply::rawBytes(std::string bytes, bool thenClose) {
    Reply reply;
    reply.raw = std::move(bytes);
    reply.closeConnection = thenClose;
    return reply;
}

// Names match case-insensitively and the first match wins, so a repeated header yields its first
// value.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (Poco::icompare(key, std::string(name)) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

// ---- TestServer ----------------------------------------------------------------------------

namespace {

// Once the unparsed head grows past this without its blank line, the connection is cut.
constexpr std::size_t kMaxHead = 64 * 1024;
// Largest slice of body read into the buffer and sent per pass.
constexpr std::size_t kSendChunk = 64 * 1024;

std::string trim(std::string text) {
    return Poco::trim(text);
}

// Splits the request line at its first and last space: "GET /a?b=1 HTTP/1.1" gives method GET,
// target "/a?b=1" and version HTTP/1.1. A line with fewer than two spaces yields nothing, which
// cuts the connection.
std::optional<RecordedRequest> parseHead(const std::string& head) {
    RecordedRequest request;
    std::size_t lineEnd = head.find("\r\n");
    const std::string first = head.substr(0, lineEnd);
    const std::size_t space1 = first.find(' ');
    const std::size_t space2 = first.rfind(' ');
    if (space1 == std::string::npos || space2 == space1) {
        return std::nullopt;
    }
    request.method = first.substr(0, space1);
    request.target = first.substr(space1 + 1, space2 - space1 - 1);
    request.version = first.substr(space2 + 1);
    // Each following line is split at its first colon with both sides trimmed, and lines without a
    // colon are skipped; the last line runs to the end of head because find returns npos there.
    while (lineEnd != std::string::npos) {
        const std::size_t begin = lineEnd + 2;
        lineEnd = head.find("\r\n", begin);
        const std::string line = head.substr(begin, lineEnd - begin);
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos) {
            request.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
        }
    }
    return request;
}

struct ByteRange {
    std::uint64_t first;
    std::optional<std::uint64_t> last;
};

// Accepts "bytes=first-" and "bytes=first-last": "bytes=100-" gives first 100 and no last, and
// "bytes=100-199" gives both. A suffix form such as "bytes=-500", a missing dash or bounds that do
// not start with a number give nothing, and the reply is then sent whole.
std::optional<ByteRange> parseRange(const std::string& value) {
    constexpr std::string_view kUnit = "bytes=";
    if (value.compare(0, kUnit.size(), kUnit) != 0) {
        return std::nullopt;
    }
    const std::string spec = value.substr(kUnit.size());
    const std::size_t dash = spec.find('-');
    if (dash == std::string::npos || dash == 0) {
        return std::nullopt;
    }
    try {
        ByteRange range{std::stoull(spec.substr(0, dash)), std::nullopt};
        if (dash + 1 < spec.size()) {
            range.last = std::stoull(spec.substr(dash + 1));
        }
        return range;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool hasHeader(const HeaderList& headers, const std::string& name) {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& header) { return Poco::icompare(header.first, name) == 0; });
}

// Sends at most 1 MiB per call and loops over partial sends; a return of zero or less throws,
// which the connection thread catches and treats as the client being gone.
void sendAll(Poco::Net::StreamSocket& socket, const char* data, std::size_t size) {
    while (size > 0) {
        const int sent =
            socket.sendBytes(data, static_cast<int>(std::min<std::size_t>(size, 1 << 20)));
        if (sent <= 0) {
            throw std::runtime_error("test server: send failed");
        }
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
}

void sendText(Poco::Net::StreamSocket& socket, const std::string& text) {
    sendAll(socket, text.data(), text.size());
}

// Lower-case hexadecimal without prefix, as chunk sizes are written: 4096 gives "1000". Sixteen
// characters hold the largest 64-bit value.
std::string hex(std::uint64_t value) {
    char text[16];
    const auto end = std::to_chars(text, text + sizeof text, value, 16).ptr;
    return std::string(text, end);
}

void ignoreBrokenPipes() {
    // A client that hangs up mid-reply must not end the test process.
    static std::once_flag once;
    // call_once keeps servers built on several threads from racing on the process-wide handler.
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

}  // namespace

class TestServer::Impl {
public:
    explicit Impl(const std::optional<TlsIdentity>& identity) {
        ignoreBrokenPipes();
        if (identity) {
            Poco::Net::Context::Params params;
            params.certificateFile = identity->certificateFile.string();
            params.privateKeyFile = identity->privateKeyFile.string();
            // The server asks clients for no certificate, and it loads no default CAs since it
            // verifies nobody.
            params.verificationMode = Poco::Net::Context::VERIFY_NONE;
            params.loadDefaultCAs = false;
            context_ = Poco::makeAuto<Poco::Net::Context>(Poco::Net::Context::SERVER_USE, params);
        }
        listener_.bind(Poco::Net::SocketAddress("127.0.0.1", 0), true);
        listener_.listen(64);
        port_ = listener_.address().port();
        acceptThread_ = std::thread([this] { acceptLoop(); });
    }

    // Order matters here. The flag and the notify end any sender's pause and make the accept loop
    // return within one poll interval. Joining the accept thread before taking connections_ means
    // no connection can be added afterwards.
    ~Impl() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        stopped_.notify_all();
        acceptThread_.join();
        std::list<std::unique_ptr<Connection>> all;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            all.swap(connections_);
        }
        for (auto& connection : all) {
            // Shutting the descriptor down wakes a thread blocked in receive or send; the
            // per-connection lock and the fd check keep this off a descriptor the thread has
            // already closed.
            std::lock_guard<std::mutex> lock(connection->mutex);
            if (connection->fd >= 0) {
                ::shutdown(connection->fd, SHUT_RDWR);
            }
        }
        // Joined only after every shutdown, so one slow thread does not delay the others' wake-up.
        for (auto& connection : all) {
            connection->thread.join();
        }
    }

    std::uint16_t port() const { return port_; }
    bool secure() const { return !context_.isNull(); }

    void script(std::string target, Reply reply) {
        std::lock_guard<std::mutex> lock(mutex_);
        scripts_[std::move(target)] = std::move(reply);
    }

    std::vector<RecordedRequest> requests() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

    // Counts every connection accepted so far, not those still open: the count only grows.
    int connections() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return connectionCount_;
    }

private:
    // Held through unique_ptr in connections_, so its address stays fixed while its thread holds a
    // reference to it.
    struct Connection {
        // 1 for the first accepted connection, then 2, 3 and so on; copied into every request
        // served on it.
        int id = 0;
        std::mutex mutex;
        int fd = -1;  // while the connection's socket is open; guarded by mutex
        std::thread thread;
        // Set by the connection's own thread as its last step and read by the accept thread
        // without the connection mutex, hence atomic.
        std::atomic<bool> finished{false};
    };

    // Keep reads the next request on the same connection, Close ends it with an orderly shutdown,
    // and Cut drops it without one.
    enum class After { Keep, Close, Cut };

    // Polls with a 20 ms timeout instead of blocking in accept, so stopping_ is seen soon; each
    // round first reaps the threads of finished connections.
    void acceptLoop() {
        for (;;) {
            joinFinished();
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (stopping_) {
                    return;
                }
            }
            try {
                if (!listener_.poll(Poco::Timespan(0, 20000), Poco::Net::Socket::SELECT_READ)) {
                    continue;
                }
                // Only the connection's thread may hold the socket: its reference count lives in
                // an uninstrumented library, so sharing it would hide the hand-over from TSan.
                auto socket =
                    std::make_unique<Poco::Net::StreamSocket>(listener_.acceptConnection());
                socket->setNoDelay(true);  // a reply's head and body go out without delay
                auto connection = std::make_unique<Connection>();
                // The descriptor is recorded before the socket moves into the thread, so the
                // destructor can shut it down without touching the socket object.
                connection->fd = socket->impl()->sockfd();
                std::lock_guard<std::mutex> lock(mutex_);
                // Checked again under the lock, so no thread starts once stopping has begun.
                if (stopping_) {
                    return;
                }
                connection->id = ++connectionCount_;
                Connection& started = *connection;
                // The lambda owns the accepted socket, and runConnection receives a copy of it by
                // value.
                connection->thread = std::thread([this, &started, socket = std::move(socket)] {
                    runConnection(started, *socket);
                });
                connections_.push_back(std::move(connection));
            } catch (const std::exception&) {
                // a failed accept ends nothing but that connection
            }
        }
    }

    // Moves finished entries out under the lock and joins them outside it, since connection
    // threads also take mutex_.
    void joinFinished() {
        std::list<std::unique_ptr<Connection>> finished;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto it = connections_.begin(); it != connections_.end();) {
                if ((*it)->finished) {
                    finished.push_back(std::move(*it));
                    it = connections_.erase(it);
                } else {
                    ++it;
                }
            }
        }
        for (auto& connection : finished) {
            connection->thread.join();
        }
    }

    // Runs on the connection's own thread for the connection's whole life.
    void runConnection(Connection& connection, Poco::Net::StreamSocket plain) {
        auto socket = std::make_unique<Poco::Net::StreamSocket>(plain);
        try {
            // On a TLS server the plain socket is wrapped in a server-side TLS socket over the
            // same connection; a failed handshake throws and is swallowed below.
            if (context_) {
                *socket = Poco::Net::SecureStreamSocket::attach(plain, context_);
            }
            // Only Close gets an orderly shutdown; Cut and errors go straight to the forced
            // shutdown below.
            if (serveRequests(connection, *socket) == After::Close) {
                socket->shutdown();
            }
        } catch (const std::exception&) {
            // handshake refused, client gone: the connection ends
        }
        // Holding the connection lock keeps the destructor from shutting down this descriptor
        // after it is closed; fd and finished are cleared only after the close.
        std::lock_guard<std::mutex> lock(connection.mutex);
        ::shutdown(connection.fd, SHUT_RDWR);
        try {
            socket.reset();
            plain.close();
        } catch (const std::exception&) {
        }
        connection.fd = -1;
        connection.finished = true;
    }

    // Serves requests one after another until a reply ends in Close or Cut; pending carries bytes
    // read past one head into the next round.
    After serveRequests(const Connection& connection, Poco::Net::StreamSocket& socket) {
        std::string pending;
        for (;;) {
            std::optional<RecordedRequest> request = readRequest(socket, pending);
            if (!request) {
                // The peer closed, the head was too large or malformed, or the bytes were not
                // HTTP.
                return After::Cut;
            }
            request->connection = connection.id;
            const Reply reply = replyFor(*request);
            const After after = respond(socket, *request, reply);
            if (after != After::Keep) {
                return after;
            }
        }
    }

    // Reads until the buffer holds the blank line that ends a head; the head and its terminator
    // are removed, and anything after them stays in pending.
    std::optional<RecordedRequest> readRequest(Poco::Net::StreamSocket& socket,
                                               std::string& pending) {
        std::size_t end = 0;
        while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
            char buffer[4096];
            const int received = socket.receiveBytes(buffer, sizeof buffer);
            // The size check runs before appending, so a head can pass kMaxHead by at most one
            // read before the connection is cut.
            if (received <= 0 || pending.size() > kMaxHead) {
                return std::nullopt;
            }
            pending.append(buffer, static_cast<std::size_t>(received));
            if (!std::isupper(static_cast<unsigned char>(pending.front()))) {
                return std::nullopt;  // not HTTP (a TLS hello, say): hang up at once
            }
        }
        std::optional<RecordedRequest> request = parseHead(pending.substr(0, end));
        pending.erase(0, end + 4);
        return request;
    }

    // Records every request, 404s included, before the lookup. The exact target is tried first,
    // then its path without the query, so "/file?x=1" falls back to a script for "/file". A copy
    // is returned under the lock, so a later script() call cannot change a reply being sent.
    Reply replyFor(const RecordedRequest& request) {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
        auto found = scripts_.find(request.target);
        if (found == scripts_.end()) {
            found = scripts_.find(request.target.substr(0, request.target.find('?')));
        }
        if (found == scripts_.end()) {
            return Reply::withStatus(404, "<html>not found</html>");
        }
        // A Range header switches to the onRange reply when one is scripted, whatever range it
        // asks for.
        if (found->second.onRange && request.header("Range")) {
            return *found->second.onRange;
        }
        return found->second;
    }

    After respond(Poco::Net::StreamSocket& socket, const RecordedRequest& request,
                  const Reply& reply) {
        if (reply.raw) {
            sendText(socket, *reply.raw);
            return reply.closeConnection ? After::Close : After::Keep;
        }
        const std::uint64_t total = reply.body.size();
        int status = reply.status;
        std::uint64_t start = 0;
        std::uint64_t length = total;
        HeaderList headers = reply.headers;
        if (reply.honourRange) {
            if (const auto value = request.header("Range")) {
                if (const auto range = parseRange(*value)) {
                    if (range->first >= total) {
                        status = 416;
                        length = 0;
                        headers.emplace_back("Content-Range", "bytes */" + std::to_string(total));
                    } else {
                        const std::uint64_t last =
                            std::min(range->last.value_or(total - 1), total - 1);
                        status = 206;
                        start = range->first;
                        length = last - start + 1;
                        headers.emplace_back("Content-Range", "bytes " + std::to_string(start) +
                                                                  "-" + std::to_string(last) + "/" +
                                                                  std::to_string(total));
                    }
                }
            }
        }
        // The connection is kept only when a length or chunks frame the body and neither the
        // script nor the client asks to close; otherwise "Connection: close" is sent and the body
        // ends where the connection does.
        const bool clientCloses =
            Poco::icompare(request.header("Connection").value_or(""), "close") == 0;
        const bool chunked = reply.chunkSize.has_value();
        const bool keepAlive =
            (reply.contentLength || chunked) && !reply.closeConnection && !clientCloses;
        if (chunked) {
            headers.emplace_back("Transfer-Encoding", "chunked");
        } else if (reply.contentLength && !hasHeader(headers, "Content-Length")) {
            headers.emplace_back("Content-Length", std::to_string(length));
        }
        if (!keepAlive) {
            headers.emplace_back("Connection", "close");
        }

        std::string head = "HTTP/1.1 " + std::to_string(status) + " " +
                           Poco::Net::HTTPResponse::getReasonForStatus(
                               static_cast<Poco::Net::HTTPResponse::HTTPStatus>(status)) +
                           "\r\n";
        for (const auto& [name, value] : headers) {
            head += name + ": " + value + "\r\n";
        }
        head += "\r\n";
        sendAll(socket, head.data(), head.size());
        // A HEAD reply carries the headers of the full reply but no body.
        if (request.method == "HEAD") {
            return keepAlive ? After::Keep : After::Close;
        }
        if (!sendBody(socket, reply, start, length)) {
            return After::Cut;
        }
        return keepAlive ? After::Keep : After::Close;
    }

    // Where a body's sending stands: the bytes sent and whether the stall is over.
    struct Sending {
        // Counted from the start of the range, not of the body.
        std::uint64_t sent = 0;
        // Set once the single stall has happened, so it is never taken twice.
        bool stalled = false;
    };

    // false when the script cut the connection (or the server is stopping).
    bool sendBody(Poco::Net::StreamSocket& socket, const Reply& reply, std::uint64_t start,
                  std::uint64_t length) {
        const bool chunked = reply.chunkSize.has_value();
        // Chunked replies send pieces of chunkSize, at least 1; otherwise the whole length is one
        // piece. With length 10 and chunkSize 4 the chunks are 4, 4 and 2 bytes, each headed by
        // its size in hex.
        const std::uint64_t piece = chunked ? std::max<std::uint64_t>(*reply.chunkSize, 1) : length;
        Sending sending;
        while (sending.sent < length) {
            const std::uint64_t end = std::min(length, sending.sent + piece);
            if (chunked) {
                sendText(socket, hex(end - sending.sent) + "\r\n");
            }
            if (!sendPayload(socket, reply, start, sending, end)) {
                return false;
            }
            if (chunked) {
                sendText(socket, "\r\n");
            }
        }
        // With closeAfter set, a chunked reply never gets its terminating chunk, and a plain one
        // is cut when closeAfter falls short of the length.
        if (reply.closeAfter && (*reply.closeAfter < length || chunked)) {
            return false;
        }
        if (chunked) {
            sendText(socket, "0\r\n\r\n");
        }
        return true;
    }

    // Sends the body bytes up to end as the script says; false when it cuts the connection.
    bool sendPayload(Poco::Net::StreamSocket& socket, const Reply& reply, std::uint64_t start,
                     Sending& sending, std::uint64_t end) {
        std::vector<char> buffer(kSendChunk);
        std::uint64_t& sent = sending.sent;
        while (sent < end) {
            // Checked at the top of each pass, so the cut lands exactly at the closeAfter offset,
            // where the limit below stopped the previous pass.
            if (reply.closeAfter && sent >= *reply.closeAfter) {
                return false;
            }
            // The stall happens once, at the stallAfter offset, and lasts stallFor.
            if (reply.stallAfter && !sending.stalled && sent >= *reply.stallAfter) {
                sending.stalled = true;
                if (!pause(reply.stallFor)) {
                    return false;
                }
            }
            // Each pass stops at the next boundary still ahead, so closeAfter, stallAfter and
            // trickleAfter are hit exactly. With closeAfter 100 and a 1000-byte body, the first
            // pass sends 100 bytes and the next returns false.
            std::uint64_t count = std::min<std::uint64_t>(buffer.size(), end - sent);
            if (reply.closeAfter) {
                count = std::min(count, *reply.closeAfter - sent);
            }
            if (reply.stallAfter && !sending.stalled) {
                count = std::min(count, *reply.stallAfter - sent);
            }
            // Past trickleAfter, bytes go one at a time, with a trickleEvery pause after each.
            const bool trickling = reply.trickleAfter && sent >= *reply.trickleAfter;
            if (trickling) {
                count = 1;
            } else if (reply.trickleAfter) {
                count = std::min(count, *reply.trickleAfter - sent);
            }
            // start + sent is the offset in the whole body, so a range reply reads from its own
            // first byte.
            reply.body.read(start + sent, buffer.data(), static_cast<std::size_t>(count));
            sendAll(socket, buffer.data(), static_cast<std::size_t>(count));
            sent += count;
            if (trickling && !pause(reply.trickleEvery)) {
                return false;
            }
        }
        return true;
    }

    // false when the server stopped meanwhile.
    bool pause(std::chrono::milliseconds duration) {
        std::unique_lock<std::mutex> lock(mutex_);
        return !stopped_.wait_for(lock, duration, [this] { return stopping_; });
    }

    // Null for a plain HTTP server; secure() and runConnection test it.
    Poco::Net::Context::Ptr context_;
    Poco::Net::ServerSocket listener_;
    std::uint16_t port_ = 0;

    // Guards stopping_, scripts_, requests_, connectionCount_ and connections_, and is the lock
    // stopped_ waits with; mutable so the const readers can lock it.
    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    std::map<std::string, Reply> scripts_;
    std::vector<RecordedRequest> requests_;
    int connectionCount_ = 0;
    std::list<std::unique_ptr<Connection>> connections_;
    std::thread acceptThread_;  // last: starts once everything above exists
};

// Without an identity the server speaks plain HTTP.
TestServer::TestServer() : impl_(std::make_unique<Impl>(std::nullopt)) {}

TestServer::TestServer(const TlsIdentity& identity) : impl_(std::make_unique<Impl>(identity)) {}

TestServer::~TestServer() = default;

std::uint16_t TestServer::port() const {
    return impl_->port();
}

bool TestServer::secure() const {
    return impl_->secure();
}

std::string TestServer::url(std::string_view path, std::string_view host) const {
    return std::string(secure() ? "https://" : "http://") + std::string(host) + ":" +
           std::to_string(port()) + std::string(path);
}

// A later script for the same target replaces the earlier one.
void TestServer::script(std::string pathOrTarget, Reply reply) {
    impl_->script(std::move(pathOrTarget), std::move(reply));
}

std::vector<RecordedRequest> TestServer::requests() const {
    return impl_->requests();
}

int TestServer::connections() const {
    return impl_->connections();
}

}  // namespace Korvane::Test
