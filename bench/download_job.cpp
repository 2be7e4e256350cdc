// Runs one background download job, or the checksum pass of its verification, without any window.
//
//     download_job URL PATH EXPECTED_SIZE [CHECKSUM]   exit 0 when the job completed
//     download_job --checksum PATH                     prints the file's MD5, exit 0 when read
//     download_job --digests PATH                      prints its MD5 and SHA-256 from one read
//
// HTTPS trusts what OpenSSL's default locations hold (SSL_CERT_FILE, SSL_CERT_DIR).

#include <charconv>
#include <cstdint>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>

#include "updatemanager/src/download/BackgroundDownloader.h"
#include "updatemanager/src/download/FileChecksum.h"
#include "updatemanager/src/network/SSLContextInitializer.h"

namespace {

using Korvane::UpdateManager::BackgroundDownloader;
using Korvane::UpdateManager::DownloadInfo;
using Korvane::UpdateManager::DownloadState;

// Any other argument count, or a size that does not parse completely, prints this text and exits
// with 2.
constexpr const char* kUsage =
    "usage: download_job URL PATH EXPECTED_SIZE [CHECKSUM]\n"
    "       download_job --checksum PATH\n"
    "       download_job --digests PATH\n";

const char* stateName(DownloadState state) {
    switch (state) {
        case DownloadState::Idle:
            return "Idle";
        case DownloadState::Running:
            return "Running";
        case DownloadState::Interrupted:
            return "Interrupted";
        case DownloadState::Stopped:
            return "Stopped";
        case DownloadState::Completed:
            return "Completed";
        case DownloadState::Failed:
            return "Failed";
    }
    return "?";
}

int printChecksum(const std::string& path) {
    const std::string checksum = Korvane::UpdateManager::ComputeFileChecksum(path);
    // An empty checksum is treated as a read failure and gives exit code 1.
    if (checksum.empty()) {
        std::cerr << "cannot read " << path << "\n";
        return 1;
    }
    std::cout << checksum << "  " << path << "\n";
    return 0;
}

int printDigests(const std::string& path) {
    const auto digests = Korvane::UpdateManager::ComputeFileDigests(path, true);
    // Only an empty MD5 counts as a failure; the SHA-256 is printed as it comes.
    if (digests.md5.empty()) {
        std::cerr << "cannot read " << path << "\n";
        return 1;
    }
    std::cout << digests.md5 << "  " << digests.sha256 << "  " << path << "\n";
    return 0;
}

int runJob(const DownloadInfo& info) {
    // The TLS context stays alive for the whole job, so that HTTPS downloads have it.
    Poco::Korvane::SSLContextInitializer tls;
    BackgroundDownloader downloader;
    downloader.Download(info, true);
    // The download runs as a task; waiting on it, when one was started, makes the job synchronous
    // before its final state is read.
    if (downloader.task.valid()) {
        downloader.task.wait();
    }
    const DownloadState state = downloader.state;
    // Any state other than Completed, such as Stopped or Interrupted, returns 1 and names the
    // state.
    if (state != DownloadState::Completed) {
        std::cerr << "download ended " << stateName(state) << "\n";
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        // The two digest modes need exactly one path and are checked before the download form.
        if (argc == 3 && std::string_view(argv[1]) == "--checksum") {
            return printChecksum(argv[2]);
        }
        if (argc == 3 && std::string_view(argv[1]) == "--digests") {
            return printDigests(argv[2]);
        }
        if (argc != 4 && argc != 5) {
            std::cerr << kUsage;
            return 2;
        }
        DownloadInfo info;
        info.url = argv[1];
        info.path = argv[2];
        const std::string_view size(argv[3]);
        const auto parsed =
            std::from_chars(size.data(), size.data() + size.size(), info.expectedSize);
        // A parse error and trailing characters both reject the size: "12ab" reads 12 but stops
        // before the end.
        if (parsed.ec != std::errc() || parsed.ptr != size.data() + size.size()) {
            std::cerr << kUsage;
            return 2;
        }
        // Without a fifth word, the checksum field keeps its default.
        if (argc == 5) {
            info.checksum = argv[4];
        }
        return runJob(info);
    } catch (const std::exception& e) {
        std::cerr << "download_job: " << e.what() << "\n";
        return 1;
    }
}
