#pragma once

#include <cstdint>
#include <filesystem>
#include <streambuf>
#include <system_error>

namespace Korvane::UpdateManager {

// The file a transfer writes into, under its final name, as the stream buffer of an ostream.
// Written with plain system calls: std::filebuf and Poco's file streams drop the system error of
// a failed write, and the log must name it (a full disk, say). Used by one thread.
class DownloadFile final : public std::streambuf {
public:
    DownloadFile() = default;
    ~DownloadFile() override;
    DownloadFile(const DownloadFile&) = delete;
    DownloadFile& operator=(const DownloadFile&) = delete;

    // Opens path for writing, creating it when missing, and cuts it at offset, where writing
    // starts: an older, longer file must not keep its tail behind the new data. From offset 0 a
    // new file replaces the old one: ext4 writes a file cut to nothing back whole when it is
    // closed, which would make a large download wait seconds for its disk. false, with error()
    // set, when any of it fails.
    bool Open(const std::filesystem::path& path, std::int64_t offset);
    // Drops everything from size on; the next byte goes there.
    bool CutAt(std::int64_t size);
    // false, with error() set, when the last writes could not be completed.
    bool Close();

    // Where the next byte goes; everything before it is written.
    std::int64_t position() const { return position_; }
    // The first failure; writes fail from then on.
    const std::error_code& error() const { return error_; }

protected:
    std::streamsize xsputn(const char* data, std::streamsize count) override;
    int_type overflow(int_type c) override;
    pos_type seekoff(off_type offset, std::ios_base::seekdir way,
                     std::ios_base::openmode which) override;

private:
    void fail();

    int fd_ = -1;
    std::int64_t position_ = 0;
    std::error_code error_;
};

}  // namespace Korvane::UpdateManager
