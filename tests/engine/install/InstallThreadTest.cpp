/*
 * Tests InstallThread, a single background worker that is reached only through static functions.
 * Push queues an Installer pointer and starts the thread on first use, PopFinished hands back
 * finished commands one at a time, and destroyInstance stops the thread. The fixture destroys any
 * existing instance before each test and after it, and opens the gate file first in teardown so
 * that a script still blocked in afterGate can end. installCommand writes a recording script and
 * returns its Installer, and waitForFinished polls PopFinished for up to a minute. The tests cover
 * ordering and outcome by status, component installs, a full queue, destruction while idle or
 * busy, and exceptions raised while a command runs.
 */
#include "updatemanager/src/install/InstallThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "tests/support/CapturedLog.h"
#include "tests/support/FileBytes.h"
#include "tests/support/InstallerScript.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitForFile.h"
#include "tests/support/ZipArchiveBytes.h"

namespace Korvane::UpdateManager {
namespace {

using Korvane::Test::CapturedLog;
using Korvane::Test::recordedWords;
using Korvane::Test::shellQuoted;
using Korvane::Test::TempDir;
using Korvane::Test::waitForFile;
using Korvane::Test::writeFileBytes;
using Korvane::Test::writeInstallerScript;
using Korvane::Test::zipArchiveBytes;
namespace fs = std::filesystem;

// Every test starts without an install thread and leaves none behind, even after a failed
// assertion left a script waiting at its gate.
class InstallThreadTest : public ::testing::Test {
protected:
    InstallThreadTest() { InstallThread::destroyInstance(); }
    ~InstallThreadTest() override {
        // The gate is written before destruction because destroyInstance waits for a running
        // installer. Without it, a gated script could hold teardown for its full minute.
        writeFileBytes(dir / "gate", "");
        InstallThread::destroyInstance();
    }

    // The next finished command, polled as the engine's periodic step would; nullptr when none
    // came back within a deadline generous enough for a loaded machine.
    static Installer* waitForFinished() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            if (Installer* finished = InstallThread::PopFinished()) {
                return finished;
            }
            // Polls every 10 ms, so a result is noticed soon after it arrives without a busy loop.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return nullptr;
    }

    // An install command whose script records its words into `name`.record, then runs then.
    std::unique_ptr<Installer> installCommand(const std::string& name,
                                              const std::string& then = "exit 0") {
        auto installer = std::make_unique<Installer>();
        installer->installerFile = dir / name;
        installer->silent = true;
        installer->status = ProductStatus::InstallInProgress;
        writeInstallerScript(dir / name, record(name), then);
        return installer;
    }
    // then, once the file "gate" exists (or after a minute, should no one open it).
    std::string afterGate(const std::string& then) const {
        // The loop allows 3000 rounds of 0.02 s, which is 60 s, the minute mentioned above. The
        // gate path is shell-quoted so that the test does not depend on the characters in the
        // temporary folder's name.
        return "i=0; while [ ! -e " + shellQuoted((dir / "gate").string()) +
               " ] && [ $i -lt 3000 ]; do sleep 0.02; i=$((i + 1)); done; " + then;
    }
    fs::path record(const std::string& name) const { return dir / (name + ".record"); }

    TempDir dir;
};

TEST_F(InstallThreadTest, TheFirstPushStartsTheThread) {
    CapturedLog log("install:info");
    // Before any push there is no thread, and popping returns nullptr.
    EXPECT_EQ(InstallThread::PopFinished(), nullptr) << "no thread before the first push";
    // A null command is refused and does not start the thread.
    EXPECT_FALSE(InstallThread::Push(nullptr));
    Installer first;
    Installer second;

    ASSERT_TRUE(InstallThread::Push(&first));
    EXPECT_EQ(waitForFinished(), &first);
    ASSERT_TRUE(InstallThread::Push(&second));
    EXPECT_EQ(waitForFinished(), &second);
    InstallThread::destroyInstance();

    const std::string& text = log.text();
    const std::string start = "| install         | info   | Start install thread\n";
    const std::size_t at = text.find(start);
    EXPECT_NE(at, std::string::npos) << text;
    // The search starts again just past the first match, so finding a second start line would mean
    // a later push started a new thread.
    EXPECT_EQ(text.find(start, at + 1), std::string::npos) << "a later push reuses the thread";
}

TEST_F(InstallThreadTest, CommandsComeBackInOrderWithTheirOutcome) {
    struct Case {
        const char* name;
        int status;        // when pushed
        const char* then;  // the script's end; it runs as installer or uninstaller
        int outcome;
        bool runs;
    };
    // Only the two in-progress statuses run the script. The other two statuses come back unchanged
    // and leave no record file.
    const Case cases[] = {
        {"an install", ProductStatus::InstallInProgress, "exit 0", 11, true},
        {"a failed install", ProductStatus::InstallInProgress, "exit 3", 15, true},
        {"an uninstall", ProductStatus::UninstallInProgress, "exit 0", 14, true},
        {"a failed uninstall", ProductStatus::UninstallInProgress, "exit 3", 13, true},
        {"another status", ProductStatus::InstallerAvailable, "exit 0", 8, false},
        {"status unknown", ProductStatus::Unknown, "exit 0", 0, false},
    };
    std::vector<std::unique_ptr<Installer>> commands;
    for (const Case& c : cases) {
        commands.push_back(installCommand(c.name, c.then));
        // Both installerFile and uninstallerPath name the same script, so whichever one the status
        // selects does the recording.
        commands.back()->uninstallerPath = dir / c.name;
        commands.back()->status = c.status;
        ASSERT_TRUE(InstallThread::Push(commands.back().get())) << c.name;
    }
    // Finished commands come back in the order they were pushed.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        Installer* finished = waitForFinished();
        ASSERT_EQ(finished, commands[i].get());
        EXPECT_EQ(finished->status, c.outcome) << StatusText(finished->status);
        EXPECT_EQ(recordedWords(record(c.name)).has_value(), c.runs);
        EXPECT_FALSE(finished->running);
    }
}

TEST_F(InstallThreadTest, AComponentInstallRunsItsComponents) {
    // unused.sh is written but must not run, because a command that has components installs those
    // instead of its installerFile.
    std::unique_ptr<Installer> installer = installCommand("unused.sh");
    writeInstallerScript(dir / "part.sh", record("part.sh"));
    // current.sh is never written, so the install succeeding shows that the first component is
    // skipped rather than run.
    installer->components.emplace_back("http://127.0.0.1/a", dir / "current.sh", 1, "h", "h");
    installer->components.emplace_back("http://127.0.0.1/b", dir / "part.sh", 8, "", "h");

    ASSERT_TRUE(InstallThread::Push(installer.get()));

    ASSERT_EQ(waitForFinished(), installer.get());
    EXPECT_EQ(installer->status, ProductStatus::InstallComplete);
    EXPECT_EQ(installer->components[1].state, ProductStatus::InstallComplete);
    EXPECT_TRUE(recordedWords(record("part.sh")).has_value());
    EXPECT_FALSE(recordedWords(record("unused.sh")).has_value());
}

TEST_F(InstallThreadTest, AFullQueueRefusesThePush) {
    CapturedLog log("install:error");  // before the thread: it is replaced under no one
    std::unique_ptr<Installer> busy = installCommand("busy.sh", afterGate("exit 0"));
    ASSERT_TRUE(InstallThread::Push(busy.get()));
    // Once the record exists, the worker has taken busy off the queue, so exactly kQueueCapacity
    // more pushes fit.
    ASSERT_TRUE(waitForFile(record("busy.sh"))) << "the busy command has been taken";
    // The waiting commands are default-constructed and are never run, since destruction drops
    // anything still queued.
    const auto waiting = std::make_unique<Installer[]>(InstallThread::kQueueCapacity);
    for (std::size_t i = 0; i < InstallThread::kQueueCapacity; ++i) {
        ASSERT_TRUE(InstallThread::Push(&waiting[i])) << i;
    }
    Installer overflow;
    overflow.installerFile = dir / "overflow.exe";

    // This push is one past the capacity, so it is refused and logged with the command's
    // installerFile.
    EXPECT_FALSE(InstallThread::Push(&overflow));

    const std::string& text = log.text();
    EXPECT_NE(text.find("| install         | error  | Installer command for " +
                        (dir / "overflow.exe").string() + " failed to be pushed in the queue.\n"),
              std::string::npos)
        << text;
    // Opening the gate lets busy finish, so destroyInstance can return and busy's completed status
    // can be checked.
    writeFileBytes(dir / "gate", "");
    InstallThread::destroyInstance();
    EXPECT_EQ(busy->status, ProductStatus::InstallComplete);
}

TEST_F(InstallThreadTest, DestructionWhileIdleReturns) {
    Installer installer;
    ASSERT_TRUE(InstallThread::Push(&installer));
    ASSERT_EQ(waitForFinished(), &installer);

    InstallThread::destroyInstance();

    EXPECT_EQ(InstallThread::PopFinished(), nullptr);
}

TEST_F(InstallThreadTest, DestructionWaitsForTheRunningInstallerAndDropsTheQueued) {
    std::unique_ptr<Installer> running =
        installCommand("running.sh", afterGate("touch " + shellQuoted((dir / "ended").string())));
    ASSERT_TRUE(InstallThread::Push(running.get()));
    // Waiting for running.sh's record ensures the worker is already busy before the other two
    // commands are queued behind it.
    ASSERT_TRUE(waitForFile(record("running.sh")));
    std::vector<std::unique_ptr<Installer>> queued;
    for (const char* name : {"queued1.sh", "queued2.sh"}) {
        queued.push_back(installCommand(name));
        ASSERT_TRUE(InstallThread::Push(queued.back().get()));
    }
    // The gate opens only once destruction has begun, so the installer is still running when
    // the stop is asked for; the pause covers the few steps between the flag and the request.
    std::atomic<bool> destroying{false};
    std::thread opener([&] {
        while (!destroying) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        writeFileBytes(dir / "gate", "");
    });

    // The flag is raised just before destroyInstance is called. The opener then waits 500 ms
    // before opening the gate, so the script is still blocked when the stop begins.
    destroying = true;
    InstallThread::destroyInstance();
    opener.join();

    // The file is touched only after the gate opens, so it existing here shows that
    // destroyInstance waited for the running installer.
    EXPECT_TRUE(fs::exists(dir / "ended")) << "destruction returned before the installer ended";
    EXPECT_EQ(running->status, ProductStatus::InstallComplete);
    for (const auto& installer : queued) {
        // The queued commands were dropped without running, so they keep the status they were
        // pushed with.
        EXPECT_EQ(installer->status, ProductStatus::InstallInProgress);
    }
    EXPECT_FALSE(recordedWords(record("queued1.sh")).has_value());
    EXPECT_FALSE(recordedWords(record("queued2.sh")).has_value());
    // After destruction nothing is left to pop, not even the command that was running.
    EXPECT_EQ(InstallThread::PopFinished(), nullptr);
}

// The zip reader throws on these; the thread reports them and serves the next command.
TEST_F(InstallThreadTest, AnExceptionInACommandBecomesAnError) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    // One archive is cut to its first 20 bytes, and the other holds two entries with the same
    // name.
    const Case cases[] = {
        {"a header cut short", zipArchiveBytes({{"data.txt", "data"}}).substr(0, 20)},
        {"two entries of one name", zipArchiveBytes({{"data.txt", "1"}, {"data.txt", "2"}})},
    };
    CapturedLog log("install:error");
    std::vector<std::unique_ptr<Installer>> damaged;
    for (const Case& c : cases) {
        damaged.push_back(std::make_unique<Installer>());
        // The .zip extension makes the command unpack the file instead of running it, which
        // reaches the throwing zip reader.
        damaged.back()->installerFile = dir / (std::string(c.name) + ".zip");
        damaged.back()->status = ProductStatus::InstallInProgress;
        writeFileBytes(damaged.back()->installerFile, c.bytes);
        ASSERT_TRUE(InstallThread::Push(damaged.back().get()));
    }
    // Pushed after the damaged archives, so that its completing shows the worker went on after the
    // exceptions.
    std::unique_ptr<Installer> next = installCommand("next.sh");
    ASSERT_TRUE(InstallThread::Push(next.get()));
    for (const auto& installer : damaged) {
        ASSERT_EQ(waitForFinished(), installer.get());
    }
    ASSERT_EQ(waitForFinished(), next.get());
    InstallThread::destroyInstance();

    const std::string& text = log.text();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const Installer& installer = *damaged[i];
        EXPECT_EQ(installer.status, ProductStatus::Error) << StatusText(installer.status);
        EXPECT_FALSE(installer.running);
        // Only the prefix is matched, because the exception's own message follows "failed: ".
        EXPECT_NE(text.find("| install         | error  | Install command for " +
                            installer.installerFile.string() + " failed: "),
                  std::string::npos)
            << text;
    }
    EXPECT_EQ(next->status, ProductStatus::InstallComplete) << "the thread goes on";
}

}  // namespace
}  // namespace Korvane::UpdateManager
