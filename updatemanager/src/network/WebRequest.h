#pragma once

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Timespan.h>
#include <boost/property_tree/ptree.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <istream>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "updatemanager/src/network/ChunkedBodyDecoder.h"
#include "updatemanager/src/network/Proxy.h"
#include "updatemanager/src/network/TransferStatus.h"

namespace Poco {
class URI;
namespace Net {
class HTTPRequest;
class HTTPResponse;
}  // namespace Net
}  // namespace Poco

namespace Korvane::UpdateManager {

class SessionBodyReader;
struct ProxyRoute;

// One HTTP or HTTPS GET at a time, over one kept client session that is reused while scheme,
// host and port stay the same. Resumes from resumeOffset with an open-ended Range, follows up
// to kMaxRedirects redirects, and hands the body to the caller chunk by chunk:
//
//     request.resumeOffset = offset;           // 0 for the whole resource
//     request.Perform(url, headers);
//     if (request.ok) while (request.CanRead()) request.ReadChunk(out);
//     request.status == TransferStatus::Complete  // the body is whole
//
// HTTPS runs over the process's default TLS client context (SSLContextInitializer). Each hop
// goes through the proxy that the proxy variables name for it (proxyRouteFor), HTTPS in a
// CONNECT tunnel with the same certificate checks as without; a proxy that cannot be reached or
// refuses ends the request ConnectionFailed, and so does one that is set but cannot be used.
// A session is kept for one proxy as for one scheme, host and port. Logs on
// the channel "web". Driven by one thread at a time; progress, received, contentLength and
// resumeOffset may be read from another thread while a transfer runs.
//
// Bodies are read straight from the session into the transfer buffer, never past their announced
// length; chunked bodies are decoded on the way, and an interrupted one counts only its whole
// chunks. An answer that breaks HTTP/1.1 framing (a transfer coding not asked for, a malformed or
// conflicting Content-Length, a bad head) is refused as an unwanted status is; interim answers
// (1xx) are skipped.
class WebRequest {
public:
    using Headers = std::map<std::string, std::string>;

    // Most bytes moved per ReadChunk: large enough that writing them costs little per byte, small
    // enough that a caller checking for a stop between chunks answers within a millisecond or
    // two at full speed.
    static constexpr std::size_t kChunkSize = 256 * 1024;
    // Connect, send and receive timeout of every session.
    static constexpr std::chrono::seconds kTimeout{10};
    // Redirects followed in a row before the request is refused.
    static constexpr int kMaxRedirects = 5;
    // A body that moves fewer bytes than this within one window ends Interrupted: a server
    // trickling a byte now and then would hold it open for ever, as no receive times out.
    struct LowSpeedLimit {
        std::int64_t bytes;
        std::chrono::steady_clock::duration window;
    };
    static constexpr LowSpeedLimit kLowSpeedLimit{1024, std::chrono::seconds(60)};

    // timeout: for tests that cannot wait the product's kTimeout.
    explicit WebRequest(std::chrono::microseconds timeout = kTimeout);
    ~WebRequest();
    WebRequest(const WebRequest&) = delete;
    WebRequest& operator=(const WebRequest&) = delete;

    // A new session for (host, port) with this object's timeouts, through proxy when given;
    // secure sessions use the default TLS client context.
    std::unique_ptr<Poco::Net::HTTPClientSession> CreateSession(
        const std::string& host, bool secure, std::uint16_t port,
        const std::optional<Proxy>& proxy = std::nullopt) const;

    // Sends the GET and reads the response head; the outcome is left in the fields. Never
    // throws for anything the network or the URL can do.
    void Perform(const std::string& url, const Headers& headers);
    // Whether the body has more to read; sets status once it does not.
    bool CanRead();
    // Moves up to kChunkSize body bytes to out and returns how many: waits for the first bytes,
    // then takes only what has already arrived.
    std::int64_t ReadChunk(std::ostream& out);

    // GETs url and parses the complete body as JSON into reply; false (logged on "web") when
    // no accepted, complete, well-formed reply arrived.
    bool GetResources(const std::string& url, boost::property_tree::ptree& reply,
                      const Headers& headers);

    std::unique_ptr<Poco::Net::HTTPClientSession> session;  // never empty
    std::istream* bodyStream = nullptr;  // owned by the session; set while a body is read

private:
    std::unique_ptr<char[]> buffer_;  // kChunkSize bytes, allocated once

public:
    std::int64_t bytesRead = 0;             // body bytes read since the last Perform
    std::atomic<double> progress{0.0};      // 0 to 1, against announced length plus offset
    std::atomic<std::int64_t> received{0};  // caller's write position; -1: its stream failed
    TransferStatus status = TransferStatus::None;
    bool ok = false;                             // the response head was accepted
    std::atomic<std::int64_t> contentLength{0};  // announced body length; -1: none announced
    // Set by the caller before Perform; Perform sets it to 0 when the server answers the range
    // with the whole resource, so it always names the file position the body starts at.
    std::atomic<std::int64_t> resumeOffset{0};
    std::string extension;  // suggested file extension with its dot
    // Size of the whole resource as the answer states it: a 206's or 416's Content-Range total,
    // a 200's Content-Length; -1 when it states none.
    std::int64_t resourceSize = -1;
    // The answer to the Range did not fit the request: a 206 whose Content-Range is malformed,
    // starts elsewhere than resumeOffset or disagrees with its length. Its body was not read.
    bool rangeMismatch = false;
    LowSpeedLimit lowSpeedLimit = kLowSpeedLimit;  // tests shorten it

private:
    struct Target;
    struct BodyFraming;

    void startTransfer();
    void followRedirects(Target& target, const Headers& headers);
    std::istream& exchange(const Target& target, const Headers& headers,
                           Poco::Net::HTTPResponse& response);
    void useSession(const Poco::URI& uri);
    void logRoute(const Poco::URI& uri, const ProxyRoute& route) const;
    // The URL or target, followed by the proxy the session goes through.
    std::string throughProxy(const std::string& shown) const;
    void addCredentials(const Target& target, Poco::Net::HTTPRequest& request) const;
    void skipInterimAnswers(Poco::Net::HTTPResponse& response);
    void acceptResponse(const std::string& requestTarget, const Poco::Net::HTTPResponse& response,
                        const BodyFraming& framing);
    bool acceptContentRange(const Poco::Net::HTTPResponse& response);
    void resolveUnsatisfiableRange(const Poco::Net::HTTPResponse& response);
    void captureErrorBody(const std::string& requestTarget,
                          const Poco::Net::HTTPResponse& response);
    void discardBody();
    void failConnection(const std::string& shownUrl, const std::string& reason);
    void refuse();
    void refuseMalformed(const std::string& reason);
    void closeConnection();
    void updateProgress();
    bool tooSlow();
    void endBody(TransferStatus outcome);

    void openBody(std::istream& stream, const Poco::Net::HTTPResponse& response,
                  const BodyFraming& framing);
    void releaseBody();
    bool bodyEnded() const;
    bool bodyGood() const;
    bool bodyBad() const;
    std::streamsize readBody(char* to, std::streamsize count);
    std::streamsize readDirect(char* to, std::streamsize count);
    void deliver(std::ostream& out, std::streamsize count);

    // While a body bypasses bodyStream: the session's reader, the bytes its response announced
    // and not yet read (-1: until the connection closes or the last chunk), the framing of a
    // chunked body, and how the body ended.
    SessionBodyReader* directBody_ = nullptr;
    std::int64_t directLeft_ = -1;
    std::optional<ChunkedBodyDecoder> chunks_;
    bool directEnded_ = false;
    bool directFailed_ = false;
    // The connection cannot carry another request once this body is read.
    bool closeAfterBody_ = false;

    // The current request's target, for messages about its body.
    std::string target_;
    // Body bytes moved since the low-speed window began.
    std::chrono::steady_clock::time_point windowStart_;
    std::int64_t windowBytes_ = 0;

    const Poco::Timespan timeout_;
};

}  // namespace Korvane::UpdateManager
