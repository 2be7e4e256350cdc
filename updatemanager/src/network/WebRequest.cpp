#include "updatemanager/src/network/WebRequest.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPBasicCredentials.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/NumberParser.h>
#include <Poco/String.h>
#include <Poco/URI.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

#include "common/CLog.h"
#include "updatemanager/src/network/UrlForLog.h"

namespace Korvane::UpdateManager {

namespace {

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

bool isAccepted(int code) {
    return code == 200 || code == 201 || code == 202 || code == 206;
}

std::string headText(const Poco::Net::HTTPResponse& response) {
    std::ostringstream text;
    response.write(text);
    return text.str();
}

// Leading white space is skipped and reading stops at the first non-digit; nothing when there
// is no digit or the value does not fit in 64 bits.
std::optional<std::uint64_t> leadingUnsigned(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) {
        ++at;
    }
    std::uint64_t value = 0;
    bool digits = false;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
        const std::uint64_t digit = static_cast<std::uint64_t>(text[at] - '0');
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
        digits = true;
    }
    return digits ? std::optional<std::uint64_t>(value) : std::nullopt;
}

// The extension of the file name a Content-Disposition value suggests, when it has one.
std::optional<std::string> dispositionExtension(const std::string& value) {
    std::size_t begin = 0;
    while (begin <= value.size()) {
        const std::size_t end = std::min(value.find_first_of("; ", begin), value.size());
        const std::string_view token(value.data() + begin, end - begin);
        constexpr std::string_view kPrefix = "filename=";
        if (token.substr(0, kPrefix.size()) == kPrefix) {
            std::string_view name = token.substr(kPrefix.size());
            while (!name.empty() && name.back() == '"') {
                name.remove_suffix(1);
            }
            while (!name.empty() && name.front() == '"') {
                name.remove_prefix(1);
            }
            const std::size_t dot = name.rfind('.');
            if (dot == std::string_view::npos) {
                return std::nullopt;
            }
            return std::string(name.substr(dot));
        }
        begin = end + 1;
    }
    return std::nullopt;
}

}  // namespace

// Where one hop of a request goes, and how it is named in messages.
struct WebRequest::Target {
    Poco::URI uri;
    std::string userInfo;  // credentials for this origin, "user:password"
    std::string shownUrl;  // without the password
};

WebRequest::WebRequest(std::chrono::microseconds timeout)
    : session(), timeout_(static_cast<Poco::Timespan::TimeDiff>(timeout.count())) {
    session = CreateSession("", false, 0);
}

WebRequest::~WebRequest() = default;

std::unique_ptr<Poco::Net::HTTPClientSession> WebRequest::CreateSession(const std::string& host,
                                                                        bool secure,
                                                                        std::uint16_t port) const {
    std::unique_ptr<Poco::Net::HTTPClientSession> created;
    if (secure) {
        created = std::make_unique<Poco::Net::HTTPSClientSession>(host, port);
    } else {
        created = std::make_unique<Poco::Net::HTTPClientSession>(host, port);
    }
    created->setTimeout(timeout_, timeout_, timeout_);
    // Poco closes the connection after every request unless told otherwise.
    created->setKeepAlive(true);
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
    } catch (const Poco::Exception& e) {
        failConnection(target.shownUrl, withoutPassword(e.displayText(), url));
    } catch (const std::exception& e) {
        failConnection(target.shownUrl, withoutPassword(e.what(), url));
    }
}

void WebRequest::startTransfer() {
    status = TransferStatus::None;
    progress = 0.0;
    bytesRead = 0;
    if (bodyStream != nullptr) {
        // The rest of the previous body would be read as the next response.
        closeConnection();
        bodyStream = nullptr;
    }
}

void WebRequest::followRedirects(Target& target, const Headers& callerHeaders) {
    Headers headers = callerHeaders;
    for (int redirects = 0;; ++redirects) {
        const std::string requestTarget = requestTargetOf(target.uri);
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
        if (!isRedirect(response)) {
            bodyStream = &body;
            acceptResponse(requestTarget, response);
            return;
        }

        discardBody(body);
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
    return session->receiveResponse(response);
}

void WebRequest::useSession(const Poco::URI& uri) {
    const bool secure = isSecure(uri);
    const std::uint16_t port = uri.getPort();  // the scheme's own port when none is written
    if (session->secure() != secure || session->getHost() != uri.getHost() ||
        session->getPort() != port) {
        session = CreateSession(uri.getHost(), secure, port);
    }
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
                                const Poco::Net::HTTPResponse& response) {
    const std::string lengthText = response.get("Content-Length", "");
    contentLength = lengthText.empty() ? -1 : Poco::NumberParser::parse64(lengthText);
    if (contentLength == -1) {
        KLOG(CLog::Warning, kChannel,
             "ContentLength not found in response of request " << requestTarget);
    }
    ok = isAccepted(response.getStatus());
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
    contentLength =
        static_cast<std::int64_t>(*total - static_cast<std::uint64_t>(resumeOffset.load()));
    ok = contentLength == 0;
    if (ok) {
        discardBody(*bodyStream);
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
         "Request " << requestTarget << " failed,\n  response:\n"
                    << text.str());
}

void WebRequest::discardBody(std::istream& body) {
    std::streamsize left = kMaxDiscardedBody;
    while (body.good() && left > 0) {
        body.read(buffer_.data(), std::min<std::streamsize>(left, buffer_.size()));
        left -= body.gcount();
    }
    if (!body.eof()) {
        closeConnection();
    }
}

void WebRequest::failConnection(const std::string& shownUrl, const std::string& reason) {
    ok = false;
    bodyStream = nullptr;
    closeConnection();
    status = TransferStatus::ConnectionFailed;
    KLOG(CLog::Error, kChannel, "Error connecting to " << shownUrl << ": " << reason);
}

void WebRequest::refuse() {
    ok = false;
    status = TransferStatus::Failed;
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
    const bool ended = bodyStream->eof();
    if (!ended && (bytesRead < length || length == -1)) {
        if (bodyStream->good()) {
            return true;
        }
        bodyStream = nullptr;
        closeConnection();
        status = received >= resumeOffset + length || length == -1 ? TransferStatus::Failed
                                                                   : TransferStatus::Interrupted;
        return false;
    }
    bodyStream = nullptr;
    if (ended && length != -1 && bytesRead < length) {
        // The connection closed before the announced bytes arrived.
        closeConnection();
        status = TransferStatus::Interrupted;
        return false;
    }
    status = TransferStatus::Complete;
    return false;
}

std::int64_t WebRequest::ReadChunk(std::ostream& out) {
    if (bodyStream == nullptr) {
        return 0;
    }
    const std::streamsize count = readIntoBuffer();
    if (count > 0) {
        deliver(out, count);
    }
    if (bodyStream->bad()) {
        closeConnection();
    }
    return count;
}

std::streamsize WebRequest::readIntoBuffer() {
    bodyStream->read(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    return bodyStream->gcount();
}

void WebRequest::deliver(std::ostream& out, std::streamsize count) {
    out.write(buffer_.data(), count);
    received = out.fail() ? -1 : static_cast<std::int64_t>(out.tellp());
    updateProgress();
    bytesRead += count;
}

}  // namespace Korvane::UpdateManager
