#include "updatemanager/src/network/WebRequest.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPBasicCredentials.h>
#include <Poco/Net/HTTPHeaderStream.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SSLManager.h>
#include <Poco/Net/SecureStreamSocket.h>
#include <Poco/Net/SocketDefs.h>
#include <Poco/Net/SocketImpl.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/String.h>
#include <Poco/URI.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <vector>

#include "common/CLog.h"
#include "updatemanager/src/network/ContentDisposition.h"
#include "updatemanager/src/network/ContentRange.h"
#include "updatemanager/src/network/ProxyFailure.h"
#include "updatemanager/src/network/ProxyRoute.h"
#include "updatemanager/src/network/ProxyTunnel.h"
#include "updatemanager/src/network/UrlForLog.h"

namespace Korvane::UpdateManager {

// Reads a response body straight from its session. Poco's body streams take the socket's data
// 4 KiB at a time whatever the caller asks for, which makes a fast download CPU-bound.
class SessionBodyReader {
public:
    virtual ~SessionBodyReader() = default;
    // Up to length bytes: what the session buffered after the head first, then from the socket.
    // 0 at the end of the connection; throws what the socket throws (a receive timeout, say).
    virtual int readBody(char* to, std::streamsize length) = 0;
    // Whether a read would find data (or the end) without waiting.
    virtual bool bodyDataReady() = 0;
};

namespace {

// The proxy a session was made with.
std::optional<Proxy> proxyOf(const Poco::Net::HTTPClientSession& session) {
    const Poco::Net::HTTPClientSession::ProxyConfig& config = session.getProxyConfig();
    if (config.host.empty()) {
        return std::nullopt;
    }
    return Proxy{config.host, config.port, config.username, config.password};
}

Poco::Net::HTTPClientSession::ProxyConfig proxyConfigOf(const std::optional<Proxy>& proxy) {
    Poco::Net::HTTPClientSession::ProxyConfig config;
    if (proxy) {
        config.host = proxy->host;
        config.port = proxy->port;
        config.username = proxy->user;
        config.password = proxy->password;
        // Poco would send empty Basic credentials otherwise.
        config.authMethod = proxy->user.empty()
                                ? Poco::Net::HTTPClientSession::PROXY_AUTH_NONE
                                : Poco::Net::HTTPClientSession::PROXY_AUTH_HTTP_BASIC;
    }
    return config;
}

// A client session (plain or TLS) that lets WebRequest read its body directly.
template <class Session>
class DirectReadSession final : public Session, public SessionBodyReader {
    static constexpr bool kSecure = std::is_same_v<Session, Poco::Net::HTTPSClientSession>;

public:
    DirectReadSession(const std::string& host, std::uint16_t port,
                      const std::optional<Proxy>& proxy)
        : Session(host, port) {
        this->setProxyConfig(proxyConfigOf(proxy));
    }

    int readBody(char* to, std::streamsize length) override { return this->read(to, length); }

    bool bodyDataReady() override {
        Poco::Net::StreamSocket& socket = this->socket();
        if (this->buffered() > 0 || socket.available() > 0) {
            return true;
        }
        // A TLS socket's available() counts only decrypted bytes: look at the wire too. An ioctl,
        // not Socket::poll, which costs four system calls a time here.
        int waiting = 0;
        if (this->secure()) {
            try {
                socket.impl()->ioctl(FIONREAD, waiting);
            } catch (const Poco::Exception&) {
                return false;  // the next read meets the error itself
            }
        }
        return waiting > 0;
    }

protected:
    // Poco connects to the proxy's address when one is set.
    void connect(const Poco::Net::SocketAddress& address) override {
        const std::optional<Proxy> proxy = proxyOf(*this);
        if (!proxy) {
            Session::connect(address);
        } else if constexpr (kSecure) {
            // The context and TLS session HTTPSClientSession(host, port) took.
            this->attachSocket(Poco::Net::SecureStreamSocket::attach(
                openProxyTunnel(*proxy, this->getHost(), this->getPort(), this->getTimeout()),
                this->getHost(), Poco::Net::SSLManager::instance().defaultClientContext(),
                this->sslSession()));
        } else {
            try {
                Session::connect(address);
            } catch (const Poco::Exception& e) {
                throw proxyUnreachable(*proxy, e);
            }
        }
    }

    // Poco 1.11 writes an IPv6 host of the absolute-form target without brackets.
    std::string proxyRequestPrefix() const override {
        if constexpr (kSecure) {
            return Session::proxyRequestPrefix();  // none: the request goes through a tunnel
        } else {
            return "http://" + hostAndPort(this->getHost(), this->getPort());
        }
    }
};

// Through a proxy, a plain HTTP answer may be the proxy's own: a 407 always is, and a 502, 503
// or 504 says it got no answer from the server. (A server's own 503 passed on looks the same;
// a later try suits it as well.)
void checkProxyAnswer(const Poco::Net::HTTPClientSession& session,
                      const Poco::Net::HTTPResponse& response) {
    const std::optional<Proxy> proxy = proxyOf(session);
    if (!proxy || session.secure()) {
        return;
    }
    switch (response.getStatus()) {
        case Poco::Net::HTTPResponse::HTTP_PROXY_AUTHENTICATION_REQUIRED:
        case Poco::Net::HTTPResponse::HTTP_BAD_GATEWAY:
        case Poco::Net::HTTPResponse::HTTP_SERVICE_UNAVAILABLE:
        case Poco::Net::HTTPResponse::HTTP_GATEWAY_TIMEOUT:
            throw proxyRefused(*proxy, response);
        default:
            break;
    }
}

constexpr const char* kChannel = "web";
// A redirect's body is read and dropped so the connection can carry the next request; a
// longer one costs a new connection instead.
constexpr std::streamsize kMaxDiscardedBody = 64 * 1024;

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

std::string withScheme(const std::string& url) {
    if (startsWithNoCase(url, "https://") || startsWithNoCase(url, "http://")) {
        return url;
    }
    return "http://" + url;
}

// Poco keeps the scheme in lower case.
bool isSecure(const Poco::URI& uri) {
    return uri.getScheme() == "https";
}

bool sameOrigin(const Poco::URI& a, const Poco::URI& b) {
    return a.getScheme() == b.getScheme() && a.getHost() == b.getHost() &&
           a.getPort() == b.getPort();
}

// The extension of the path's last segment, dot included; empty when it has none.
std::string pathExtension(const Poco::URI& uri) {
    std::vector<std::string> segments;
    uri.getPathSegments(segments);
    if (segments.empty() || segments.back() == "." || segments.back() == "..") {
        return {};
    }
    const std::string& last = segments.back();
    const std::size_t dot = last.rfind('.');
    return dot == std::string::npos ? std::string() : last.substr(dot);
}

// The path and query as Poco encodes them, encoded once more: a "%" of the first pass (or of
// the query as written) travels as "%25".
std::string requestTargetOf(const Poco::URI& uri) {
    std::string pathAndQuery = uri.getPathAndQuery();
    if (pathAndQuery.empty()) {
        pathAndQuery = "/";
    }
    std::string target;
    Poco::URI::encode(pathAndQuery, ";,", target);
    return target;
}

bool isRedirect(const Poco::Net::HTTPResponse& response) {
    switch (response.getStatus()) {
        case 301:
        case 302:
        case 303:
        case 307:
        case 308:
            return response.has("Location");
        default:
            return false;
    }
}

// An answer that breaks HTTP/1.1's rules: refused like an unwanted status, not taken for a
// connection failure that a retry could mend.
class MalformedAnswer : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Interim answers (102, 103, ...) taken before the final one; more is not a server's doing.
constexpr int kMaxInterimAnswers = 16;
// Longest Content-Length read: 18 digits cannot overflow 63 bits.
constexpr std::size_t kMaxLengthDigits = 18;

bool isInterim(int code) {
    return code >= 100 && code < 200 && code != Poco::Net::HTTPResponse::HTTP_SWITCHING_PROTOCOLS;
}

std::string_view trimmed(std::string_view text) {
    const std::size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos) {
        return {};
    }
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

// The values of every header of that name, in order.
std::vector<std::string> headerValues(const Poco::Net::HTTPResponse& response,
                                      const std::string& name) {
    std::vector<std::string> values;
    for (const auto& [field, value] : response) {
        if (Poco::icompare(field, name) == 0) {
            values.push_back(value);
        }
    }
    return values;
}

// The comma-separated members of every header of that name, trimmed; empty members dropped.
std::vector<std::string> headerList(const Poco::Net::HTTPResponse& response,
                                    const std::string& name) {
    std::vector<std::string> members;
    for (const std::string& value : headerValues(response, name)) {
        std::string_view rest(value);
        while (!rest.empty()) {
            const std::size_t comma = std::min(rest.find(','), rest.size());
            if (const std::string_view member = trimmed(rest.substr(0, comma)); !member.empty()) {
                members.emplace_back(member);
            }
            rest.remove_prefix(std::min(comma + 1, rest.size()));
        }
    }
    return members;
}

bool allDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
    });
}

// The announced length, -1 when none: plain decimal digits, the same in every header that
// carries one. (A list such as "5, 5" is refused too: Poco cannot read it.)
std::int64_t announcedLength(const Poco::Net::HTTPResponse& response) {
    std::vector<std::string> values = headerValues(response, "Content-Length");
    // An empty value announces nothing, as no header would.
    values.erase(std::remove(values.begin(), values.end(), std::string()), values.end());
    if (values.empty()) {
        return -1;
    }
    for (const std::string& value : values) {
        if (value != values.front() || !allDigits(value) || value.size() > kMaxLengthDigits) {
            throw MalformedAnswer("Content-Length: " + value +
                                  (values.size() > 1 ? " (one of " + std::to_string(values.size()) +
                                                           " different values)"
                                                     : ""));
        }
    }
    std::int64_t length = 0;
    std::from_chars(values.front().data(), values.front().data() + values.front().size(), length);
    return length;
}

// Whether the body comes in chunks: when chunked is the last transfer coding. Any coding other
// than chunked and identity was never asked for, and chunked anywhere but last makes no body
// that can be read.
bool chunkedBody(const Poco::Net::HTTPResponse& response) {
    std::vector<std::string> codings = headerList(response, "Transfer-Encoding");
    for (std::string& coding : codings) {
        coding = Poco::toLower(coding);
        if (coding != "chunked" && coding != "identity") {
            throw MalformedAnswer("Transfer-Encoding " + coding + " was not asked for");
        }
    }
    const bool chunked = !codings.empty() && codings.back() == "chunked";
    if (!chunked && std::find(codings.begin(), codings.end(), "chunked") != codings.end()) {
        throw MalformedAnswer("Transfer-Encoding: chunked is not the last coding");
    }
    return chunked;
}

bool isAccepted(int code) {
    return code == 200 || code == 201 || code == 202 || code == 206;
}

// Poco gives these responses no body; the rest have one, read by length or to the close.
bool hasBody(const Poco::Net::HTTPResponse& response) {
    const int code = response.getStatus();
    return code >= 200 && code != Poco::Net::HTTPResponse::HTTP_NO_CONTENT &&
           code != Poco::Net::HTTPResponse::HTTP_NOT_MODIFIED;
}

std::string headText(const Poco::Net::HTTPResponse& response) {
    std::ostringstream text;
    response.write(text);
    return text.str();
}

}  // namespace

// How a response body is delimited, as its head says.
struct WebRequest::BodyFraming {
    bool chunked = false;
    std::int64_t length = -1;  // -1: none announced, or ignored beside chunked
    bool lengthIgnored = false;

    static BodyFraming of(const Poco::Net::HTTPResponse& response) {
        BodyFraming framing;
        framing.length = announcedLength(response);
        framing.chunked = chunkedBody(response);
        if (framing.chunked && framing.length != -1) {
            // Transfer-Encoding wins; a connection that carried both may be out of step.
            framing.length = -1;
            framing.lengthIgnored = true;
        }
        return framing;
    }
};

// Where one hop of a request goes, and how it is named in messages.
struct WebRequest::Target {
    Poco::URI uri;
    std::string userInfo;  // credentials for this origin, "user:password"
    std::string shownUrl;  // without the password
};

WebRequest::WebRequest(std::chrono::microseconds timeout)
    : session(),
      buffer_(std::make_unique<char[]>(kChunkSize)),
      timeout_(static_cast<Poco::Timespan::TimeDiff>(timeout.count())) {
    session = CreateSession("", false, 0);
}

WebRequest::~WebRequest() = default;

std::unique_ptr<Poco::Net::HTTPClientSession> WebRequest::CreateSession(
    const std::string& host, bool secure, std::uint16_t port,
    const std::optional<Proxy>& proxy) const {
    std::unique_ptr<Poco::Net::HTTPClientSession> created;
    if (secure) {
        created =
            std::make_unique<DirectReadSession<Poco::Net::HTTPSClientSession>>(host, port, proxy);
    } else {
        created =
            std::make_unique<DirectReadSession<Poco::Net::HTTPClientSession>>(host, port, proxy);
    }
    created->setTimeout(timeout_, timeout_, timeout_);
    // Poco closes the connection after every request unless told otherwise. A proxy may close
    // its client's connection after each answer without saying so (tinyproxy does), and a
    // request sent on it would meet no answer: plain requests through a proxy do not keep it.
    created->setKeepAlive(secure || !proxy);
    return created;
}

void WebRequest::Perform(const std::string& url, const Headers& headers) {
    startTransfer();
    Target target;
    target.shownUrl = urlForLog(url);
    try {
        target.uri = Poco::URI(withScheme(url));
        target.userInfo = target.uri.getUserInfo();
        extension = pathExtension(target.uri);
        followRedirects(target, headers);
    } catch (const MalformedAnswer& e) {
        refuseMalformed(e.what());
    } catch (const ProxyFailure& e) {
        failConnection(target.shownUrl, e.message());
    } catch (const Poco::Exception& e) {
        failConnection(throughProxy(target.shownUrl), withoutPassword(e.displayText(), url));
    } catch (const std::exception& e) {
        failConnection(throughProxy(target.shownUrl), withoutPassword(e.what(), url));
    }
}

void WebRequest::startTransfer() {
    status = TransferStatus::None;
    progress = 0.0;
    bytesRead = 0;
    resourceSize = -1;
    rangeMismatch = false;
    if (bodyStream != nullptr) {
        // The rest of the previous body would be read as the next response.
        closeConnection();
        releaseBody();
    }
}

void WebRequest::followRedirects(Target& target, const Headers& callerHeaders) {
    Headers headers = callerHeaders;
    for (int redirects = 0;; ++redirects) {
        const std::string requestTarget = requestTargetOf(target.uri);
        target_ = requestTarget;
        KLOG(CLog::Info, kChannel, "Request URI: " << requestTarget);
        Poco::Net::HTTPResponse response;
        std::istream& body = exchange(target, headers, response);
        if (body.fail()) {
            ok = false;
            closeConnection();
            status = TransferStatus::ConnectionFailed;
            KLOG(CLog::Error, kChannel, "Connection failed.");
            return;
        }
        KLOG(CLog::Debug, kChannel, "Response Header: " << headText(response));
        const BodyFraming framing = BodyFraming::of(response);
        openBody(body, response, framing);
        if (!isRedirect(response)) {
            acceptResponse(requestTarget, response, framing);
            return;
        }

        discardBody();
        releaseBody();
        Poco::URI next(target.uri);
        next.resolve(response.get("Location"));
        const std::string nextShown = urlForLog(next.toString());
        if (redirects == kMaxRedirects) {
            KLOG(CLog::Error, kChannel,
                 "Too many redirects: request " << requestTarget << " redirected "
                                                << kMaxRedirects + 1 << " times");
            refuse();
            return;
        }
        const bool allowedScheme =
            next.getScheme() == "https" || (next.getScheme() == "http" && !isSecure(target.uri));
        if (!allowedScheme) {
            KLOG(CLog::Error, kChannel,
                 "Refused redirect from " << target.shownUrl << " to " << nextShown);
            refuse();
            return;
        }
        if (!sameOrigin(target.uri, next)) {
            // Credentials belong to the origin they were given for.
            for (auto it = headers.begin(); it != headers.end();) {
                it = Poco::icompare(it->first, "Authorization") == 0 ? headers.erase(it)
                                                                     : std::next(it);
            }
            target.userInfo = next.getUserInfo();
        } else if (!next.getUserInfo().empty()) {
            target.userInfo = next.getUserInfo();
        }
        KLOG(CLog::Info, kChannel, "Redirected to " << nextShown);
        if (const std::string nextExtension = pathExtension(next); !nextExtension.empty()) {
            extension = nextExtension;
        }
        target.uri = next;
        target.shownUrl = nextShown;
    }
}

std::istream& WebRequest::exchange(const Target& target, const Headers& headers,
                                   Poco::Net::HTTPResponse& response) {
    useSession(target.uri);
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, requestTargetOf(target.uri),
                                   Poco::Net::HTTPMessage::HTTP_1_1);
    addCredentials(target, request);
    for (const auto& [name, value] : headers) {
        request.set(name, value);
    }
    if (const std::int64_t offset = resumeOffset; offset > 0) {
        request.set("Range", "bytes=" + std::to_string(offset) + "-");
    }
    session->sendRequest(request);
    try {
        std::istream& body = session->receiveResponse(response);
        skipInterimAnswers(response);
        checkProxyAnswer(*session, response);
        return body;
    } catch (const Poco::Net::MessageException& e) {
        throw MalformedAnswer(e.displayText());
    } catch (const Poco::SyntaxException& e) {
        throw MalformedAnswer(e.displayText());  // Poco's own reading of a Content-Length
    }
}

void WebRequest::skipInterimAnswers(Poco::Net::HTTPResponse& response) {
    for (int skipped = 0; isInterim(response.getStatus()); ++skipped) {
        if (skipped == kMaxInterimAnswers) {
            throw MalformedAnswer("too many interim answers");
        }
        KLOG(CLog::Debug, kChannel, "Interim answer skipped: " << response.getStatus());
        response.clear();
        Poco::Net::HTTPHeaderInputStream head(*session);
        response.read(head);
    }
}

void WebRequest::useSession(const Poco::URI& uri) {
    const bool secure = isSecure(uri);
    const std::uint16_t port = uri.getPort();  // the scheme's own port when none is written
    const ProxyRoute route = proxyRouteFor(uri.getScheme(), uri.getHost());
    if (!route.refusal.empty()) {
        throw ProxyFailure("Proxy setting " + route.refusal + "; the request is not sent");
    }
    if (session->secure() != secure || session->getHost() != uri.getHost() ||
        session->getPort() != port || proxyOf(*session) != route.proxy) {
        session = CreateSession(uri.getHost(), secure, port, route.proxy);
        logRoute(uri, route);
    }
}

void WebRequest::logRoute(const Poco::URI& uri, const ProxyRoute& route) const {
    const std::string server = uri.getScheme() + "://" + hostAndPort(uri.getHost(), uri.getPort());
    if (route.proxy) {
        KLOG(CLog::Info, kChannel,
             "Connecting to " << server << " through proxy " << route.proxy->address() << " ("
                              << route.variable << ")");
    } else if (!route.variable.empty()) {
        KLOG(CLog::Info, kChannel,
             "Connecting to " << server << " without a proxy: " << route.variable << " lists "
                              << uri.getHost());
    }
}

std::string WebRequest::throughProxy(const std::string& shown) const {
    const std::optional<Proxy> proxy = proxyOf(*session);
    return proxy ? shown + " through proxy " + proxy->address() : shown;
}

void WebRequest::addCredentials(const Target& target, Poco::Net::HTTPRequest& request) const {
    if (target.userInfo.empty()) {
        return;
    }
    const std::size_t colon = target.userInfo.find(':');
    const std::string user = target.userInfo.substr(0, colon);
    const std::string password =
        colon == std::string::npos ? std::string() : target.userInfo.substr(colon + 1);
    KLOG(CLog::Debug, kChannel, "Authenticate with " << user);
    Poco::Net::HTTPBasicCredentials(user, password).authenticate(request);
}

void WebRequest::acceptResponse(const std::string& requestTarget,
                                const Poco::Net::HTTPResponse& response,
                                const BodyFraming& framing) {
    contentLength = framing.length;
    if (framing.lengthIgnored) {
        KLOG(CLog::Warning, kChannel,
             "Content-Length ignored beside Transfer-Encoding: chunked in response of request "
                 << requestTarget);
    } else if (contentLength == -1) {
        KLOG(CLog::Warning, kChannel,
             "ContentLength not found in response of request " << requestTarget);
    }
    ok = isAccepted(response.getStatus());
    if (response.getStatus() == Poco::Net::HTTPResponse::HTTP_PARTIAL_CONTENT) {
        if (!acceptContentRange(response)) {
            // Not a byte of it may land at the offset; nor is it worth reading into the log.
            refuse();
            rangeMismatch = true;
            releaseBody();
            closeConnection();
            return;
        }
    } else if (ok) {
        resourceSize = contentLength;
        if (resumeOffset > 0) {
            KLOG(CLog::Warning, kChannel,
                 "Range ignored by the server: request " << requestTarget
                                                         << " answered with the whole resource");
            resumeOffset = 0;
        }
    }
    if (response.getStatus() == Poco::Net::HTTPResponse::HTTP_REQUESTED_RANGE_NOT_SATISFIABLE) {
        resolveUnsatisfiableRange(response);
    }
    if (!ok) {
        captureErrorBody(requestTarget, response);
    }
    if (const auto found = response.find("Content-Disposition"); found != response.end()) {
        if (auto suggested = dispositionExtension(found->second)) {
            extension = std::move(*suggested);
        }
    }
    updateProgress();
}

// A 206 must carry the bytes asked for: from the resume offset to the resource's end.
bool WebRequest::acceptContentRange(const Poco::Net::HTTPResponse& response) {
    const std::string value = response.get("Content-Range", "");
    const std::optional<ContentRange> range = parseContentRange(value);
    const std::int64_t offset = resumeOffset;
    const std::int64_t length = contentLength;
    const char* fault = nullptr;
    if (!range) {
        fault = "malformed";
    } else if (range->first != offset) {
        fault = "not the range requested";
    } else if (length != -1 && range->last - range->first + 1 != length) {
        fault = "not the Content-Length";
    } else if (range->total && *range->total != range->last + 1) {
        fault = "not up to the end";
    }
    if (fault != nullptr) {
        KLOG(CLog::Error, kChannel,
             "Bad response header: Content-Range: " << value << " (" << fault
                                                    << ": bytes=" << offset << "-, Content-Length "
                                                    << length << ")");
        return false;
    }
    resourceSize = range->total.value_or(-1);
    return true;
}

// A 416 whose total equals the resume offset means the file is already whole.
void WebRequest::resolveUnsatisfiableRange(const Poco::Net::HTTPResponse& response) {
    const std::string& range = response.get("Content-Range");
    const std::size_t slash = range.rfind('/');
    if (slash == std::string::npos) {
        return;
    }
    const std::optional<std::uint64_t> total = leadingUnsigned(range.substr(slash + 1));
    if (!total) {
        KLOG(CLog::Error, kChannel, "Bad response header: Content-Range: " << range);
        status = TransferStatus::Failed;
        return;
    }
    resourceSize = static_cast<std::int64_t>(*total);
    contentLength =
        static_cast<std::int64_t>(*total - static_cast<std::uint64_t>(resumeOffset.load()));
    ok = contentLength == 0;
    if (ok) {
        discardBody();
    }
}

void WebRequest::captureErrorBody(const std::string& requestTarget,
                                  const Poco::Net::HTTPResponse& response) {
    std::ostringstream text;
    response.write(text);
    while (CanRead()) {
        ReadChunk(text);
    }
    status = TransferStatus::Failed;
    KLOG(CLog::Error, kChannel,
         "Request " << throughProxy(requestTarget) << " failed,\n  response:\n"
                    << text.str());
}

void WebRequest::discardBody() {
    std::streamsize left = kMaxDiscardedBody;
    while (bodyGood() && left > 0) {
        left -= readBody(buffer_.get(), std::min<std::streamsize>(left, kChunkSize));
    }
    if (!bodyEnded()) {
        closeConnection();
    }
}

void WebRequest::failConnection(const std::string& shownUrl, const std::string& reason) {
    ok = false;
    releaseBody();
    closeConnection();
    status = TransferStatus::ConnectionFailed;
    KLOG(CLog::Error, kChannel, "Error connecting to " << shownUrl << ": " << reason);
}

void WebRequest::refuse() {
    ok = false;
    status = TransferStatus::Failed;
}

void WebRequest::refuseMalformed(const std::string& reason) {
    refuse();
    releaseBody();
    closeConnection();
    KLOG(CLog::Error, kChannel, "Malformed response to request " << target_ << ": " << reason);
}

void WebRequest::closeConnection() {
    try {
        session->reset();
    } catch (const Poco::Exception&) {
        // the connection is gone either way
    }
}

void WebRequest::updateProgress() {
    const std::int64_t whole = contentLength + resumeOffset;
    if (contentLength != -1 && whole > 0) {
        progress = static_cast<double>(received) / static_cast<double>(whole);
    }
}

bool WebRequest::CanRead() {
    if (bodyStream == nullptr) {
        return false;
    }
    const std::int64_t length = contentLength;
    const bool ended = bodyEnded();
    if (!ended && (bytesRead < length || length == -1)) {
        if (bodyGood()) {
            if (!tooSlow()) {
                return true;
            }
            KLOG(CLog::Warning, kChannel,
                 "Transfer too slow: request "
                     << target_ << " moved " << windowBytes_ << " bytes in "
                     << std::chrono::duration<double>(lowSpeedLimit.window).count()
                     << " s; connection closed");
            endBody(TransferStatus::Interrupted);
            return false;
        }
        if (chunks_ && chunks_->failed()) {
            KLOG(CLog::Warning, kChannel,
                 "Malformed chunked body: request " << target_ << "; connection closed");
        }
        // Bytes of a chunked body are missing whatever its Content-Length says.
        const bool missing = chunks_ || (length != -1 && received < resumeOffset + length);
        endBody(missing ? TransferStatus::Interrupted : TransferStatus::Failed);
        return false;
    }
    // The connection closed before the announced bytes or the last chunk arrived.
    if ((length != -1 && bytesRead < length) || (chunks_ && !chunks_->finished())) {
        endBody(TransferStatus::Interrupted);
        return false;
    }
    // Whatever followed the body would be read as the next answer.
    const bool outOfStep = closeAfterBody_ || (chunks_ && chunks_->unused() > 0);
    releaseBody();
    if (outOfStep) {
        closeConnection();
    }
    status = TransferStatus::Complete;
    return false;
}

bool WebRequest::tooSlow() {
    const auto now = std::chrono::steady_clock::now();
    if (now - windowStart_ < lowSpeedLimit.window) {
        return false;
    }
    if (windowBytes_ < lowSpeedLimit.bytes) {
        return true;
    }
    windowStart_ = now;
    windowBytes_ = 0;
    return false;
}

void WebRequest::endBody(TransferStatus outcome) {
    if (outcome == TransferStatus::Interrupted && chunks_ && received >= 0) {
        // Bytes of a chunk that did not arrive whole cannot be trusted.
        received = received - chunks_->unconfirmed();
    }
    releaseBody();
    closeConnection();
    status = outcome;
}

std::int64_t WebRequest::ReadChunk(std::ostream& out) {
    if (bodyStream == nullptr) {
        return 0;
    }
    const std::streamsize count = readBody(buffer_.get(), kChunkSize);
    if (count > 0) {
        deliver(out, count);
        windowBytes_ += count;
    }
    if (bodyBad()) {
        closeConnection();
    }
    return count;
}

void WebRequest::openBody(std::istream& stream, const Poco::Net::HTTPResponse& response,
                          const BodyFraming& framing) {
    bodyStream = &stream;
    directBody_ = nullptr;
    chunks_.reset();
    closeAfterBody_ = framing.lengthIgnored || !response.getKeepAlive();
    windowStart_ = std::chrono::steady_clock::now();
    windowBytes_ = 0;
    auto* reader = dynamic_cast<SessionBodyReader*>(session.get());
    if (reader != nullptr) {
        directBody_ = reader;
        directLeft_ = hasBody(response) ? framing.length : 0;
        if (hasBody(response) && framing.chunked) {
            chunks_.emplace();
        }
        directEnded_ = directLeft_ == 0;
        directFailed_ = false;
    }
}

void WebRequest::releaseBody() {
    bodyStream = nullptr;
    directBody_ = nullptr;
    chunks_.reset();
}

bool WebRequest::bodyEnded() const {
    return directBody_ != nullptr ? directEnded_ : bodyStream->eof();
}

bool WebRequest::bodyGood() const {
    return directBody_ != nullptr ? !directEnded_ && !directFailed_ : bodyStream->good();
}

bool WebRequest::bodyBad() const {
    return directBody_ != nullptr ? directFailed_ : bodyStream->bad();
}

std::streamsize WebRequest::readBody(char* to, std::streamsize count) {
    if (directBody_ != nullptr) {
        return readDirect(to, count);
    }
    bodyStream->read(to, count);
    return bodyStream->gcount();
}

// Waits for the first bytes, then takes what is already there, up to count and never past the
// announced length.
std::streamsize WebRequest::readDirect(char* to, std::streamsize count) {
    std::streamsize total = 0;
    try {
        while (total < count && !directEnded_) {
            std::streamsize wanted = count - total;
            if (directLeft_ >= 0) {
                wanted = std::min<std::streamsize>(wanted, directLeft_);
            }
            if (chunks_ && chunks_->dataLeft() > 0) {
                // Only chunk data: it lands where it belongs, no framing to take out.
                wanted = std::min<std::streamsize>(wanted, chunks_->dataLeft());
            }
            const int n = wanted > 0 ? directBody_->readBody(to + total, wanted) : 0;
            if (n <= 0) {
                directEnded_ = true;
                break;
            }
            std::streamsize body = n;
            if (chunks_) {
                body = static_cast<std::streamsize>(
                    chunks_->decode(to + total, static_cast<std::size_t>(n)));
                directFailed_ = chunks_->failed();
                directEnded_ = chunks_->finished();
            }
            total += body;
            if (directLeft_ > 0) {
                directLeft_ -= n;
            }
            if (directLeft_ == 0) {
                directEnded_ = true;
            } else if (directFailed_ || directEnded_) {
                break;
            } else if (total > 0 && !directBody_->bodyDataReady()) {
                break;  // a chunk's framing alone is no reason to return empty-handed
            }
        }
    } catch (const std::exception&) {
        directFailed_ = true;  // as a stream's bad state: a read error, not an end of data
    }
    return total;
}

void WebRequest::deliver(std::ostream& out, std::streamsize count) {
    out.write(buffer_.get(), count);
    received = out.fail() ? -1 : static_cast<std::int64_t>(out.tellp());
    updateProgress();
    bytesRead += count;
}

}  // namespace Korvane::UpdateManager
