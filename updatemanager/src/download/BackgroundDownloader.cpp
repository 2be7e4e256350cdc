#include "updatemanager/src/download/BackgroundDownloader.h"

#include <Poco/Exception.h>
#include <Poco/URI.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iomanip>
#include <string_view>
#include <system_error>
#include <utility>

#include "common/CLog.h"
#include "common/CTiming.h"
#include "updatemanager/src/download/FileChecksum.h"
#include "updatemanager/src/network/UrlForLog.h"

namespace Korvane::UpdateManager {

namespace fs = std::filesystem;

namespace {

constexpr const char* kChannel = "download";

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

// The path in double quotes; a quote or an ampersand inside is preceded by an ampersand.
auto quotedPath(const std::string& path) {
    return std::quoted(path, '"', '&');
}

std::string requestUrl(const std::string& url) {
    Poco::URI uri(startsWithNoCase(url, "http") ? url : "http://" + url);
    if (uri.getScheme().empty()) {
        uri.setScheme("http");
    }
    return uri.toString();
}

double fractionOf(std::int64_t part, std::int64_t whole) {
    return std::min(1.0, static_cast<double>(part) / static_cast<double>(whole));
}

// Creates the file when it is missing and opens it for writing in place, without truncation.
// Chunks are large, so they go straight to the file instead of through a stream buffer.
std::fstream openInPlace(const fs::path& path) {
    std::ofstream(path, std::ios::binary | std::ios::app);
    std::fstream file;
    file.rdbuf()->pubsetbuf(nullptr, 0);
    file.open(path, std::ios::in | std::ios::out | std::ios::binary);
    return file;
}

// The body is written from offset on. An older, longer file must not keep its tail behind the
// new data, so the file is cut there first. A failure shows later as a wrong size.
void startBodyAt(std::fstream& file, const fs::path& path, std::int64_t offset) {
    std::error_code ignored;
    fs::resize_file(path, static_cast<std::uintmax_t>(offset), ignored);
    file.seekp(offset);
}

std::string errorText(const std::exception& error) {
    if (const auto* poco = dynamic_cast<const Poco::Exception*>(&error)) {
        return poco->displayText();
    }
    return error.what();
}

}  // namespace

BackgroundDownloader::BackgroundDownloader() = default;

BackgroundDownloader::~BackgroundDownloader() {
    Stop();
}

void BackgroundDownloader::Download(const DownloadInfo& info, bool single) {
    Stop();
    if (single) {
        index = -1;
    }
    DownloadInfo job = info;
    std::error_code error;
    const fs::path path(info.path);
    if (fs::exists(path, error)) {
        const std::uintmax_t size = fs::file_size(path, error);
        if (!error) {
            job.currentSize = static_cast<std::int64_t>(size);
        }
    }
    if (error) {
        KLOG(CLog::Error, kChannel,
             "Error while reading file size for" << info.path << " : " << error.message());
    }
    state = DownloadState::Idle;
    progress = job.expectedSize > 0 ? fractionOf(job.currentSize, job.expectedSize) : 0.0;
    keepRunning.test_and_set();
    if (startsWithNoCase(job.url, "ftp")) {
        return;  // such a job does nothing at all
    }
    try {
        task = std::async(std::launch::async,
                          [this, job = std::move(job), single] { RunJob(job, single); });
    } catch (const std::system_error& e) {
        KLOG(CLog::Error, kChannel,
             "Error while downloading " << urlForLog(info.url) << " to " << info.path << " : "
                                        << e.what());
        state = DownloadState::Failed;
    }
}

void BackgroundDownloader::DownloadAll(const std::vector<DownloadInfo>& items) {
    if (items.empty()) {
        return;
    }
    std::vector<DownloadInfo> entries = items;  // items may be this very queue
    Stop();  // a finished job may still be on its way out; the queue changes below
    checksums.assign(entries.size(), std::string());
    extensions.assign(entries.size(), std::string());
    queueTotal = 0;
    for (const DownloadInfo& entry : entries) {
        queueTotal += entry.expectedSize;
    }
    queue = std::move(entries);
    index = 0;
    Download(queue.front(), false);
}

void BackgroundDownloader::Stop() {
    keepRunning.clear();
    if (task.valid()) {
        task.get();
    }
}

double BackgroundDownloader::GetProgress() const {
    const std::int32_t at = index;
    const double current = progress;
    if (at < 0 || static_cast<std::size_t>(at) >= queue.size()) {
        return current;
    }
    if (queueTotal <= 0) {
        // No sizes to weigh by: every file counts alike.
        return (at + current) / static_cast<double>(queue.size());
    }
    std::int64_t before = 0;
    for (std::int32_t i = 0; i < at; ++i) {
        before += queue[static_cast<std::size_t>(i)].expectedSize;
    }
    const double atFile = static_cast<double>(queue[static_cast<std::size_t>(at)].expectedSize);
    return (static_cast<double>(before) + atFile * current) / static_cast<double>(queueTotal);
}

void BackgroundDownloader::RunJob(const DownloadInfo& info, bool single) {
    try {
        if (single) {
            HttpDownload(info);
            return;
        }
        for (;;) {
            const std::int32_t at = index;
            const DownloadState now = state;
            if (at < 0 || static_cast<std::size_t>(at) >= queue.size() ||
                (now != DownloadState::Idle && now != DownloadState::Running)) {
                return;
            }
            HttpDownload(queue[static_cast<std::size_t>(at)]);
        }
    } catch (...) {
        // Only a failure while handling another (the log running out of memory, say) gets
        // here: it ends the job, not the process.
        state.exchange(WorthResuming());
    }
}

void BackgroundDownloader::HttpDownload(const DownloadInfo& info) {
    KLOG(CLog::Info, kChannel,
         "HttpDownload Start " << urlForLog(info.url) << " -> " << quotedPath(info.path)
                               << " (expected size: " << info.expectedSize
                               << ", checksum: " << info.checksum);
    DownloadState result = DownloadState::Running;
    downloaded = 0;  // nothing is known of this file yet; an earlier file's count is no guide
    try {
        const std::string url = requestUrl(info.url);
        state.exchange(DownloadState::Running);
        const fs::path path(info.path);
        result = Transfer(info, path, url);
        if (result == DownloadState::Running) {
            result = FinishFile(info, path);
        }
    } catch (const std::exception& e) {
        KLOG(CLog::Error, kChannel,
             "Error while downloading " << urlForLog(info.url) << " to " << info.path << " : "
                                        << withoutPassword(errorText(e), info.url));
        result = WorthResuming();
    }
    // Published last: whoever sees the end of a file also sees its checksum and extension.
    state.exchange(result);
}

DownloadState BackgroundDownloader::Transfer(const DownloadInfo& info, const fs::path& path,
                                             const std::string& url) {
    const std::int64_t size = fs::exists(path) ? static_cast<std::int64_t>(fs::file_size(path)) : 0;
    std::int64_t offset = 0;
    if (info.currentSize != size) {
        fs::remove(path);
    } else if (info.currentSize > 0) {
        offset = size > kResumeMargin ? size - kResumeMargin : 0;
    }
    progress = info.expectedSize > 0 && info.currentSize >= 0
                   ? fractionOf(info.currentSize, info.expectedSize)
                   : 0.0;
    downloaded = offset;

    std::fstream file = openInPlace(path);
    DownloadState result = DownloadState::Running;
    {
        CTiming timing("Download " + info.path, CLog::Notice, true);
        request.resumeOffset = offset;
        request.Perform(url, {});
        expectedTotal = request.contentLength + request.resumeOffset;
        if (request.ok) {
            // resumeOffset is 0 now when the server sent the whole file instead of the range.
            downloaded = request.resumeOffset;
            startBodyAt(file, path, downloaded);
            const std::int32_t at = index;
            (at == -1 ? extension : extensions.at(static_cast<std::size_t>(at))) =
                request.extension;
            progress = request.progress.load();
            while (request.CanRead()) {
                if (request.ReadChunk(file) == 0) {
                    // A body of unannounced length ends with a read that finds nothing.
                    if (request.CanRead() || request.status != TransferStatus::Complete) {
                        result = DownloadState::Interrupted;
                    }
                    break;
                }
                progress = request.progress.load();
                downloaded = request.received;
                if (!keepRunning.test_and_set()) {
                    result = DownloadState::Stopped;
                    break;
                }
            }
            if (result == DownloadState::Running && request.status != TransferStatus::Complete) {
                result = request.status == TransferStatus::Interrupted ? DownloadState::Interrupted
                                                                       : WorthResuming();
            }
        } else {
            result = request.status == TransferStatus::ConnectionFailed ? DownloadState::Interrupted
                                                                        : WorthResuming();
        }
    }
    file.close();
    return result;
}

DownloadState BackgroundDownloader::FinishFile(const DownloadInfo& info, const fs::path& path) {
    KLOG(CLog::Info, kChannel, "Download complete (" << quotedPath(info.path) << ")");
    const std::int32_t at = index;
    const DownloadState verified = Verify(info, at, path);
    if (verified != DownloadState::Completed || at == -1) {
        return verified;
    }
    if (static_cast<std::size_t>(at) + 1 < queue.size()) {
        index = at + 1;
        return DownloadState::Running;
    }
    index = -1;
    return DownloadState::Completed;
}

DownloadState BackgroundDownloader::Verify(const DownloadInfo& info, std::int32_t at,
                                           const fs::path& path) {
    DownloadState result = DownloadState::Completed;
    if (expectedTotal <= 0) {
        KLOG(CLog::Error, kChannel,
             "Invalid expected size for " << info.path << " (" << expectedTotal << ")");
    } else {
        downloaded = FileSizeOrZero(path);
        if (downloaded != expectedTotal) {
            KLOG(CLog::Error, kChannel,
                 "The size of " << info.path << " is " << downloaded << " while " << expectedTotal
                                << " is expected");
            result = DownloadState::Failed;
        }
    }
    checksum.clear();
    if (at != -1) {
        checksums.at(static_cast<std::size_t>(at)).clear();
    }
    if (info.checksum.empty()) {
        KLOG(CLog::Warning, kChannel,
             "No expected checksum for " << info.path << ". Can't verify download.");
        return result;
    }
    std::string computed = ComputeFileChecksum(path);
    KLOG(CLog::Debug, kChannel,
         "Checksum : '" << computed << "'. Expected: '" << info.checksum << "'");
    const bool matches = computed == info.checksum;
    (at == -1 ? checksum : checksums.at(static_cast<std::size_t>(at))) = std::move(computed);
    if (!matches) {
        KLOG(CLog::Error, kChannel, "Bad checksum for " << info.path);
        result = DownloadState::Failed;
    }
    return result;
}

DownloadState BackgroundDownloader::WorthResuming() const {
    return downloaded > kResumeMargin ? DownloadState::Interrupted : DownloadState::Failed;
}

}  // namespace Korvane::UpdateManager
