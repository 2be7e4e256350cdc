/*
 * Keeps one worker thread that takes Installers from commandQueue, runs each by its status and
 * pushes it onto finishedQueue. Push reaches the queues through instance(), while PopFinished
 * reads only the live pointer. An exception from a command is caught in Execute and becomes an
 * Error status. An empty queue makes the worker sleep kIdleSleep before it looks again, so a new
 * command can wait that long to start.
 */
#include "updatemanager/src/install/InstallThread.h"

#include <Poco/Exception.h>

#include <chrono>
#include <exception>

#include "common/CLog.h"
#include "updatemanager/src/install/RunUninstaller.h"

namespace Korvane::UpdateManager {

namespace {

constexpr std::chrono::milliseconds kIdleSleep{500};

}  // namespace

// The thread member starts Run in the initializer list; live is published only after construction.
InstallThread::InstallThread() : thread(&InstallThread::Run, this) {
    live = this;
}

// Clearing live first keeps PopFinished away from queues about to be destroyed; the join can wait
// through a running command or one idle sleep.
InstallThread::~InstallThread() {
    live = nullptr;
    stopRequested = true;
    thread.join();
}

bool InstallThread::Push(Installer* installer) {
    if (installer == nullptr) {
        return false;
    }
    // The push fails when kQueueCapacity commands are waiting.
    if (!instance()->commandQueue.push(installer)) {
        KLOG(CLog::Error, "install",
             "Installer command for " << installer->installerFile.string()
                                      << " failed to be pushed in the queue.");
        return false;
    }
    return true;
}

Installer* InstallThread::PopFinished() {
    InstallThread* self = live;
    Installer* installer = nullptr;
    if (self == nullptr || !self->finishedQueue.pop(installer)) {
        return nullptr;
    }
    return installer;
}

void InstallThread::Run() {
    KLOG(CLog::Info, "install", "Start install thread");
    // A stop is noticed between commands only: what is still queued then is not run.
    while (!stopRequested) {
        Installer* installer = nullptr;
        if (!commandQueue.pop(installer)) {
            IdleWait();
            continue;
        }
        if (installer == nullptr) {
            continue;
        }
        Execute(*installer);
        // A full finished queue drops the report; the status in the record is still right.
        finishedQueue.push(installer);
    }
}

// Polls instead of waiting for a signal, so that Push stays wait-free.
void InstallThread::IdleWait() {
    if (!stopRequested) {
        // A stop that arrived since the loop test skips the sleep.
        std::this_thread::sleep_for(kIdleSleep);
    }
}

void InstallThread::Execute(Installer& installer) {
    try {
        RunCommand(installer);
    } catch (const Poco::Exception& error) {
        ReportFailure(installer, error.displayText());
    } catch (const std::exception& error) {
        ReportFailure(installer, error.what());
    } catch (...) {
        ReportFailure(installer, "unknown exception");
    }
}

// A damaged archive, for one, ends its command with the zip reader's exception.
void InstallThread::ReportFailure(Installer& installer, const std::string& reason) {
    KLOG(CLog::Error, "install",
         "Install command for " << installer.installerFile.string() << " failed: " << reason);
    installer.status = ProductStatus::Error;
    installer.running = false;
}

void InstallThread::RunCommand(Installer& installer) {
    // Other statuses come back unchanged, without anything being run.
    switch (installer.status) {
        case ProductStatus::InstallInProgress:
            if (installer.UsesComponents()) {
                installer.InstallComponents();
            } else {
                installer.Install();
            }
            break;
        case ProductStatus::UninstallInProgress:
            installer.running = true;
            // A failed uninstall leaves the status at UninstallInProgress.
            if (RunUninstaller(installer.uninstallerPath.string(), installer.silent)) {
                installer.status = ProductStatus::UninstallComplete;
            }
            installer.running = false;
            break;
        default:
            break;
    }
}

}  // namespace Korvane::UpdateManager
