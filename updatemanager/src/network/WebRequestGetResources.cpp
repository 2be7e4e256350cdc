/*
 * Fetches a JSON document over this WebRequest and parses it into a property tree while keeping
 * how much of the reply is held in memory bounded. GetResources runs Perform, then copies the body
 * chunk by chunk into a string for as long as CanRead holds, and hands the text to JsonReader only
 * when the transfer ended Complete. Every other outcome is logged on the "web" channel and returns
 * false.
 */
#include <cstdint>
#include <sstream>

#include "common/CLog.h"
#include "updatemanager/src/JsonReader.h"
#include "updatemanager/src/network/WebRequest.h"

namespace Korvane::UpdateManager {

namespace {

constexpr const char* kChannel = "web";

// Beyond this the reply would not parse anyway, so it is not read: memory stays bounded
// whatever the server sends.
constexpr auto kMaxReply = static_cast<std::int64_t>(JsonReader::kMaxSize);

void logReceived(const std::string& text) {
    KLOG(CLog::Debug, kChannel, "Received:" << kLogContinuation << text);
}

void logTooLarge() {
    KLOG(CLog::Error, kChannel,
         "Failed to get resources, reply larger than " << kMaxReply << " bytes.");
}

}  // namespace

bool WebRequest::GetResources(const std::string& url, boost::property_tree::ptree& reply,
                              const Headers& headers) {
    Perform(url, headers);
    // A refused or failed response head leaves no body to read.
    if (!ok) {
        return false;
    }
    // The unread rest stays on the connection; the next Perform closes it.
    if (contentLength > kMaxReply) {
        logTooLarge();
        return false;
    }
    std::ostringstream body;
    // CanRead sets status once it returns false, so the switch below sees how the body ended.
    while (CanRead()) {
        ReadChunk(body);
        // This catches bodies with no announced length (contentLength -1 passes the check above);
        // the size is checked after each chunk, so at most one chunk past the limit is ever held.
        if (bytesRead > kMaxReply) {
            logTooLarge();
            return false;
        }
    }
    switch (status) {
        case TransferStatus::Complete: {
            const std::string text = body.str();
            try {
                boost::property_tree::ptree parsed = JsonReader::parse(text);
                // reply is swapped in only after a successful parse, so it keeps its old contents
                // on every false return.
                reply.swap(parsed);
                return true;
            } catch (const boost::property_tree::json_parser::json_parser_error& e) {
                KLOG(CLog::Error, kChannel,
                     "Invalid json format Response: " << e.message() << " (line " << e.line()
                                                      << ")");
            } catch (...) {
                KLOG(CLog::Error, kChannel, "Fatal error reading json response.");
            }
            // The raw text is logged only at Debug level, after the error.
            logReceived(text);
            return false;
        }
        case TransferStatus::Interrupted:
            KLOG(CLog::Error, kChannel, "Failed to get resources, connection interrupted.");
            return false;
        case TransferStatus::ConnectionFailed:
            KLOG(CLog::Error, kChannel, "Failed to get resources, connection failed.");
            return false;
        default:
            KLOG(CLog::Error, kChannel, "Failed to get resources. Unknown error.");
            return false;
    }
}

}  // namespace Korvane::UpdateManager
