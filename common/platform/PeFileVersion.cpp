/*
 * Reads the fixed file version from a PE image's version resource without loading the image.
 * BoundedFile bounds-checks every read against the file size. PeImage reads the DOS and PE
 * headers, records the resource table's address and the section table, and walks the resource
 * tree: the version type entry, then its first name, then its first language. That leads to the
 * data entry, whose block must start with a VS_VERSION_INFO header followed by a signed fixed-info
 * structure. Any failed read or check gives nullopt.
 */
#include "common/platform/PeFileVersion.h"

#include <array>
#include <cstring>
#include <fstream>
#include <string_view>
#include <system_error>
#include <vector>

// None of the libraries we use reads PE resources, and the few structures needed are small.
namespace Korvane::Platform {

namespace {

// Optional-header magic numbers: PE32 and PE32+. They differ in where the data directories start.
constexpr std::uint16_t kPe32Magic = 0x10b;
constexpr std::uint16_t kPe32PlusMagic = 0x20b;
// The resource table is entry 2 of the data directories. Resource type 16 holds version
// information.
constexpr std::uint32_t kResourceDirectoryIndex = 2;
constexpr std::uint32_t kRtVersion = 16;
// In a resource entry, the high bit of the offset marks a subdirectory. A clear high bit marks a
// data entry.
constexpr std::uint32_t kHighBit = 0x80000000u;
constexpr std::uint32_t kFixedFileInfoSignature = 0xFEEF04BDu;

constexpr std::size_t kDosHeaderSize = 64;
constexpr std::size_t kLfanewOffset = 0x3C;
constexpr std::size_t kPeHeaderSize = 24;  // signature and COFF header
constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::size_t kResourceDirectorySize = 16;
constexpr std::size_t kResourceEntrySize = 8;
constexpr std::size_t kResourceDataEntrySize = 16;
// wLength, wValueLength, wType, L"VS_VERSION_INFO" with its NUL, padded to 32 bits.
constexpr std::size_t kVersionInfoHeaderSize = 40;
constexpr std::size_t kFixedFileInfoSize = 52;

// "VS_VERSION_INFO" with its terminating NUL, as UTF-16LE.
constexpr std::string_view kVersionInfoKey{"V\0S\0_\0V\0E\0R\0S\0I\0O\0N\0_\0I\0N\0F\0O\0\0\0", 32};

// Fields are little-endian. For example, the bytes 0x34 0x12 give 0x1234.
std::uint16_t u16(const unsigned char* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

std::uint32_t u32(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(u16(bytes)) |
           (static_cast<std::uint32_t>(u16(bytes + 2)) << 16);
}

// Reads byte ranges of a file, refusing any range that does not lie wholly inside it.
class BoundedFile {
public:
    // A failure at any step leaves the stream closed, so every later read returns false.
    explicit BoundedFile(const std::filesystem::path& path) {
        std::error_code error;
        // Only regular files: a FIFO or device could block or never end.
        if (!std::filesystem::is_regular_file(path, error)) {
            return;
        }
        size_ = std::filesystem::file_size(path, error);
        if (error) {
            return;
        }
        in_.open(path, std::ios::binary);
    }

    bool read(std::uint64_t offset, unsigned char* into, std::size_t count) {
        // offset is checked first so that size_ - offset cannot wrap. For example, with a 100-byte
        // file, offset 96 and count 8 are refused.
        if (!in_.is_open() || offset > size_ || count > size_ - offset) {
            return false;
        }
        // A failed or short earlier read leaves error flags set that would make seekg fail, so
        // they are cleared first.
        in_.clear();
        in_.seekg(static_cast<std::streamoff>(offset));
        in_.read(reinterpret_cast<char*>(into), static_cast<std::streamsize>(count));
        // A short read, for example from a file that shrank after its size was taken, counts as
        // failure.
        return in_.gcount() == static_cast<std::streamsize>(count);
    }

    template <std::size_t N>
    bool read(std::uint64_t offset, std::array<unsigned char, N>& into) {
        return read(offset, into.data(), N);
    }

private:
    std::ifstream in_;
    std::uint64_t size_ = 0;
};

struct Section {
    std::uint32_t virtualAddress = 0;
    std::uint32_t rawSize = 0;
    std::uint32_t rawPointer = 0;
};

struct ResourceEntry {
    std::uint32_t name = 0;
    std::uint32_t offset = 0;  // high bit set: a subdirectory
};

class PeImage {
public:
    explicit PeImage(const std::filesystem::path& path) : file_(path) {}

    // Only the first name entry and the first language entry are used. The name entry must lead to
    // a subdirectory, and the language entry must be a data entry.
    std::optional<PeFileVersion> fileVersion() {
        if (!readHeaders()) {
            return std::nullopt;
        }
        const std::optional<std::uint32_t> typeDirectory = findVersionType();
        if (!typeDirectory) {
            return std::nullopt;
        }
        const std::optional<ResourceEntry> name = firstEntry(*typeDirectory);
        if (!name || !(name->offset & kHighBit)) {
            return std::nullopt;
        }
        const std::optional<ResourceEntry> language = firstEntry(name->offset & ~kHighBit);
        if (!language || (language->offset & kHighBit)) {
            return std::nullopt;
        }
        return readVersionData(language->offset);
    }

private:
    bool readHeaders() {
        std::array<unsigned char, kDosHeaderSize> dos{};
        if (!file_.read(0, dos) || dos[0] != 'M' || dos[1] != 'Z') {
            return false;
        }
        // The DOS header stores the PE header's file offset at 0x3C.
        const std::uint64_t peOffset = u32(&dos[kLfanewOffset]);
        std::array<unsigned char, kPeHeaderSize> pe{};
        if (!file_.read(peOffset, pe) || std::memcmp(pe.data(), "PE\0\0", 4) != 0) {
            return false;
        }
        // Counts are read from the COFF header, which follows the 4-byte signature: the section
        // count is at byte 6 and the optional header's size at byte 20.
        const std::uint16_t sectionCount = u16(&pe[6]);
        const std::uint16_t optionalHeaderSize = u16(&pe[20]);
        const std::uint64_t optionalHeader = peOffset + kPeHeaderSize;
        // The section table follows the optional header, whose size the file declares.
        return readResourceDirectory(optionalHeader, optionalHeaderSize) &&
               readSections(optionalHeader + optionalHeaderSize, sectionCount);
    }

    bool readResourceDirectory(std::uint64_t optionalHeader, std::uint16_t optionalHeaderSize) {
        std::array<unsigned char, 2> magic{};
        if (!file_.read(optionalHeader, magic)) {
            return false;
        }
        // The offsets are from the optional header's start.
        std::size_t directories = 0;  // offset of the data directories in the optional header
        switch (u16(magic.data())) {
            case kPe32Magic:
                directories = 96;
                break;
            case kPe32PlusMagic:
                directories = 112;
                break;
            default:
                return false;
        }
        // Each data directory is 8 bytes, an RVA and a size. For PE32 that puts the resource entry
        // at 96 + 16 = 112, so the optional header must be at least 120 bytes.
        const std::size_t resourceEntry = directories + 8 * kResourceDirectoryIndex;
        if (optionalHeaderSize < resourceEntry + 8) {
            return false;
        }
        std::array<unsigned char, 4> count{};
        std::array<unsigned char, 8> entry{};
        // The 4 bytes before the directories give their count, which must reach index 2.
        if (!file_.read(optionalHeader + directories - 4, count) ||
            u32(count.data()) <= kResourceDirectoryIndex ||
            !file_.read(optionalHeader + resourceEntry, entry)) {
            return false;
        }
        resourceBase_ = u32(entry.data());
        // A zero RVA or a zero size means the image has no resources.
        return resourceBase_ != 0 && u32(&entry[4]) != 0;
    }

    bool readSections(std::uint64_t table, std::uint16_t count) {
        sections_.clear();
        sections_.reserve(count);
        for (std::uint16_t i = 0; i < count; ++i) {
            std::array<unsigned char, kSectionHeaderSize> header{};
            if (!file_.read(table + std::uint64_t{i} * kSectionHeaderSize, header)) {
                return false;
            }
            // Each section header gives VirtualAddress at byte 12, SizeOfRawData at 16 and
            // PointerToRawData at 20.
            sections_.push_back({u32(&header[12]), u32(&header[16]), u32(&header[20])});
        }
        return true;
    }

    // The file offset of `size` bytes at `rva`, when they lie wholly in one section's file data.
    std::optional<std::uint64_t> fileOffset(std::uint64_t rva, std::uint64_t size) const {
        for (const Section& section : sections_) {
            // Only bytes backed by file data count, so a range that reaches past a section's raw
            // size is refused. For example, a section at RVA 0x2000 with 0x400 raw bytes at file
            // offset 0x600 maps RVA 0x2010 to 0x610.
            if (rva >= section.virtualAddress &&
                rva - section.virtualAddress + size <= section.rawSize) {
                return std::uint64_t{section.rawPointer} + (rva - section.virtualAddress);
            }
        }
        return std::nullopt;
    }

    bool readRva(std::uint64_t rva, unsigned char* into, std::size_t count) {
        const std::optional<std::uint64_t> offset = fileOffset(rva, count);
        return offset && file_.read(*offset, into, count);
    }

    // The entries of the resource directory at `offset` (relative to the resource root).
    std::optional<std::vector<ResourceEntry>> entries(std::uint32_t offset) {
        // Directory offsets are relative to the resource table's RVA.
        const std::uint64_t directory = std::uint64_t{resourceBase_} + offset;
        std::array<unsigned char, kResourceDirectorySize> header{};
        if (!readRva(directory, header.data(), header.size())) {
            return std::nullopt;
        }
        // The named entries and the ID entries follow the 16-byte header as one array, so both
        // counts are summed.
        const std::size_t count = std::size_t{u16(&header[12])} + u16(&header[14]);
        std::vector<unsigned char> raw(count * kResourceEntrySize);
        if (!readRva(directory + kResourceDirectorySize, raw.data(), raw.size())) {
            return std::nullopt;
        }
        std::vector<ResourceEntry> result(count);
        for (std::size_t i = 0; i < count; ++i) {
            const unsigned char* entry = &raw[i * kResourceEntrySize];
            result[i] = {u32(entry), u32(entry + 4)};
        }
        return result;
    }

    std::optional<ResourceEntry> firstEntry(std::uint32_t offset) {
        std::optional<std::vector<ResourceEntry>> all = entries(offset);
        if (!all || all->empty()) {
            return std::nullopt;
        }
        return all->front();
    }

    std::optional<std::uint32_t> findVersionType() {
        const std::optional<std::vector<ResourceEntry>> all = entries(0);
        if (!all) {
            return std::nullopt;
        }
        for (const ResourceEntry& entry : *all) {
            // Type 16 must be a subdirectory to be used. Entries whose name field holds a string
            // offset have the high bit set, so they never equal 16.
            if (entry.name == kRtVersion && (entry.offset & kHighBit)) {
                return entry.offset & ~kHighBit;
            }
        }
        return std::nullopt;
    }

    std::optional<PeFileVersion> readVersionData(std::uint32_t dataEntryOffset) {
        std::array<unsigned char, kResourceDataEntrySize> dataEntry{};
        if (!readRva(std::uint64_t{resourceBase_} + dataEntryOffset, dataEntry.data(),
                     dataEntry.size())) {
            return std::nullopt;
        }
        // The data entry holds an RVA relative to the whole image, not to the resource table, so
        // it is passed to readRva unchanged.
        const std::uint64_t block = u32(dataEntry.data());
        const std::uint32_t blockSize = u32(&dataEntry[4]);
        constexpr std::size_t kNeeded = kVersionInfoHeaderSize + kFixedFileInfoSize;
        std::array<unsigned char, kNeeded> bytes{};
        // Enough bytes are needed for the 40-byte header plus the 52-byte fixed structure, 92 in
        // all, both in the declared size and in the section's file data.
        if (blockSize < kNeeded || !readRva(block, bytes.data(), bytes.size())) {
            return std::nullopt;
        }
        const std::uint16_t length = u16(&bytes[0]);
        const std::uint16_t valueLength = u16(&bytes[2]);
        // The key follows three 16-bit fields: wLength, wValueLength and wType.
        const std::string_view key(reinterpret_cast<const char*>(&bytes[6]),
                                   kVersionInfoKey.size());
        if (key != kVersionInfoKey || valueLength < kFixedFileInfoSize || length < kNeeded) {
            return std::nullopt;
        }
        const unsigned char* fixed = &bytes[kVersionInfoHeaderSize];
        if (u32(fixed) != kFixedFileInfoSignature) {
            return std::nullopt;
        }
        // These fields are the most and least significant file-version words, which follow the
        // signature and the structure version.
        return PeFileVersion{u32(fixed + 8), u32(fixed + 12)};
    }

    BoundedFile file_;
    std::uint32_t resourceBase_ = 0;
    std::vector<Section> sections_;
};

}  // namespace

// Every call opens and parses the file afresh, and nothing is cached.
std::optional<PeFileVersion> readPeFileVersion(const std::filesystem::path& file) {
    return PeImage(file).fileVersion();
}

}  // namespace Korvane::Platform
