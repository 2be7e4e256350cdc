#include "updatemanager/src/download/BackgroundDownloader.h"

#include <Poco/Exception.h>
#include <Poco/URI.h>

#include <algorithm>
#include <cctype>
#include <iomanip>
#include <optional>
#include <ostream>
#include <string_view>
#include <system_error>
#include <utility>

#include "common/CLog.h"
#include "common/CTiming.h"
#include "updatemanager/src/download/ConfirmFile.h"
#include "updatemanager/src/download/DownloadFile.h"
#include "updatemanager/src/download/FileChecksum.h"
#include "updatemanager/src/download/TrailingChecksum.h"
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

std::string restartReason(const WebRequest& request, std::int64_t onDisk) {
    if (request.rangeMismatch) {
        return "the server answered with another range";
    }
    return "the resource has " + std::to_string(request.resourceSize) + " bytes, fewer than the " +
           std::to_string(onDisk) + " on disk";
}

// The file on disk is no prefix of the resource: the answer shows the resource is shorter, or
// the server cannot answer the range as asked. Nothing of the answer has been written.
bool resumeUnusable(const WebRequest& request, std::int64_t onDisk) {
    return request.resumeOffset > 0 &&
           (request.rangeMismatch || (request.resourceSize >= 0 && request.resourceSize < onDisk));
}

bool isSha256Text(const std::string& text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return std::isxdigit(static_cast<unsigned char>(c)) != 0;
           });
}

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    });
    return text;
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
    outOfRoom = false;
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
    transferChecksum_ = {};
    const fs::path path(info.path);
    try {
        const std::string url = requestUrl(info.url);
        state.exchange(DownloadState::Running);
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
    if (result == DownloadState::Interrupted) {
        KLOG(CLog::Warning, kChannel,
             "Download of " << quotedPath(info.path) << " interrupted with " << FileSizeOrZero(path)
                            << " bytes on disk");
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
    // With a published size the server need not be asked at all when the file cannot fit.
    if (info.expectedSize > 0 && !HasRoomFor(info, path, info.expectedSize - offset)) {
        return DownloadState::Failed;
    }

    CTiming timing("Download " + info.path, CLog::Notice, true);
    request.resumeOffset = offset;
    request.Perform(url, {});
    if (resumeUnusable(request, size)) {
        KLOG(CLog::Warning, kChannel,
             "Cannot resume " << quotedPath(info.path) << ": " << restartReason(request, size)
                              << "; downloading it again from the start");
        request.resumeOffset = 0;
        request.Perform(url, {});
    }
    const std::int64_t announced = request.contentLength;
    expectedTotal = announced == -1 ? -1 : announced + request.resumeOffset;
    if (!request.ok) {
        return request.status == TransferStatus::ConnectionFailed ? DownloadState::Interrupted
                                                                  : WorthResuming();
    }
    // Without a published size the announced length is the best guess of the rest; an answer of
    // unknown length is only held to the margin.
    if (info.expectedSize <= 0 && !HasRoomFor(info, path, std::max<std::int64_t>(announced, 0))) {
        return DownloadState::Failed;
    }
    // resumeOffset is 0 now when the server sent the whole file instead of the range.
    downloaded = request.resumeOffset;
    DownloadFile file;
    if (!file.Open(path, downloaded)) {
        KLOG(CLog::Error, kChannel,
             "Cannot write " << quotedPath(info.path) << ": " << file.error().message());
        return WriteFailed(file.error(), DownloadState::Failed);
    }
    const std::int32_t at = index;
    (at == -1 ? extension : extensions.at(static_cast<std::size_t>(at))) = request.extension;
    progress = request.progress.load();
    DownloadState result = ReceiveBody(info, file);
    // A failed write ended the body at once; some file systems report one only on closing.
    if (!file.Close()) {
        KLOG(CLog::Error, kChannel,
             "Error writing " << quotedPath(info.path) << ": " << file.error().message());
        downloaded = file.position();
        result = WriteFailed(file.error(), WorthResuming());
    }
    return result;
}

// The rest of the file and kDiskMargin must fit into what an unprivileged user may still write.
bool BackgroundDownloader::HasRoomFor(const DownloadInfo& info, const fs::path& path,
                                      std::int64_t rest) {
    std::error_code error;
    const fs::space_info space =
        fs::space(path.has_parent_path() ? path.parent_path() : fs::path("."), error);
    if (error) {
        return true;  // opening the file names what is wrong with its folder
    }
    const auto needed = static_cast<std::uintmax_t>(std::max<std::int64_t>(rest, 0) + kDiskMargin);
    if (needed <= space.available) {
        return true;
    }
    KLOG(CLog::Error, kChannel,
         "Not enough disk space for " << info.path << ": " << needed << " bytes needed, "
                                      << space.available << " free");
    outOfRoom = true;
    return false;
}

// A full disk fails the job, unlike other write errors, yet its bytes stay: once room is made, a
// resume fetches only the rest.
DownloadState BackgroundDownloader::WriteFailed(const std::error_code& error,
                                                DownloadState otherwise) {
    if (error != std::errc::no_space_on_device) {
        return otherwise;
    }
    outOfRoom = true;
    return DownloadState::Failed;
}

DownloadState BackgroundDownloader::ReceiveBody(const DownloadInfo& info, DownloadFile& file) {
    // Summed while the body arrives, only when there is a checksum to compare with.
    std::optional<TrailingChecksum> sum;
    if (!info.checksum.empty() || !info.sha256.empty()) {
        sum.emplace(fs::path(info.path), file.position(), !info.sha256.empty());
    }
    std::ostream out(&file);
    while (request.CanRead()) {
        const std::int64_t moved = request.ReadChunk(out);
        if (file.error()) {
            return DownloadState::Failed;  // the caller names the error
        }
        if (moved == 0) {
            // A body of unannounced length ends with a read that finds nothing.
            if (request.CanRead() || request.status != TransferStatus::Complete) {
                return KeepTrustedBytes(file);
            }
            break;
        }
        progress = request.progress.load();
        downloaded = request.received;
        if (sum) {
            sum->Advance(file.position());
        }
        if (!keepRunning.test_and_set()) {
            return DownloadState::Stopped;
        }
    }
    if (request.status != TransferStatus::Complete) {
        return request.status == TransferStatus::Interrupted ? KeepTrustedBytes(file)
                                                             : WorthResuming();
    }
    if (sum) {
        transferChecksum_ = {sum->Finish(file.position()), file.position()};
    }
    return DownloadState::Running;
}

// An interrupted chunked body counts only the chunks that arrived whole: a later job resumes
// from their end.
DownloadState BackgroundDownloader::KeepTrustedBytes(DownloadFile& file) {
    const std::int64_t trusted = request.received;
    if (trusted >= 0 && trusted < file.position()) {
        file.CutAt(trusted);
    }
    downloaded = file.position();
    return DownloadState::Interrupted;
}

DownloadState BackgroundDownloader::FinishFile(const DownloadInfo& info, const fs::path& path) {
    KLOG(CLog::Info, kChannel, "Download complete (" << quotedPath(info.path) << ")");
    const std::int32_t at = index;
    const DownloadState verified = Verify(info, at, path);
    if (verified != DownloadState::Completed) {
        DiscardFile(info, path);
        return verified;
    }
    if (at == -1) {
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
    downloaded = FileSizeOrZero(path);
    if (expectedTotal <= 0) {
        KLOG(CLog::Error, kChannel,
             "Invalid expected size for " << info.path << " (" << expectedTotal << ")");
    } else if (downloaded != expectedTotal) {
        LogWrongSize(info, expectedTotal);
        result = DownloadState::Failed;
    }
    // The size the release was published with holds too: a server's length can be short.
    if (result == DownloadState::Completed && info.expectedSize > 0 &&
        downloaded != info.expectedSize) {
        LogWrongSize(info, info.expectedSize);
        result = DownloadState::Failed;
    }
    checksum.clear();
    if (at != -1) {
        checksums.at(static_cast<std::size_t>(at)).clear();
    }
    if (!DigestsMatch(info, at, path) || !SignatureHolds(info)) {
        result = DownloadState::Failed;
    }
    return result;
}

bool BackgroundDownloader::DigestsMatch(const DownloadInfo& info, std::int32_t at,
                                        const fs::path& path) {
    if (info.checksum.empty() && info.sha256.empty()) {
        KLOG(CLog::Warning, kChannel,
             "No expected checksum for " << info.path << ". Can't verify download.");
        return true;
    }
    const bool withSha256 = !info.sha256.empty();
    const FileDigests& summed = transferChecksum_.digests;
    const bool whole = transferChecksum_.size == downloaded && !summed.md5.empty() &&
                       (!withSha256 || !summed.sha256.empty());
    FileDigests computed = whole ? summed : ComputeFileDigests(path, withSha256);
    bool matches = true;
    if (!info.checksum.empty()) {
        KLOG(CLog::Debug, kChannel,
             "Checksum : '" << computed.md5 << "'. Expected: '" << info.checksum << "'");
        if (computed.md5 != info.checksum) {
            KLOG(CLog::Error, kChannel, "Bad checksum for " << info.path);
            matches = false;
        }
    }
    if (withSha256 && !isSha256Text(info.sha256)) {
        KLOG(CLog::Error, kChannel, "Malformed SHA-256 checksum for " << info.path);
        matches = false;
    } else if (withSha256 && computed.sha256 != lowerCase(info.sha256)) {
        KLOG(CLog::Error, kChannel, "Bad SHA-256 checksum for " << info.path);
        matches = false;
    }
    (at == -1 ? checksum : checksums.at(static_cast<std::size_t>(at))) = std::move(computed.md5);
    return matches;
}

// The signature binds the release's SKU, version and the file's size and SHA-256; the file
// itself is bound to that SHA-256 by DigestsMatch.
bool BackgroundDownloader::SignatureHolds(const DownloadInfo& info) const {
    if (!releaseKeys->required()) {
        return true;
    }
    if (info.sha256.empty()) {
        KLOG(CLog::Error, kChannel,
             "No SHA-256 checksum for " << info.path << ": a signed release must give one");
        return false;
    }
    if (info.signature.empty()) {
        KLOG(CLog::Error, kChannel, "No signature for " << info.path);
        return false;
    }
    const std::string text =
        SignedReleaseText(info.sku, info.version, info.expectedSize, info.sha256);
    if (!releaseKeys->Verify(text, info.signature)) {
        KLOG(CLog::Error, kChannel, "Bad signature for " << info.path);
        return false;
    }
    return true;
}

void BackgroundDownloader::LogWrongSize(const DownloadInfo& info, std::int64_t expected) const {
    KLOG(CLog::Error, kChannel,
         "The size of " << info.path << " is " << downloaded << " while " << expected
                        << " is expected");
}

// Resuming a file that failed its checks would only fetch its last bytes again, and fail again.
void BackgroundDownloader::DiscardFile(const DownloadInfo& info, const fs::path& path) const {
    std::error_code error;
    fs::remove(path, error);
    if (!error) {
        fs::remove(ConfirmFilePath(path), error);
    }
    if (error) {
        KLOG(CLog::Error, kChannel,
             "Failed to remove " << info.path
                                 << " after its failed verification: " << error.message());
    } else {
        KLOG(CLog::Warning, kChannel,
             "Removed " << info.path << ": it failed verification and will be fetched whole");
    }
}

DownloadState BackgroundDownloader::WorthResuming() const {
    return downloaded > kResumeMargin ? DownloadState::Interrupted : DownloadState::Failed;
}

}  // namespace Korvane::UpdateManager
