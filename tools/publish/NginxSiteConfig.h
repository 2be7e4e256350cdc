#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace Korvane::Publish {

struct NginxSiteSettings {
    std::string listen;                    // nginx "listen" address, e.g. "127.0.0.1:8080"
    std::filesystem::path tlsCertificate;  // absolute; empty with tlsKey: plain HTTP
    std::filesystem::path tlsKey;
    std::filesystem::path webRoot;      // absolute
    std::vector<std::string> channels;  // named channels published, each a reachable segment
};

// A map and a server block to include inside an nginx "http" block. The request header
// Api-Affinity picks a channel's replies only when it names a published channel, so a header
// never becomes a path on its own; any other value gets the default replies.
// Throws std::invalid_argument when a path cannot be written in nginx's syntax.
std::string NginxSiteConfig(const NginxSiteSettings& settings);

// "host:port" of an http or https URL; the scheme's port when the URL names none.
// Throws std::invalid_argument for other URLs.
std::string ListenAddressOf(const std::string& url);

// True when `address` can stand after "listen" as one word.
bool IsListenAddress(const std::string& address);

}  // namespace Korvane::Publish
