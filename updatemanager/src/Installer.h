#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "updatemanager/src/ComponentState.h"
#include "updatemanager/src/ProductStatus.h"
#include "updatemanager/src/scanner/ProductKey.h"

namespace Korvane::UpdateManager {

// The engine's working state for installing one product: what to download and where, the
// product's status, and the settings of the next install.
//
// Threads: the engine's thread owns it. While the install thread runs a command on it (status
// 10 or 13), that thread alone writes status, running, installProgress, the component states and
// installerArguments; the engine only reads the atomic ones meanwhile.
class Installer {
public:
    Installer() = default;
    virtual ~Installer() = default;
    Installer(const Installer&) = delete;
    Installer& operator=(const Installer&) = delete;

    // Takes the product's download target and derives its status from the two versions.
    void Init(const std::string& url, const std::filesystem::path& installerFile,
              const std::filesystem::path& uninstallerPath, const std::string& localVersion,
              const std::string& latestVersion, const ProductKey& key);
    // Derives status and downloadedBytes from the versions and the files on disk; a running
    // download (status 4) is left alone.
    void UpdateStatus(const std::string& localVersion, const std::string& latestVersion);
    // Whether the product is installed component by component.
    bool UsesComponents() const;
    std::filesystem::path ConfirmPath() const;
    // Confirms a downloaded file: the installer file for an empty path, else path (UTF-8).
    void WriteConfirmFile(const std::string& checksum, const std::string& extension,
                          const std::string& path);

    // Install runners, on the install thread; the outcome is the status.
    void Install();
    void InstallComponents();
    // true when the program started and exited with code 0.
    bool RunInstaller(const std::string& path, bool silent);
    // false when the archive cannot be opened, holds no entries, or has an entry that would
    // land outside the destination (then nothing is written).
    bool ExtractZip(const std::string& archivePath);

    bool initialized = false;
    ProductKey key;
    std::string url;
    std::filesystem::path installerFile;
    std::filesystem::path uninstallerPath;
    std::uint64_t downloadedBytes = 0;  // bytes on disk; where the next download resumes
    std::atomic<int> status{ProductStatus::Error};
    std::atomic<bool> silent{false};
    std::atomic<bool> running{false};
    std::string installerArguments;             // for the next installer run only
    std::string destinationDir;                 // of a zip install; empty: beside the archive
    std::atomic<double> installProgress{-1.0};  // -1: no figure to show
    std::vector<ComponentState> components;

private:
    bool ComponentsDownloaded(bool& anyFile, std::uint64_t& onDisk);
};

}  // namespace Korvane::UpdateManager
