/*
 * Checks TrailingChecksum, which digests a file while another writer is still appending to it.
 * Advance tells it how far the file now reaches, and Finish gives the final size and returns the
 * digests. The digests cover the whole file, including bytes that were on disk before
 * construction, and must match a full reread by ComputeFileDigests. A file that is missing or
 * shorter than the size given to Finish gives empty digests. Destroying the object after Advance,
 * without calling Finish, must return.
 */
#include "updatemanager/src/download/TrailingChecksum.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/FileBytes.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestServer.h"
#include "updatemanager/src/download/FileChecksum.h"

namespace Korvane::UpdateManager {
namespace {

using Korvane::Test::ReplyBody;
using Korvane::Test::TempDir;
using Korvane::Test::writeFileBytes;

TEST(TrailingChecksumTest, FollowsAWriterAndSumsWhatIsOnDisk) {
    TempDir dir;
    const auto path = dir / "file.bin";
    // 3 MiB and 5 bytes, so the appended pieces start off any round boundary.
    const std::uint64_t prefix = (3 << 20) + 5;  // kept from an earlier run
    writeFileBytes(path, ReplyBody::generatedBytes(0, prefix));

    TrailingChecksum sum(path, static_cast<std::int64_t>(prefix), true);
    std::ofstream out(path, std::ios::binary | std::ios::app);
    std::uint64_t size = prefix;
    // Piece sizes range from one byte to 3 MiB, and each is flushed before Advance, so the bytes
    // are on disk when the checksum is told of them.
    for (const std::uint64_t piece : {1u, 4095u, (1u << 20) + 3, 7u, 3u << 20, 65536u}) {
        out << ReplyBody::generatedBytes(size, piece) << std::flush;
        size += piece;
        sum.Advance(static_cast<std::int64_t>(size));
    }
    const FileDigests digests = sum.Finish(static_cast<std::int64_t>(size));
    const FileDigests reread = ComputeFileDigests(path, true);
    EXPECT_EQ(digests.md5, reread.md5);
    EXPECT_EQ(digests.sha256, reread.sha256);
    EXPECT_EQ(reread.sha256.size(), 64u);
}

TEST(TrailingChecksumTest, FileThatCannotBeReadThatFarGivesNoChecksum) {
    TempDir dir;
    writeFileBytes(dir / "short.bin", "12345");
    // The file holds 5 bytes, one short of the 6 passed to Finish, so no digest is given.
    EXPECT_EQ(TrailingChecksum(dir / "short.bin", 0).Finish(6).md5, "");
    EXPECT_EQ(TrailingChecksum(dir / "short.bin", 0, true).Finish(6).sha256, "");
    EXPECT_EQ(TrailingChecksum(dir / "missing.bin", 0).Finish(6).md5, "");
    EXPECT_EQ(TrailingChecksum(dir / "short.bin", 5).Finish(5).md5,
              ComputeFileChecksum(dir / "short.bin"));
}

TEST(TrailingChecksumTest, EndsWithoutFinishWhileTheReaderWaits) {
    TempDir dir;
    writeFileBytes(dir / "file.bin", ReplyBody::generatedBytes(0, 3 << 20));
    TrailingChecksum sum(dir / "file.bin", 1 << 20, true);
    // There is no Finish call; the test passes only if the destructor returns.
    sum.Advance(2 << 20);
}

}  // namespace
}  // namespace Korvane::UpdateManager
