#pragma once

#include <boost/lockfree/spsc_queue.hpp>

#include <atomic>
#include <string>
#include <thread>

#include "common/CSingleton.h"
#include "updatemanager/src/Installer.h"

namespace Korvane::UpdateManager {

// Runs installers, uninstallers and archive extractions one at a time on a thread of its own,
// so that the engine's thread never blocks on them. The engine pushes an Installer whose
// status it has set to 10 (install) or 13 (uninstall); the thread runs it, writes the outcome
// into its status and hands the same pointer back through PopFinished. An exception that ends
// a command becomes status 15 and an error line; nothing leaves the thread. Logs on "install".
//
//     installer.status = ProductStatus::InstallInProgress;
//     if (!InstallThread::Push(&installer)) { ... the queue is full ... }
//     ... later, every tick: while (Installer* done = InstallThread::PopFinished()) { ... }
//
// Threads: Push, PopFinished and destroyInstance are called on the engine's thread only; the
// install thread alone takes commands and hands back finished ones, so each queue has exactly
// one producer and one consumer and no lock is taken. A pushed Installer must stay where it is
// and not be pushed again until it came back. Destruction waits for a running command (a
// child process is never killed) and drops the queued ones; it must not run on the install
// thread.
class InstallThread : public CSingleton<InstallThread> {
public:
    static constexpr std::size_t kQueueCapacity = 128;

    // Starts the thread; std::system_error when it cannot be started.
    InstallThread();
    ~InstallThread() override;
    InstallThread(const InstallThread&) = delete;
    InstallThread& operator=(const InstallThread&) = delete;

    // Queues a command, creating the thread on first use. False for no installer, and, with an
    // error line, when kQueueCapacity commands are still waiting. Wait-free once the thread
    // runs.
    static bool Push(Installer* installer);
    // The next finished command; nullptr when there is none or no thread is running (it never
    // starts one).
    static Installer* PopFinished();

private:
    // Boost's single-producer, single-consumer ring, used rather than one of our own: it is the
    // ring the handover needs (kQueueCapacity + 1 slots, one kept free to tell full from empty;
    // indices on separate cache lines; a slot written before the release of its index and read
    // after the acquire).
    using Queue =
        boost::lockfree::spsc_queue<Installer*, boost::lockfree::capacity<kQueueCapacity>>;

    void Run();
    void Execute(Installer& installer);
    void RunCommand(Installer& installer);
    static void ReportFailure(Installer& installer, const std::string& reason);
    void IdleWait();

    // The instance whose queues PopFinished reads; set and cleared on the engine's thread.
    static inline std::atomic<InstallThread*> live{nullptr};

    std::atomic<bool> stopRequested{false};
    Queue commandQueue;
    Queue finishedQueue;
    std::thread thread;  // last: starts once everything it uses exists
};

}  // namespace Korvane::UpdateManager
