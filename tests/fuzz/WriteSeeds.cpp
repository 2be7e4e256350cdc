// Writes the seed corpora under the folder named on the command line (tests/fuzz/corpus): valid
// samples made by the project's own code and test fixtures (the published reply in
// resources_reply comes from tools/publish-releases on the manifest of docs/publishing.md). Run by
// hand when a format changes:
//     build/tests/fuzz/fuzz_write_seeds tests/fuzz/corpus
#include <boost/property_tree/json_parser.hpp>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fuzz/ReleaseSignatureKey.h"
#include "tests/support/FileBytes.h"
#include "tests/support/PeImageBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZipArchiveBytes.h"
#include "updatemanager/src/download/ConfirmFile.h"
#include "updatemanager/src/download/ReleaseKeys.h"

namespace {

namespace fs = std::filesystem;
using Korvane::Test::readFileBytes;
using Korvane::Test::writeFileBytes;

struct Seed {
    std::string name;
    std::string bytes;
};

void writeSeeds(const fs::path& corpus, const std::string& target, const std::vector<Seed>& seeds) {
    fs::create_directories(corpus / target);
    for (const Seed& seed : seeds) {
        writeFileBytes(corpus / target / seed.name, seed.bytes);
    }
}

std::vector<Seed> resourcesReplies() {
    const std::string element =
        R"({"product_sku":"SKU-X","product_id":"1234","name":"Server Name",)"
        R"("permalink":"http://127.0.0.1/p.exe","version":"12.3.4",)"
        R"("links":{"product_page":{"href":"http://127.0.0.1/page"},)"
        R"("faq_page":{"href":"http://127.0.0.1/faq"},"buy":{"href":"http://127.0.0.1/buy"},)"
        R"("product_resources":{"href":"http://127.0.0.1/res"}},)"
        R"("release_notes_html":"<p>\u201cNew\u201d</p>","platform_min_version":"10",)"
        R"("platform_max_version":"11","platform_display_version":"Windows 10",)"
        R"("size":"1048576","checksum":"0123456789abcdef0123456789abcdef",)"
        R"("sha256":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",)"
        R"("signature":"c2lnbmF0dXJl",)"
        R"("components":[{"checksum":"c1","kind":"core","hash":"h1","size":"10",)"
        R"("sha256":{"not":"text"},"signature":"",)"
        R"("permalink":"http://127.0.0.1/core.zip"},{"checksum":"c2","kind":"kvx","hash":"h2",)"
        R"("size":"20","permalink":"http://127.0.0.1/x.kvx"}]})";
    const std::string minimal =
        R"({"product_sku":"1234","name":"Product","permalink":"http://127.0.0.1/i.exe",)"
        R"("version":"2.4.1","resources_site_link":"http://127.0.0.1/site"})";
    return {
        {"every-member", R"({"resources":[)" + element + "]}"},
        {"two-products", R"({"resources":[)" + minimal + "," + element + "]}"},
        {"no-resources", R"({"products":[]})"},
    };
}

std::vector<Seed> confirmFiles() {
    Korvane::Test::TempDir dir;
    const fs::path file = dir / "setup.exe";
    writeFileBytes(file, "abc");
    Korvane::UpdateManager::WriteConfirmFile(file, "", "");
    const std::string written = readFileBytes(Korvane::UpdateManager::ConfirmFilePath(file));
    Korvane::UpdateManager::WriteConfirmFile(file, "0123456789abcdef0123456789abcdef", ".msi");
    const std::string withExtension = readFileBytes(Korvane::UpdateManager::ConfirmFilePath(file));
    return {{"written", written},
            {"with-extension", withExtension},
            {"number-size", R"({"size": 3, "checksum": "x", "extension": ".zip"})"}};
}

std::vector<Seed> scannerFiles() {
    return {
        {"macros-and-rules", R"({"version": "1.2", "self": {"sku": "updater", "type": "app"},
  "macros": {
    "withSku": {"sku": "MS", "name": "Macro Name", "type": "plugin", "get_resources": false,
                "macARM_patch_needed": true, "uninstaller": "<data>/m1",
                "rules": [{"file": "/m.exe"}, {"json": "/m.json"}]},
    "withId": {"product_id": 7, "name": "Id Macro"},
    "props": {"name": "P", "properties": {"edition": "std", "tier": "1"},
              "prefs_path": "<data>/<edition>-<tier>"}
  },
  "scanner": [
    {"name": "A", "product_id": " 12 "},
    {"macro": "withSku", "get_resources": "yes"},
    {"macro": "props", "sku": "S", "type": "tp", "name": "Nm", "properties": {"edition": "pro"},
     "prefs_path": "<data>/<name>-<sku>-<product_id>-<type>-<edition>-<tier>-<nope>-a<b"},
    {"name": "B", "sku": "S2", "uninstaller": {"windows": "/w1;/w2", "linux": "/x"},
     "uninstaller_min_version": {"windows": "2.0"}, "prefs_path": {"windows": "<user>/prefs"}},
    {"name": "C", "sku": "S3", "rules": [{"file": "<pf64>/C/c.exe", "json": "<user>/c.json"},
     {"regkey": ["HKEY_LOCAL_MACHINE", "SOFTWARE\\Vendor\\C", "Version"]}],
     "rules_windows": [{"file": "<pf32>/C/c.exe"}]}
  ]})"},
        {"one-product", R"({"scanner": [{"name": "A", "sku": "S"}]})"},
    };
}

std::vector<Seed> registryFiles() {
    const std::string key = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvane\\Product]\r\n";
    const std::string unicode = "Windows Registry Editor Version 5.00\r\n\r\n" + key +
                                "\"Version\"=\"2.4.1\"\r\n\"InstallDir\"=\"C:\\\\Program "
                                "Files\\\\\\\"x\\\"\"\r\n@=\"default\"\r\n\r\n"
                                "[HKEY_CURRENT_USER\\Software\\Korvane]\r\n@=\"user\"\r\n"
                                "\"Size\"=dword:0000002a\r\n\"Data\"=hex:01,02,\\\r\n  03\r\n";
    std::string utf16 = "\xFF\xFE";
    for (const char c : unicode) {
        utf16 += c;
        utf16 += '\0';
    }
    return {
        {"unicode", unicode},
        {"utf16le", utf16},
        {"regedit4", "REGEDIT4\r\n\r\n" + key + "\"Version\"=hex(1):32,2e,34,00\r\n"},
        {"deletions", "\xEF\xBB\xBFWindows Registry Editor Version 5.00\n" + key +
                          "\"Version\"=\"1\"\n[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Korvane]\n" + key +
                          "\"Version\"=-\n\"Version\"=hex(2):41,00,00,00\n[HKEY_CLASSES_ROOT]\n"
                          "\"x\"=hex(1):41,00,42,00,00,00\n"},
    };
}

std::vector<Seed> peImages() {
    using Korvane::Test::buildPeImage;
    using Korvane::Test::PeImageOptions;
    PeImageOptions plus;
    plus.pe32Plus = true;
    plus.fileVersion = {10, 2, 300, 4};
    PeImageOptions noVersion;
    noVersion.versionResource = false;
    PeImageOptions noFixed;
    noFixed.fixedFileInfo = false;
    return {{"pe32", buildPeImage()},
            {"pe32plus", buildPeImage(plus)},
            {"no-version-resource", buildPeImage(noVersion)},
            {"no-fixed-file-info", buildPeImage(noFixed)}};
}

std::vector<Seed> httpHeaders() {
    return {{"range", "bytes 900-999/1000"},
            {"range-open-total", "bytes 0-0/*"},
            {"range-unsatisfied", "bytes */1000"},
            {"range-upper-case", "BYTES 5-9/10"},
            {"disposition", "attachment; filename=setup.msi"},
            {"disposition-quoted", "attachment; filename=\"pack.zip\""},
            {"disposition-dots", "inline;filename=a.b.c.tar.gz"}};
}

std::vector<Seed> commandLines() {
    return {
        {"updater", R"("/opt/Korvane/updater" --product-sku demo-product --server )"
                    R"(http://127.0.0.1:8080 --affinity beta -- "/opt/My Product/run" "" --x)"},
        {"backslashes", R"(p a\\\"b "a\\" b c\ "x"" y" a""b)"},
        {"program-name", R"("C:\Program Files\p.exe" a"b c"d	e)"},
    };
}

std::vector<Seed> zipArchives() {
    using Korvane::Test::zipArchiveBytes;
    using Korvane::Test::ZipEntry;
    return {
        {"files-and-folders", zipArchiveBytes({{"readme.txt", "read me"},
                                               {"bin/", "", 040755},
                                               {"bin/tool.txt", "tool"},
                                               {"empty/", "", 040755}})},
        {"one-file", zipArchiveBytes({{"a.txt", "a"}})},
        {"climbing-name", zipArchiveBytes({{"../escaped.txt", "out"}})},
        {"link", zipArchiveBytes({{"link", "/tmp", 0120777}, {"link/x.txt", "x"}})},
    };
}

// The first byte sets the size of the pieces the body arrives in (see ChunkedBodyFuzz.cpp).
std::vector<Seed> chunkedBodies() {
    return {
        {"two-chunks",
         "\x02"
         "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n"},
        {"extensions-and-trailers",
         "\x20"
         "5;name=\"x;y\"\r\nhello\r\n0;last\r\nDigest: x\r\nA: b\r\n\r\nafter"},
        {"bare-line-feeds",
         "\x07"
         "A\n0123456789\nb\nabcdefghijk\n0\n\n"},
        {"cut",
         "\x01"
         "7fffffffffffffff\r\nab"},
    };
}

// A proxy value, then on the last line the host a no_proxy list (the lines before) is asked about.
std::vector<Seed> proxyVariables() {
    return {
        {"credentials", "http://al%69ce:p%40ss%3Aw%2Frd@proxy.example:3128"},
        {"ipv6", "http://[2001:db8::1]"},
        {"refused-scheme", "socks5://someone:secret@proxy.example:1080"},
        {"no-proxy-names", " other.org ,  .example.com, [::1]:8080\nwww.Example.COM"},
        {"no-proxy-networks", "127.0.0.0/8,10.0.0.0/8,::1/128\n127.1.2.3"},
    };
}

std::vector<Seed> userDirs() {
    return {{"xdg-user-dirs",
             "# This file is written by xdg-user-dirs-update\n"
             "# XDG_DESKTOP_DIR=\"/commented/out\"\n"
             "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
             "XDG_DOWNLOAD_DIR=\"/srv/down \\\"loads\\\"\"\n"
             "XDG_DOCUMENTS_DIR=\"Dokumente\"\n"}};
}

std::vector<Seed> logSettings() {
    return {{"channels", " info , web : error ,download:1"}, {"level", "debug"}};
}

std::vector<Seed> urls() {
    return {{"password", "http://user:s%65cret@127.0.0.1:8080/api/resources?x=1#y"},
            {"no-scheme", "user:pw@host/path"}};
}

// The product id, then the installer URL.
std::vector<Seed> downloadFileNames() {
    return {{"published", "1234\nhttp://127.0.0.1:8080/files/demo-product/1.1/setup-1.1.exe?v=2#x"},
            {"dot-segment", "demo-product\nhttp://127.0.0.1/dl/%2e%2E"}};
}

std::vector<Seed> releaseSignatures() {
    const std::string text = Korvane::UpdateManager::SignedReleaseText(
        "demo-product", "1.1", 6291456, std::string(64, 'a'));
    return {{"good", Korvane::Fuzz::releaseSignatureKey().Sign(text) + "\n" + text},
            {"unsigned", "\n" + text}};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "Usage: fuzz_write_seeds CORPUS_FOLDER\n";
        return 2;
    }
    const fs::path corpus = argv[1];
    writeSeeds(corpus, "resources_reply", resourcesReplies());
    writeSeeds(corpus, "confirm_file", confirmFiles());
    writeSeeds(corpus, "scanner_file", scannerFiles());
    writeSeeds(corpus, "registry_file", registryFiles());
    writeSeeds(corpus, "pe_version", peImages());
    writeSeeds(corpus, "http_headers", httpHeaders());
    writeSeeds(corpus, "command_line_words", commandLines());
    writeSeeds(corpus, "zip_extraction", zipArchives());
    writeSeeds(corpus, "chunked_body", chunkedBodies());
    writeSeeds(corpus, "proxy_variables", proxyVariables());
    writeSeeds(corpus, "user_dirs", userDirs());
    writeSeeds(corpus, "log_settings", logSettings());
    writeSeeds(corpus, "url_for_log", urls());
    writeSeeds(corpus, "download_file_name", downloadFileNames());
    writeSeeds(corpus, "release_signature", releaseSignatures());
    return 0;
}
