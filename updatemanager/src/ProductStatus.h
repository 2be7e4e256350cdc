#pragma once

namespace Korvane::UpdateManager {

// Where a product stands, from "up to date" through download and install. Kept as plain
// integers (an Installer's status is an atomic int the install thread writes), so the names
// live in a namespace of their own.
namespace ProductStatus {
enum Value : int {
    Unknown = 0,
    UpToDate = 1,
    UpdateNeeded = 2,
    WaitingForOtherDownloads = 3,  // no operation of this system enters it
    DownloadInProgress = 4,
    DownloadPaused = 5,
    DownloadInterrupted = 6,
    DownloadError = 7,
    InstallerAvailable = 8,
    InstallerStart = 9,
    InstallInProgress = 10,
    InstallComplete = 11,
    UninstallerStart = 12,
    UninstallInProgress = 13,
    UninstallComplete = 14,
    Error = 15,
};
}  // namespace ProductStatus

// The display text of a status value; "<error state unknown>" for values outside the table.
const char* StatusText(int status);

}  // namespace Korvane::UpdateManager
