/*
 * Looks up one string value in a registry-export text file named by an environment variable.
 * readRegistryString reads the file under a size limit, turns it into UTF-8 by its byte-order
 * mark, builds the full key path from the root name and sub key, and hands both to findString.
 * findString walks the lines once: it tracks whether the current section is the wanted key and
 * keeps the last definition or deletion that reaches the value. parseData sorts each value's data
 * by type and works out the size the registry would store, so that strings too long for the query
 * buffer can be refused. The UTF-8 and UTF-16 helpers both decode the file and measure strings in
 * UTF-16 code units.
 */
#include "common/platform/RegistryFile.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "common/platform/Environment.h"

namespace Korvane::Platform {

namespace {

// Whole product registries are small; this only keeps a stray huge file from being loaded.
constexpr std::uintmax_t kMaxFileBytes = 16u * 1024u * 1024u;
// Size of the buffer a value is queried into, in bytes of UTF-16 with the terminating NUL.
constexpr std::size_t kQueryBufferBytes = 4096;

// First line of a Unicode export; it makes hex(1): data be read as UTF-16LE.
constexpr std::string_view kUnicodeHeader = "Windows Registry Editor Version 5.00";
// First line of an older export, whose hex(1): data holds the text's own bytes.
constexpr std::string_view kAnsiHeader = "REGEDIT4";
// trimRight also strips '\r', so lines ending in CRLF compare like lines ending in LF.
constexpr std::string_view kBlanks = " \t";

// Spelled as in the section headers of an export, because the key path built from it is compared
// against those headers.
std::string_view rootName(RegistryRoot root) {
    switch (root) {
        case RegistryRoot::CurrentUser:
            return "HKEY_CURRENT_USER";
        case RegistryRoot::LocalMachine:
            return "HKEY_LOCAL_MACHINE";
        case RegistryRoot::ClassesRoot:
            return "HKEY_CLASSES_ROOT";
    }
    // Reached only for a value outside the three enumerators.
    return {};
}

// Gives nothing when the file is not regular, has no size, cannot be opened, fails to read or is
// over the limit; otherwise it gives its bytes.
std::optional<std::string> readBoundedFile(const std::filesystem::path& file) {
    std::error_code error;
    // A FIFO or device could block or never end: only regular files are read.
    if (!std::filesystem::is_regular_file(file, error)) {
        return std::nullopt;
    }
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error || size > kMaxFileBytes) {
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string bytes(static_cast<std::size_t>(size) + 1, '\0');  // one more shows growth
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Reaching the end early sets eofbit and failbit, not badbit, so a short read still counts as
    // success.
    if (in.bad()) {
        return std::nullopt;
    }
    // Keeps only the bytes that were read, which are fewer than the buffer when the file is no
    // longer than its reported size.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    // A file that grew after file_size was taken can fill all size + 1 bytes; at exactly the limit
    // that is one byte too many, and the file is refused.
    if (bytes.size() > kMaxFileBytes) {
        return std::nullopt;
    }
    return bytes;
}

// The conversions are written here because common links no conversion library and
// std::codecvt is deprecated.
void appendUtf8(std::string& out, char32_t c) {
    // Picks one to four bytes by range; e.g. U+00E9 takes two: 0xC0 | (0xE9 >> 6) = 0xC3, then
    // 0x80 | (0xE9 & 0x3F) = 0xA9.
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Unpaired surrogates become U+FFFD; a last odd byte is dropped.
std::string utf16LeToUtf8(std::string_view bytes) {
    // Whole units only: five bytes give two units, and the fifth byte is never read.
    const std::size_t units = bytes.size() / 2;
    // Little-endian: the first byte of a pair is the low half, so the bytes 41 00 give U+0041.
    const auto unit = [bytes](std::size_t i) -> char32_t {
        return static_cast<unsigned char>(bytes[2 * i]) |
               static_cast<unsigned char>(bytes[2 * i + 1]) << 8;
    };
    std::string out;
    out.reserve(units);
    for (std::size_t i = 0; i < units; ++i) {
        char32_t c = unit(i);
        // A high surrogate followed by a low one makes one code point; e.g. D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units && unit(i + 1) >= 0xDC00 &&
            unit(i + 1) <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
            // Skips the low surrogate that was just consumed.
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        appendUtf8(out, c);
    }
    return out;
}

// The number of UTF-16 code units the text needs; nullopt when it is not valid UTF-8.
std::optional<std::size_t> utf16Units(std::string_view text) {
    // kSmallest[length] is the least code point that needs that many bytes, so an overlong form
    // such as E0 80 80 (value 0) is refused.
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    std::size_t units = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t c = 0;
        if (lead < 0x80) {
            length = 1;
            c = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            c = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            c = lead & 0x0Fu;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            c = lead & 0x07u;
        } else {
            return std::nullopt;
        }
        // A sequence cut off by the end of the text is invalid.
        if (text.size() - i < length) {
            return std::nullopt;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto trail = static_cast<unsigned char>(text[i + k]);
            if ((trail & 0xC0) != 0x80) {
                return std::nullopt;
            }
            c = (c << 6) | (trail & 0x3Fu);
        }
        // Refuses overlong forms, values past U+10FFFF (possible after lead F4) and encoded
        // surrogates.
        if (c < kSmallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            return std::nullopt;
        }
        // Code points above U+FFFF take a surrogate pair: "é" counts one unit, U+1F600 counts two.
        units += c >= 0x10000 ? 2 : 1;
        i += length;
    }
    return units;
}

// Changes ASCII letters only, so bytes of multi-byte UTF-8 must match exactly.
char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

std::string_view trimLeft(std::string_view text) {
    const auto start = text.find_first_not_of(kBlanks);
    return start == std::string_view::npos ? std::string_view{} : text.substr(start);
}

std::string_view trimRight(std::string_view text) {
    const auto end = text.find_last_not_of(" \t\r");
    return end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1);
}

// Splits the text at '\n' without copying and keeps any '\r' on each line for trimRight to remove.
// A text that ends in '\n' gives a last, empty line, and an empty text gives one empty line.
class Lines {
public:
    explicit Lines(std::string_view text) : rest_(text) {}

    // Returns false only after the piece behind the final '\n' has been handed out.
    bool next(std::string_view& line) {
        if (done_) {
            return false;
        }
        const auto end = rest_.find('\n');
        line = rest_.substr(0, end);
        if (end == std::string_view::npos) {
            done_ = true;
        } else {
            rest_.remove_prefix(end + 1);
        }
        return true;
    }

private:
    std::string_view rest_;
    bool done_ = false;
};

// A quoted text at the start of `rest`, with \\ and \" unescaped; consumes it from `rest`.
std::optional<std::string> takeQuoted(std::string_view& rest) {
    // On every failure `rest` is left untouched; e.g. "a\"b"=... gives the text a"b and leaves
    // =... in `rest`.
    if (rest.empty() || rest.front() != '"') {
        return std::nullopt;
    }
    std::string text;
    for (std::size_t i = 1; i < rest.size(); ++i) {
        const char c = rest[i];
        if (c == '"') {
            rest.remove_prefix(i + 1);
            return text;
        }
        if (c == '\\') {
            // A backslash at the very end, or one before any character other than a backslash or
            // quote, makes the whole text malformed.
            if (i + 1 == rest.size() || (rest[i + 1] != '\\' && rest[i + 1] != '"')) {
                return std::nullopt;
            }
            text += rest[++i];
            continue;
        }
        text += c;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> parseHexNumber(std::string_view digits) {
    // At most eight digits, so the value fits 32 bits; a sign, a 0x prefix and blanks are all
    // refused.
    if (digits.empty() || digits.size() > 8) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (const char c : digits) {
        const char lower = lowerAscii(c);
        std::uint32_t digit = 0;
        if (lower >= '0' && lower <= '9') {
            digit = static_cast<std::uint32_t>(lower - '0');
        } else if (lower >= 'a' && lower <= 'f') {
            digit = static_cast<std::uint32_t>(lower - 'a' + 10);
        } else {
            return std::nullopt;
        }
        value = value << 4 | digit;
    }
    return value;
}

// "01,ab,ff" (blanks allowed around the bytes); "" is no data.
std::optional<std::string> parseHexBytes(std::string_view text) {
    // Only blanks means an empty value; each comma-separated field must then be a hex number of at
    // most 0xFF. E.g. " 01, ab" gives 0x01 0xAB, and a trailing comma leaves an empty field, which
    // is malformed.
    std::string bytes;
    if (trimLeft(text).empty()) {
        return bytes;
    }
    while (true) {
        const auto comma = text.find(',');
        const auto byte = parseHexNumber(trimRight(trimLeft(text.substr(0, comma))));
        if (!byte || *byte > 0xFF) {
            return std::nullopt;
        }
        bytes += static_cast<char>(*byte);
        if (comma == std::string_view::npos) {
            return bytes;
        }
        text.remove_prefix(comma + 1);
    }
}

struct Definition {
    // True only for REG_SZ data; every other type keeps the default false, so findString returns
    // nothing for it.
    bool isString = false;
    std::string text;
    std::size_t dataBytes = 0;  // as the registry would hold it, in bytes
};

// Malformed leaves the earlier definition in place, Deleted clears it and Defined replaces it.
enum class DataOutcome { Malformed, Deleted, Defined };

DataOutcome stringDefinition(std::string text, std::optional<std::size_t> dataBytes,
                             Definition& out) {
    // No size means the text was not valid UTF-8, and the line is treated as malformed.
    if (!dataBytes) {
        return DataOutcome::Malformed;
    }
    out = Definition{true, std::move(text), *dataBytes};
    return DataOutcome::Defined;
}

// REG_SZ data written as bytes usually ends in its terminating NUL, maybe more; a string read
// returns the text without them. NULs inside the text stay.
std::string withoutTrailingNuls(std::string text) {
    // "ab\0\0" becomes "ab"; text made only of NULs becomes "".
    const auto last = text.find_last_not_of('\0');
    text.resize(last == std::string::npos ? 0 : last + 1);
    return text;
}

// hex(1): is a REG_SZ written as bytes: UTF-16LE in Unicode exports, the text's own bytes in
// REGEDIT4 ones. The size counts every byte, NULs included, as the registry holds them all.
DataOutcome hexStringDefinition(std::string bytes, bool unicode, Definition& out) {
    if (unicode) {
        // Taken before decoding: the stored size is the byte count of the hex data, terminator
        // included.
        const std::size_t size = bytes.size();
        return stringDefinition(withoutTrailingNuls(utf16LeToUtf8(bytes)), size, out);
    }
    // Older exports: the bytes must be valid UTF-8 and are measured in UTF-16; e.g. 61,00 counts
    // two units, so four bytes.
    const auto units = utf16Units(bytes);
    return stringDefinition(withoutTrailingNuls(std::move(bytes)),
                            units ? std::optional(*units * 2) : std::nullopt, out);
}

DataOutcome parseData(std::string_view data, bool unicode, Definition& out) {
    if (data == "-") {
        return DataOutcome::Deleted;
    }
    if (!data.empty() && data.front() == '"') {
        auto text = takeQuoted(data);
        // Anything but blanks after the closing quote makes the line malformed.
        if (!text || !trimLeft(data).empty()) {
            return DataOutcome::Malformed;
        }
        // Adds one unit for the terminating NUL: "abc" needs (3 + 1) * 2 = 8 bytes, and 2047 units
        // need exactly 4096.
        const auto units = utf16Units(*text);
        return stringDefinition(std::move(*text),
                                units ? std::optional((*units + 1) * 2) : std::nullopt, out);
    }
    // Only the digits are checked; the result is a non-string definition, which still replaces an
    // earlier string of the same name.
    if (startsWithIgnoringCase(data, "dword:")) {
        if (!parseHexNumber(data.substr(6))) {
            return DataOutcome::Malformed;
        }
        out = Definition{};
        return DataOutcome::Defined;
    }
    // A bare "hex:" means REG_BINARY; "hex(n):" takes its type from n.
    std::uint32_t type = 3;  // REG_BINARY
    if (startsWithIgnoringCase(data, "hex(")) {
        const auto close = data.find(')');
        const auto number = close == std::string_view::npos
                                ? std::nullopt
                                : parseHexNumber(data.substr(4, close - 4));
        // A missing ")" or an empty or non-hex type such as "hex():" is malformed.
        if (!number) {
            return DataOutcome::Malformed;
        }
        type = *number;
        data.remove_prefix(close + 1);
    } else if (startsWithIgnoringCase(data, "hex")) {
        data.remove_prefix(3);
    } else {
        return DataOutcome::Malformed;
    }
    if (data.empty() || data.front() != ':') {
        return DataOutcome::Malformed;
    }
    auto bytes = parseHexBytes(data.substr(1));
    if (!bytes) {
        return DataOutcome::Malformed;
    }
    // Only type 1 becomes a string; any other valid type is defined as a non-string.
    if (type == 1) {  // REG_SZ
        return hexStringDefinition(std::move(*bytes), unicode, out);
    }
    out = Definition{};
    return DataOutcome::Defined;
}

// Hex data may go on over lines that end in "\".
std::string joinContinuations(std::string_view data, Lines& lines) {
    // Only hex data continues; quoted data ends on its own line. E.g. "hex:01,\" followed by "
    // 02" joins to "hex:01,02".
    std::string joined(data);
    if (!startsWithIgnoringCase(data, "hex")) {
        return joined;
    }
    std::string_view next;
    while (!joined.empty() && joined.back() == '\\' && lines.next(next)) {
        joined.pop_back();
        joined += trimRight(trimLeft(next));
    }
    return joined;
}

bool isKeyOrBelow(std::string_view keyPath, std::string_view ancestor) {
    // The separator check stops ancestor "A\B" from matching "A\BC", while "A\B" and "A\B\C" both
    // match.
    return equalsIgnoringCase(keyPath, ancestor) ||
           (keyPath.size() > ancestor.size() && keyPath[ancestor.size()] == '\\' &&
            startsWithIgnoringCase(keyPath, ancestor));
}

// The text behind the byte-order mark, UTF-8 in any case.
std::string decodeFile(const std::string& bytes) {
    const std::string_view view(bytes);
    if (view.substr(0, 2) == "\xFF\xFE") {
        return utf16LeToUtf8(view.substr(2));
    }
    if (view.substr(0, 3) == "\xEF\xBB\xBF") {
        return std::string(view.substr(3));
    }
    // Without a mark the bytes are used as they are.
    return bytes;
}

std::optional<std::string> findString(std::string_view text, std::string_view keyPath,
                                      std::string_view valueName) {
    Lines lines(text);
    std::string_view line;
    // The header must be the first line; an empty text gives one empty line, which fails this
    // check.
    lines.next(line);
    line = trimRight(line);
    if (line != kUnicodeHeader && line != kAnsiHeader) {
        return std::nullopt;
    }
    const bool unicode = line == kUnicodeHeader;

    // True only between the wanted key's header and the next header of any kind.
    bool inKey = false;
    // Holds the last definition that applies, so a later one wins.
    std::optional<Definition> found;
    while (lines.next(line)) {
        line = trimRight(trimLeft(line));
        if (line.empty() || line.front() == ';') {
            continue;
        }
        if (line.front() == '[') {
            inKey = false;
            if (line.size() < 2 || line.back() != ']') {
                continue;  // a broken header must not let its values land in the previous key
            }
            const std::string_view name = line.substr(1, line.size() - 2);
            // Deleting the key or any of its ancestors drops an earlier value; a later header for
            // the key can define it again.
            if (!name.empty() && name.front() == '-') {
                if (isKeyOrBelow(keyPath, name.substr(1))) {
                    found.reset();
                }
                continue;
            }
            // Only the exact key matches; its subkeys are other keys.
            inKey = equalsIgnoringCase(name, keyPath);
            continue;
        }
        // Lines that begin neither a named nor a default value are skipped.
        if (line.front() != '"' && line.front() != '@') {
            continue;
        }
        std::string_view rest = line;
        std::optional<std::string> name;
        if (rest.front() == '@') {
            name.emplace();
            rest.remove_prefix(1);
        } else {
            name = takeQuoted(rest);
        }
        rest = trimLeft(rest);
        if (!name || rest.empty() || rest.front() != '=') {
            continue;
        }
        // Joined before the key and name checks, so that continuation lines of every value are
        // consumed and never read as new entries.
        const std::string data = joinContinuations(trimLeft(rest.substr(1)), lines);
        if (!inKey || !equalsIgnoringCase(*name, valueName)) {
            continue;
        }
        Definition definition;
        switch (parseData(data, unicode, definition)) {
            case DataOutcome::Malformed:
                break;
            case DataOutcome::Deleted:
                found.reset();
                break;
            case DataOutcome::Defined:
                found = std::move(definition);
                break;
        }
    }
    // E.g. a quoted text of 2047 units needs 4096 bytes and is returned; one of 2048 units needs
    // 4098 and is not.
    if (!found || !found->isString || found->dataBytes > kQueryBufferBytes) {
        return std::nullopt;
    }
    return std::move(found->text);
}

}  // namespace

std::optional<std::string> readRegistryString(RegistryRoot root, std::string_view subKey,
                                              std::string_view valueName) {
    const std::optional<std::string> file = environmentValue("KORVANE_REGISTRY_FILE");
    // The file is looked up and read again on every call, so changes show at once.
    if (!file) {
        return std::nullopt;
    }
    std::optional<std::string> bytes = readBoundedFile(*file);
    if (!bytes) {
        return std::nullopt;
    }
    // E.g. CurrentUser with "Software\X" gives HKEY_CURRENT_USER\Software\X; an empty subKey keeps
    // the root alone.
    std::string keyPath(rootName(root));
    if (!subKey.empty()) {
        keyPath += '\\';
        keyPath += subKey;
    }
    return findString(decodeFile(*bytes), keyPath, valueName);
}

}  // namespace Korvane::Platform
