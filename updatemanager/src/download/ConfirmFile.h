#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace Korvane::UpdateManager {

// A confirm file sits beside a verified download (setup.exe -> setup.exe.confirm) and records
// its size, checksum and the extension the server suggested. Engine thread only, and never
// while a job writes the same file.

std::filesystem::path ConfirmFilePath(const std::filesystem::path& file);

// Replaces the confirm file of file. An empty checksum or extension is taken from the file.
// A confirm file that cannot be written throws the JSON writer's error.
void WriteConfirmFile(const std::filesystem::path& file, std::string checksum,
                      std::string extension);

// True when the confirm file records the file's current, non-zero size; otherwise the confirm
// file is deleted. A confirm file that cannot be read or parsed does not match.
bool CheckConfirmFile(const std::string& filePath, const std::string& confirmPath);

// The extension recorded in the file's confirm file, else (also when it cannot be read) the
// file's own.
std::string ConfirmedExtension(const std::filesystem::path& path);

// Deletes the downloads with their confirm files. Failures on components are ignored; a
// failure on the installer file answers false.
bool RemoveDownloadFiles(const std::vector<std::filesystem::path>& componentFiles,
                         const std::filesystem::path& installerFile);

}  // namespace Korvane::UpdateManager
