/*
 * Keeps a small JSON record beside each verified download (the file's path plus ".confirm")
 * holding its size, MD5 checksum and extension, and uses it later to tell whether the file on disk
 * still matches what was verified. WriteConfirmFile fills a missing checksum or extension from the
 * file itself. CheckConfirmFile compares the recorded size with the current one and deletes a
 * record that does not match. ConfirmedExtension prefers the recorded extension, and
 * RemoveDownloadFiles deletes downloads together with their records. All reading goes through
 * readConfirmFile, which turns open and parse failures into nullopt.
 */
#include "updatemanager/src/download/ConfirmFile.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <fstream>
#include <optional>
#include <system_error>

#include "common/CLog.h"
#include "updatemanager/src/JsonReader.h"
#include "updatemanager/src/download/FileChecksum.h"

namespace Korvane::UpdateManager {

namespace {

constexpr const char* kChannel = "update_manager";

// The text from the last "." of the file name, dot included; "" when there is none.
std::string ownExtension(const std::filesystem::path& file) {
    const std::string name = file.filename().string();
    const auto dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

// nullopt when the confirm file cannot be opened or read; `error` then holds the reader's text,
// or stays empty when the file did not open. An ifstream opens a folder, and the JSON reader
// then throws std::ios_base::failure, not a ptree_error.
std::optional<boost::property_tree::ptree> readConfirmFile(const std::filesystem::path& path,
                                                           std::string& error) {
    std::ifstream confirm(path);
    // Returning before the try leaves error empty, which is how callers tell "could not open" (a
    // missing record included) from "could not parse".
    if (!confirm) {
        return std::nullopt;
    }
    try {
        // Every exception from reading or parsing is caught here and kept as text, so no reader
        // failure reaches the callers.
        return JsonReader::read(confirm);
    } catch (const std::exception& thrown) {
        error = thrown.what();
    } catch (...) {
        error = "unknown error";
    }
    return std::nullopt;
}

// Deletes one file; a missing file is not an error.
bool removeFile(const std::filesystem::path& file, std::error_code& error) {
    // The error_code overload reports a real failure without throwing; a path that does not exist
    // just leaves error clear.
    std::filesystem::remove(file, error);
    return !error;
}

}  // namespace

std::filesystem::path ConfirmFilePath(const std::filesystem::path& file) {
    // += appends to the whole name instead of replacing the extension: "setup.exe" becomes
    // "setup.exe.confirm", not "setup.confirm".
    std::filesystem::path confirm = file;
    confirm += ".confirm";
    return confirm;
}

void WriteConfirmFile(const std::filesystem::path& file, std::string checksum,
                      std::string extension) {
    // A missing file is recorded with size 0, which CheckConfirmFile never accepts.
    const std::int64_t size = FileSizeOrZero(file);
    if (checksum.empty()) {
        // This reads the whole file again for its MD5; a missing or unreadable file leaves the
        // checksum "".
        checksum = ComputeFileChecksum(file);
    }
    if (extension.empty()) {
        extension = ownExtension(file);
    }
    boost::property_tree::ptree content;
    content.put("size", std::to_string(size));
    content.put("checksum", checksum);
    content.put("extension", extension);
    boost::property_tree::write_json(ConfirmFilePath(file).string(), content);
}

bool CheckConfirmFile(const std::string& filePath, const std::string& confirmPath) {
    const std::int64_t actual = FileSizeOrZero(filePath);
    std::int64_t recorded = 0;
    std::string readError;
    if (const auto content = readConfirmFile(confirmPath, readError)) {
        // A missing or non-numeric "size" reads as 0 and can never match, because the check below
        // also needs a non-zero actual size.
        recorded = content->get_optional<std::int64_t>("size").value_or(0);
    } else if (readError.empty()) {
        KLOG(CLog::Error, kChannel, "Error reading confirm file " << confirmPath);
    } else {
        KLOG(CLog::Error, kChannel,
             "Error reading confirm file " << confirmPath << "(" << readError << ")");
    }
    // Example: a 1048576-byte file whose record says 1048576 passes. A missing file has actual 0
    // and fails even when its record also says 0.
    if (actual != 0 && recorded == actual) {
        return true;
    }
    std::error_code error;
    // Every mismatch deletes the record, so the file stays unconfirmed until a new one is written;
    // an already missing record counts as removed.
    if (!removeFile(confirmPath, error)) {
        KLOG(CLog::Error, kChannel,
             "Failed to remove " << confirmPath << "(" << error.message() << ")");
    }
    return false;
}

std::string ConfirmedExtension(const std::filesystem::path& path) {
    const std::string own = ownExtension(path);
    std::string readError;
    // The reader's error text is not used here; an unreadable record silently falls back to the
    // file's own extension.
    const auto content = readConfirmFile(ConfirmFilePath(path), readError);
    if (!content) {
        return own;
    }
    const auto recorded = content->get_child_optional("extension");
    // Only a plain, non-empty value counts. {"extension": ".msi"} gives ".msi", while "" or an
    // object node gives own.
    return recorded && recorded->empty() && !recorded->data().empty() ? recorded->data() : own;
}

bool RemoveDownloadFiles(const std::vector<std::filesystem::path>& componentFiles,
                         const std::filesystem::path& installerFile) {
    for (const auto& component : componentFiles) {
        std::error_code error;
        // A component's record is removed only after the component itself is gone; both errors are
        // ignored.
        if (removeFile(component, error)) {
            removeFile(ConfirmFilePath(component), error);
        }
    }
    std::error_code error;
    // Short-circuiting keeps the installer's record when the installer cannot be deleted; false
    // when either removal fails.
    return removeFile(installerFile, error) && removeFile(ConfirmFilePath(installerFile), error);
}

}  // namespace Korvane::UpdateManager
