#include <boost/property_tree/json_parser.hpp>

#include <sstream>

#include "common/CLog.h"
#include "updatemanager/src/network/WebRequest.h"

namespace Korvane::UpdateManager {

namespace {

constexpr const char* kChannel = "web";

void logReceived(const std::string& text) {
    KLOG(CLog::Debug, kChannel, "Received:" << kLogContinuation << text);
}

}  // namespace

bool WebRequest::GetResources(const std::string& url, boost::property_tree::ptree& reply,
                              const Headers& headers) {
    Perform(url, headers);
    if (!ok) {
        return false;
    }
    std::ostringstream body;
    while (CanRead()) {
        ReadChunk(body);
    }
    switch (status) {
        case TransferStatus::Complete: {
            const std::string text = body.str();
            std::istringstream in(text);
            try {
                boost::property_tree::read_json(in, reply);
                return true;
            } catch (const boost::property_tree::json_parser_error& e) {
                KLOG(CLog::Error, kChannel,
                     "Invalid json format Response: " << e.message() << " (line " << e.line()
                                                      << ")");
            } catch (...) {
                KLOG(CLog::Error, kChannel, "Fatal error reading json response.");
            }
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
