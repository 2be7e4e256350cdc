/*
 * Builds a PE image as a string for tests that read version resources. buildResourceSection lays
 * out the resource tree and version block first, because putHeaders needs the section's size.
 * buildPeImage then appends the section right after 0x200 bytes of headers. All writes go through
 * Bytes, which zero-fills any gap, so every field not written here stays zero.
 */
#include "tests/support/PeImageBuilder.h"

#include <string_view>

#include "tests/support/FileBytes.h"

namespace Korvane::Test {

namespace {

constexpr std::uint32_t kHeadersSize = 0x200;
constexpr std::uint32_t kSectionRva = 0x1000;
constexpr std::uint32_t kPeOffset = 0x40;
// The optional header comes after the 4-byte signature and the 20-byte file header: 0x40 + 24 =
// 0x58.
constexpr std::uint32_t kOptionalHeader = kPeOffset + 24;
// High bit of an entry's offset, meaning the entry leads to another directory rather than to a
// data entry.
constexpr std::uint32_t kSubdirectory = 0x80000000u;
constexpr std::uint32_t kRtIcon = 3;
constexpr std::uint32_t kRtVersion = 16;

// Little-endian writes into a buffer that grows as needed.
class Bytes {
public:
    void put16(std::size_t at, std::uint16_t value) { put(at, value, 2); }
    void put32(std::size_t at, std::uint32_t value) { put(at, value, 4); }
    void put64(std::size_t at, std::uint64_t value) { put(at, value, 8); }
    void putText(std::size_t at, std::string_view text) {
        grow(at + text.size());
        data_.replace(at, text.size(), text);
    }
    void grow(std::size_t size) {
        if (data_.size() < size) {
            data_.resize(size, '\0');
        }
    }
    std::size_t size() const { return data_.size(); }
    std::string take() { return std::move(data_); }

private:
    // Writes the lowest byte first, width bytes in all, and drops any higher bits: put16 of
    // 0x12345 writes 0x45, then 0x23.
    void put(std::size_t at, std::uint64_t value, int width) {
        grow(at + width);
        for (int i = 0; i < width; ++i) {
            data_[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
        }
    }
    std::string data_;
};

void putDirectory(Bytes& bytes, std::size_t at, std::uint16_t idEntries) {
    bytes.put16(at + 14, idEntries);  // no named entries
}

void putEntry(Bytes& bytes, std::size_t directory, int index, std::uint32_t id,
              std::uint32_t offset) {
    // Entries follow a 16-byte directory header at 8 bytes each, an id and then an offset from the
    // section's start; index 1 of the directory at 0 lands at 24.
    const std::size_t at = directory + 16 + 8 * index;
    bytes.put32(at, id);
    bytes.put32(at + 4, offset);
}

// The header is 40 bytes: the two lengths, type 0, the key in 16-bit units from offset 6, its NUL
// at 36, then padding. When fixedFileInfo is set, the 52-byte fixed part follows, making 92.
void putVersionBlock(Bytes& section, std::size_t at, const PeImageOptions& options) {
    constexpr std::uint16_t kHeaderSize = 40;
    constexpr std::uint16_t kFixedInfoSize = 52;
    const std::uint16_t valueLength = options.fixedFileInfo ? kFixedInfoSize : 0;
    section.put16(at, kHeaderSize + valueLength);
    section.put16(at + 2, valueLength);
    section.put16(at + 4, 0);  // binary value
    const std::string_view key = "VS_VERSION_INFO";
    for (std::size_t i = 0; i < key.size(); ++i) {
        section.put16(at + 6 + 2 * i, static_cast<unsigned char>(key[i]));
    }
    section.grow(at + kHeaderSize);  // the key's NUL and the padding
    if (!options.fixedFileInfo) {
        return;
    }
    const auto& words = options.fileVersion;
    // Each pair of words puts the first in the high half: {1, 2, 3, 4} gives 0x00010002 and
    // 0x00030004.
    const std::uint32_t mostSignificant = (std::uint32_t{words[0]} << 16) | words[1];
    const std::uint32_t leastSignificant = (std::uint32_t{words[2]} << 16) | words[3];
    const std::size_t fixed = at + kHeaderSize;
    section.put32(fixed, options.fixedFileInfoSignature);
    section.put32(fixed + 4, 0x00010000);  // structure version 1.0
    section.put32(fixed + 8, mostSignificant);
    section.put32(fixed + 12, leastSignificant);
    section.put32(fixed + 16, mostSignificant);  // product version
    section.put32(fixed + 20, leastSignificant);
    section.put32(fixed + 24, 0x3F);        // file flags mask
    section.put32(fixed + 32, 0x00040004);  // VOS_NT_WINDOWS32
    section.put32(fixed + 36, 1);           // VFT_APP
    section.grow(fixed + kFixedInfoSize);
}

// The resource tree, laid out from the start of the section.
std::string buildResourceSection(const PeImageOptions& options) {
    Bytes section;
    const std::uint16_t typeCount = options.versionResource ? 2 : 1;
    const std::size_t root = 0;
    // With both types the root holds two entries, so the name directory starts at 16 + 16 = 32,
    // the language directory at 56, the data entry at 80 and the version block at 96. With RT_ICON
    // alone they start at 24, 48, 72 and 88.
    const std::size_t nameDirectory = root + 16 + 8 * typeCount;
    const std::size_t languageDirectory = nameDirectory + 16 + 8;
    const std::size_t dataEntry = languageDirectory + 16 + 8;
    const std::size_t versionBlock = dataEntry + 16;

    putDirectory(section, root, typeCount);
    // Every type leads to the same data; the reader must still pick RT_VERSION.
    putEntry(section, root, 0, kRtIcon, kSubdirectory | nameDirectory);
    if (options.versionResource) {
        putEntry(section, root, 1, kRtVersion, kSubdirectory | nameDirectory);
    }
    putDirectory(section, nameDirectory, 1);
    putEntry(section, nameDirectory, 0, 1, kSubdirectory | languageDirectory);
    putDirectory(section, languageDirectory, 1);
    putEntry(section, languageDirectory, 0, 0x409, dataEntry);

    putVersionBlock(section, versionBlock, options);
    // A data entry holds an address, not a section offset, hence kSectionRva; its size runs to the
    // section's end, which is 92 bytes with fixed information.
    section.put32(dataEntry, kSectionRva + versionBlock);
    section.put32(dataEntry + 4, section.size() - versionBlock);
    return section.take();
}

void putHeaders(Bytes& image, const PeImageOptions& options, std::uint32_t sectionSize) {
    image.putText(0, "MZ");
    image.put32(0x3C, kPeOffset);
    image.putText(kPeOffset, std::string_view("PE\0\0", 4));

    // The fixed part plus 16 data directories of 8 bytes each: 96 + 128 = 224, and 112 + 128 =
    // 240.
    const std::uint16_t optionalHeaderSize = options.pe32Plus ? 240 : 224;
    image.put16(kPeOffset + 4, options.pe32Plus ? 0x8664 : 0x014C);  // machine
    image.put16(kPeOffset + 6, 1);                                   // one section
    image.put16(kPeOffset + 20, optionalHeaderSize);
    image.put16(kPeOffset + 22, options.pe32Plus ? 0x0022 : 0x0102);  // executable image

    const std::size_t opt = kOptionalHeader;
    image.put16(opt, options.pe32Plus ? 0x20B : 0x10B);
    if (options.pe32Plus) {
        image.put64(opt + 24, 0x140000000ull);
    } else {
        image.put32(opt + 28, 0x400000);
    }
    image.put32(opt + 32, 0x1000);                // section alignment
    image.put32(opt + 36, 0x200);                 // file alignment
    image.put16(opt + 40, 6);                     // operating system version 6.0
    image.put16(opt + 48, 6);                     // subsystem version 6.0
    image.put32(opt + 56, kSectionRva + 0x1000);  // size of image
    image.put32(opt + 60, kHeadersSize);
    image.put16(opt + 68, 2);  // GUI subsystem
    // The data directories start after the fixed part, with their count of 16 just before them;
    // entry 2, the resource table, points at the section.
    const std::size_t directories = opt + (options.pe32Plus ? 112 : 96);
    image.put32(directories - 4, 16);  // number of data directories
    image.put32(directories + 8 * 2, kSectionRva);
    image.put32(directories + 8 * 2 + 4, sectionSize);

    const std::size_t section = opt + optionalHeaderSize;
    image.putText(section, ".rsrc");
    image.put32(section + 8, sectionSize);  // virtual size
    image.put32(section + 12, kSectionRva);
    image.put32(section + 16, sectionSize);  // raw size, deliberately unpadded
    image.put32(section + 20, kHeadersSize);
    image.put32(section + 36, 0x40000040);  // initialised data, readable
    // Pads the headers to 0x200, so the section that buildPeImage appends lands at its raw data
    // pointer.
    image.grow(kHeadersSize);
}

}  // namespace

std::string buildPeImage(const PeImageOptions& options) {
    // With default options the section is 96 + 92 = 188 bytes, and the whole image is 0x200 + 188
    // = 700.
    const std::string section = buildResourceSection(options);
    Bytes image;
    putHeaders(image, options, static_cast<std::uint32_t>(section.size()));
    image.putText(kHeadersSize, section);
    return image.take();
}

void writePeImage(const std::filesystem::path& file, const PeImageOptions& options) {
    writeFileBytes(file, buildPeImage(options));
}

}  // namespace Korvane::Test
