// The Installer's install runners: they run on the install thread and leave their outcome in
// the status (and the component states).

#include <filesystem>
#include <iomanip>
#include <system_error>

#include "common/CLog.h"
#include "updatemanager/src/Installer.h"
#include "updatemanager/src/download/ConfirmFile.h"
#include "updatemanager/src/install/SetupProgram.h"
#include "updatemanager/src/install/ZipExtraction.h"

namespace Korvane::UpdateManager {

namespace fs = std::filesystem;

namespace {

// A file that cannot be checked cannot be installed either: it counts as missing.
bool fileExists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

void logMissing(const fs::path& path) {
    // The path in double quotes; a quote or an ampersand inside is preceded by an ampersand.
    KLOG(CLog::Error, "install", std::quoted(path.string(), '"', '&') << " does not exist");
}

// Only the exact, lower-case extension counts: "setup.ZIP" is started as a program.
bool isZipArchive(const fs::path& path) {
    return ConfirmedExtension(path) == ".zip";
}

}  // namespace

void Installer::Install() {
    const std::string file = installerFile.string();
    KLOG(CLog::Info, "install", "Run " << file << " " << installerArguments);
    installProgress = -1.0;
    running = true;
    if (!fileExists(installerFile)) {
        logMissing(installerFile);
        status = ProductStatus::UpdateNeeded;
        running = false;
        return;
    }
    const bool installed =
        isZipArchive(installerFile) ? ExtractZip(file) : RunInstaller(file, silent);
    status = installed ? ProductStatus::InstallComplete : ProductStatus::Error;
    running = false;
}

void Installer::InstallComponents() {
    installProgress = -1.0;
    running = true;
    for (ComponentState& component : components) {
        if (component.state != ProductStatus::InstallerAvailable) {
            continue;
        }
        const std::string path = component.path.string();
        KLOG(CLog::Info, "install", "Run " << path << " " << installerArguments);
        if (!fileExists(component.path)) {
            logMissing(component.path);
            status = ProductStatus::UpdateNeeded;
            running = false;
            return;
        }
        if (isZipArchive(component.path)) {
            if (!ExtractZip(path)) {
                component.state = ProductStatus::Error;
                status = ProductStatus::Error;
                running = false;
                return;
            }
        } else if (!RunInstaller(path, silent)) {
            status = ProductStatus::Error;
            running = false;
            KLOG(CLog::Error, "install", "Error during install of " << path);
            return;
        }
        component.state = ProductStatus::InstallComplete;
        status = ProductStatus::InstallInProgress;
    }
    status = ProductStatus::InstallComplete;
    running = false;
}

bool Installer::RunInstaller(const std::string& path, bool silentRun) {
    KLOG(CLog::Info, "install", "Open" << (silentRun ? " silent" : "") << " installer " << path);
    const bool succeeded = RunSetupProgram(path, silentRun, installerArguments);
    // Meant for one run: in a component pass only the first installer receives them.
    installerArguments.clear();
    return succeeded;
}

bool Installer::ExtractZip(const std::string& archivePath) {
    const fs::path archive(archivePath);
    fs::path destination =
        destinationDir.empty() ? archive.parent_path() : fs::path(destinationDir);
    if (destination.empty()) {
        destination = ".";
    }
    return ExtractZipArchive(archive, destination);
}

}  // namespace Korvane::UpdateManager
