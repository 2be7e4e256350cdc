#include "tests/support/ZipArchiveBytes.h"

#include <Poco/Checksum.h>

namespace Korvane::Test {

namespace {

constexpr std::uint16_t kVersion = 20;                      // 2.0: folders, plain storage
constexpr std::uint16_t kMadeOnUnix = (3 << 8) | kVersion;  // host 3: the modes are Unix
constexpr std::uint16_t kDosDate = ((2024 - 1980) << 9) | (1 << 5) | 1;  // 2024-01-01

void put16(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

std::uint32_t crc32(const std::string& data) {
    Poco::Checksum checksum(Poco::Checksum::TYPE_CRC32);
    checksum.update(data.data(), static_cast<unsigned>(data.size()));
    return checksum.checksum();
}

// The fields a local header and its central directory record share, from "version needed"
// on to the name's length.
void putCommonFields(std::string& out, const ZipEntry& entry) {
    const auto size = static_cast<std::uint32_t>(entry.data.size());
    put16(out, kVersion);
    put16(out, 0);  // flags
    put16(out, 0);  // stored
    put16(out, 0);  // time
    put16(out, kDosDate);
    put32(out, crc32(entry.data));
    put32(out, size);
    put32(out, size);
    put16(out, static_cast<std::uint16_t>(entry.name.size()));
    put16(out, 0);  // extra field
}

}  // namespace

std::string zipArchiveBytes(const std::vector<ZipEntry>& entries) {
    std::string archive;
    std::string directory;
    for (const ZipEntry& entry : entries) {
        const auto offset = static_cast<std::uint32_t>(archive.size());
        put32(archive, 0x04034b50);
        putCommonFields(archive, entry);
        archive += entry.name;
        archive += entry.data;

        put32(directory, 0x02014b50);
        put16(directory, kMadeOnUnix);
        putCommonFields(directory, entry);
        put16(directory, 0);  // comment
        put16(directory, 0);  // disk
        put16(directory, 0);  // internal attributes
        put32(directory, entry.unixMode << 16);
        put32(directory, offset);
        directory += entry.name;
    }
    const auto directoryOffset = static_cast<std::uint32_t>(archive.size());
    archive += directory;
    put32(archive, 0x06054b50);
    put16(archive, 0);  // this disk
    put16(archive, 0);  // disk of the directory
    put16(archive, static_cast<std::uint16_t>(entries.size()));
    put16(archive, static_cast<std::uint16_t>(entries.size()));
    put32(archive, static_cast<std::uint32_t>(directory.size()));
    put32(archive, directoryOffset);
    put16(archive, 0);  // comment
    return archive;
}

}  // namespace Korvane::Test
