#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "updatemanager/src/download/DigestPair.h"
#include "updatemanager/src/download/DownloadFile.h"
#include "updatemanager/src/download/DownloadInfo.h"
#include "updatemanager/src/download/DownloadState.h"
#include "updatemanager/src/download/ReleaseKeys.h"
#include "updatemanager/src/network/WebRequest.h"

namespace Korvane::UpdateManager {

// Downloads the files of one product in the background, one job at a time: a single installer
// file, or the ordered list of component files in queue. Each file is written straight under its
// final path, a partial file is resumed 32 KiB before its end (or fetched anew when the server's
// answer shows it cannot be a prefix of the resource), and every finished file is checked for its
// announced and published sizes, its MD5 and SHA-256, summed while it arrives, and, when release
// keys are built in, its signature. A file that fails the checks is removed, so that the next
// job fetches it whole. A file is only started when its file system has room for the rest of it
// and kDiskMargin; a job that finds no room, or fills the disk, fails and keeps its bytes
// (outOfRoom). Logs on the channel "download".
//
//     downloader.Download(info, true);                 // or DownloadAll(items)
//     ... poll downloader.state and GetProgress() ...
//     state == DownloadState::Completed: read checksum and extension (or checksums, extensions)
//
// Threads: Download, DownloadAll, Stop and GetProgress are called from one owning thread, which
// also reads state. The job runs on a thread of its own and is the only one that touches the
// fields from request to outOfRoom while it runs. It writes checksum, extension, outOfRoom and
// the lists before it stores its final state (a sequentially consistent store), so the owner may
// read them once it has loaded a final state. Stop waits for the job; nothing it does escapes it.
class BackgroundDownloader {
public:
    // A failed attempt with more than this on disk is worth resuming; a resume fetches this much
    // again before the end of what is on disk.
    static constexpr std::int64_t kResumeMargin = 32768;
    // Left free beside a download: the installer and the system still need room once it is in.
    static constexpr std::int64_t kDiskMargin = std::int64_t{64} << 20;

    BackgroundDownloader();
    ~BackgroundDownloader();
    BackgroundDownloader(const BackgroundDownloader&) = delete;
    BackgroundDownloader& operator=(const BackgroundDownloader&) = delete;

    // Waits for any previous job, then starts one. single: download info. Otherwise work through
    // queue from index; info then only gives the initial progress and the kind of job.
    void Download(const DownloadInfo& info, bool single);
    // Makes items the queue and starts with its first entry; nothing happens for no items.
    void DownloadAll(const std::vector<DownloadInfo>& items);
    // Asks a running job to stop and waits until it has ended.
    void Stop();
    // The whole job's progress, 0 to 1; queue entries weigh by their expected sizes (all alike
    // when none has one).
    double GetProgress() const;

    std::future<void> task;             // the running or last job
    std::atomic_flag keepRunning;       // cleared by Stop, tested and set after every chunk
    std::atomic<double> progress{0.0};  // of the current file
    std::atomic<DownloadState> state{DownloadState::Idle};
    WebRequest request;
    std::int64_t downloaded = 0;          // bytes of the current file known to be on disk
    std::int64_t expectedTotal = 0;       // announced length plus resume offset
    std::string checksum;                 // computed for a single file
    std::vector<std::string> checksums;   // computed per queue entry
    std::string extension;                // suggested by the server for a single file
    std::vector<std::string> extensions;  // per queue entry
    bool outOfRoom = false;  // the job failed for lack of disk space; its files are worth keeping
    std::vector<DownloadInfo> queue;      // not changed while a job runs
    std::atomic<std::int32_t> index{-1};  // queue entry in work; -1: a single-file job
    std::int64_t queueTotal = 0;          // sum of the queue's expected sizes
    // Signatures are checked against these; set before a job starts.
    std::shared_ptr<const ReleaseKeys> releaseKeys = std::make_shared<ReleaseKeys>();

private:
    void RunJob(const DownloadInfo& info, bool single);
    void HttpDownload(const DownloadInfo& info);
    DownloadState Transfer(const DownloadInfo& info, const std::filesystem::path& path,
                           const std::string& url);
    DownloadState ReceiveBody(const DownloadInfo& info, DownloadFile& file);
    DownloadState KeepTrustedBytes(DownloadFile& file);
    bool HasRoomFor(const DownloadInfo& info, const std::filesystem::path& path, std::int64_t rest);
    DownloadState WriteFailed(const std::error_code& error, DownloadState otherwise);
    DownloadState FinishFile(const DownloadInfo& info, const std::filesystem::path& path);
    DownloadState Verify(const DownloadInfo& info, std::int32_t index,
                         const std::filesystem::path& path);
    bool DigestsMatch(const DownloadInfo& info, std::int32_t index,
                      const std::filesystem::path& path);
    bool SignatureHolds(const DownloadInfo& info) const;
    void LogWrongSize(const DownloadInfo& info, std::int64_t expected) const;
    void DiscardFile(const DownloadInfo& info, const std::filesystem::path& path) const;
    DownloadState WorthResuming() const;

    // The digests summed while the current file arrived, and the bytes they cover (-1: none).
    struct TransferChecksum {
        FileDigests digests;
        std::int64_t size = -1;
    };
    TransferChecksum transferChecksum_;
};

}  // namespace Korvane::UpdateManager
