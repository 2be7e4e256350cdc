/*
 * Expands the four folder macros by giving ReplaceAngleTokens a lookup that maps each macro to a
 * folder from getKnownFolder; an unknown token or a failed folder lookup leaves the token in
 * place.
 */
#include "updatemanager/src/scanner/PathMacros.h"

#include <optional>
#include <string_view>

#include "common/KnownFolder.h"
#include "updatemanager/src/scanner/AngleTokens.h"

namespace Korvane::UpdateManager {

namespace {

std::optional<std::string> knownFolder(FolderKind kind) {
    std::string folder;
    if (!getKnownFolder(kind, folder)) {
        return std::nullopt;
    }
    return folder;
}

std::optional<std::string> macroFolder(std::string_view token) {
    if (token == "<pf86>") {
        return knownFolder(FolderKind::ProgramFilesX86);
    }
    if (token == "<pf64>") {
        if (auto folder = knownFolder(FolderKind::ProgramFilesX64)) {
            return folder;
        }
        // Without a known 64-bit Program Files folder, the path is built from the system drive
        // text as given, with no separator added.
        if (auto drive = knownFolder(FolderKind::SystemDrive)) {
            return *drive + "Program Files";
        }
        return std::nullopt;
    }
    if (token == "<data>") {
        return knownFolder(FolderKind::ProgramData);
    }
    if (token == "<user>") {
        return knownFolder(FolderKind::Profile);
    }
    return std::nullopt;
}

}  // namespace

std::string ExpandPathMacros(const std::string& text) {
    return ReplaceAngleTokens(text, macroFolder);
}

}  // namespace Korvane::UpdateManager
