#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Korvane::Platform {

enum class RegistryRoot { CurrentUser, LocalMachine, ClassesRoot };

// The registry of this system: a registry-export text file ("Windows Registry Editor Version
// 5.00" or "REGEDIT4" on its first line) named by $KORVANE_REGISTRY_FILE, read afresh on every
// call. No variable, no file, a file that is not a regular file or is larger than 16 MiB: every
// lookup finds nothing.
//
// Returns the text (UTF-8) of the REG_SZ value `valueName` ("" names the key's default value,
// written "@=" in the file) of the key root\subKey (subKey "" is the root itself). nullopt when
// the key or value is missing, the value has another type (hex(2): expandable text, dword:,
// hex:, ...), or it would not fit a 4096-byte query buffer: its UTF-16 form with the terminating
// NUL must be at most 4096 bytes, so 2047 UTF-16 code units is the longest text that is read.
// A REG_SZ written as hex(1): bytes is returned without its trailing NULs; its size is that of
// all its bytes.
//
// The file may be UTF-8 (with or without a byte-order mark) or UTF-16LE with its byte-order mark,
// as exported on Windows. Key and value names compare ignoring ASCII letter case. A later
// definition of a value replaces an earlier one; "[-key]" and "name"=- delete as on import.
// Malformed lines (unterminated quotes, a section without "]", unknown escapes or data) are
// skipped: they define nothing. The 64-bit and the default registry views are this one file.
std::optional<std::string> readRegistryString(RegistryRoot root, std::string_view subKey,
                                              std::string_view valueName);

}  // namespace Korvane::Platform
