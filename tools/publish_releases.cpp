// Publishes a catalog of release manifests as a static site that the engine reads as its
// resources server: one reply file per product, platform and channel, the installers and
// components beside them, and an nginx server block that serves it all.
//
//     publish-releases --catalog DIR --out DIR --base-url URL [--listen ADDRESS]
//                      [--tls-certificate FILE --tls-key FILE] [--signing-key FILE]
//
// With --signing-key (an Ed25519 private key in PEM) every published file carries a signature
// that an updater built with the matching public key requires. Refused manifests are reported
// on stderr and skipped; every published reply is a line on stdout. Exit code: 0 something was
// published, 1 nothing was (--out is then as it was), 2 a bad command line or signing key.

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>

#include "tools/publish/NginxSiteConfig.h"
#include "tools/publish/ReleaseCatalog.h"
#include "tools/publish/ReleaseSigner.h"
#include "tools/publish/SitePublisher.h"

namespace {

namespace fs = std::filesystem;
using namespace Korvane::Publish;

constexpr const char* kUsage =
    "usage: publish-releases --catalog DIR --out DIR --base-url URL [--listen ADDRESS]\n"
    "                        [--tls-certificate FILE --tls-key FILE] [--signing-key FILE]\n";

struct Options {
    fs::path catalog;
    SiteSettings site;
};

std::optional<std::map<std::string, std::string>> readPairs(int argc, char** argv) {
    static const char* const kNames[] = {
        "--catalog",         "--out",     "--base-url",   "--listen",
        "--tls-certificate", "--tls-key", "--signing-key"};
    std::map<std::string, std::string> values;
    for (int i = 1; i < argc; i += 2) {
        const std::string name = argv[i];
        if (i + 1 >= argc ||
            std::find(std::begin(kNames), std::end(kNames), name) == std::end(kNames)) {
            return std::nullopt;
        }
        values[name] = argv[i + 1];
    }
    return values;
}

std::string withoutTrailingSlashes(std::string url) {
    while (!url.empty() && url.back() == '/') {
        url.pop_back();
    }
    return url;
}

// Every permalink is the base URL with a path appended.
bool isBaseUrl(const std::string& url) {
    return url.find_first_of("?#") == std::string::npos;
}

// Throws SigningKeyRefused for a --signing-key that cannot sign.
std::optional<Options> parseOptions(int argc, char** argv) {
    auto values = readPairs(argc, argv);
    if (!values) {
        return std::nullopt;
    }
    std::map<std::string, std::string>& v = *values;
    // Given but empty, as from an unset variable, it must not publish unsigned files unnoticed.
    if (v.count("--signing-key") > 0 && v["--signing-key"].empty()) {
        return std::nullopt;
    }
    if (v["--catalog"].empty() || v["--out"].empty() || v["--base-url"].empty() ||
        v["--tls-certificate"].empty() != v["--tls-key"].empty() || !isBaseUrl(v["--base-url"])) {
        return std::nullopt;
    }
    Options options;
    options.catalog = v["--catalog"];
    options.site.out = fs::absolute(v["--out"]).lexically_normal();
    if (!options.site.out.has_filename()) {
        options.site.out = options.site.out.parent_path();
    }
    options.site.baseUrl = withoutTrailingSlashes(v["--base-url"]);
    try {
        options.site.listen =
            v["--listen"].empty() ? ListenAddressOf(options.site.baseUrl) : v["--listen"];
    } catch (const std::invalid_argument&) {
        return std::nullopt;
    }
    if (!IsListenAddress(options.site.listen)) {
        return std::nullopt;
    }
    if (!v["--tls-certificate"].empty()) {
        options.site.tlsCertificate = fs::absolute(v["--tls-certificate"]).lexically_normal();
        options.site.tlsKey = fs::absolute(v["--tls-key"]).lexically_normal();
    }
    if (v.count("--signing-key") > 0) {
        options.site.signer = ReleaseSigner::FromFile(v["--signing-key"]);
    }
    return options;
}

int run(const Options& options) {
    CheckSiteFolder(options.site.out, options.catalog);
    const CatalogReading catalog = ReadReleaseCatalog(options.catalog);
    for (const std::string& refusal : catalog.refusals) {
        std::cerr << "refused " << refusal << "\n";
    }
    if (catalog.releases.empty()) {
        std::cerr << "publish-releases: nothing to publish; " << options.site.out.string()
                  << " stays as it was\n";
        return 1;
    }
    for (const std::string& line : PublishSite(catalog.releases, options.site)) {
        std::cout << line << "\n";
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<Options> options;
    try {
        options = parseOptions(argc, argv);
    } catch (const SigningKeyRefused& e) {
        std::cerr << "publish-releases: " << e.what() << "\n";
        return 2;
    }
    if (!options) {
        std::cerr << kUsage;
        return 2;
    }
    try {
        return run(*options);
    } catch (const std::exception& e) {
        std::cerr << "publish-releases: " << e.what() << "\n";
        return 1;
    }
}
