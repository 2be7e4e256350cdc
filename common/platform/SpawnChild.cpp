#include "common/platform/SpawnChild.h"

#include <signal.h>
#include <spawn.h>

extern char** environ;

namespace Korvane::Platform {

namespace {

class SpawnAttributes {
public:
    SpawnAttributes() { ok_ = ::posix_spawnattr_init(&attr_) == 0; }
    ~SpawnAttributes() {
        if (ok_) {
            ::posix_spawnattr_destroy(&attr_);
        }
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    // The signal state of a freshly started program: what this process blocks or ignores is
    // not handed on.
    bool configure(bool ownSession) {
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
        if (ownSession) {
            flags |= POSIX_SPAWN_SETSID;
        }
        return ok_ && ::posix_spawnattr_setsigmask(&attr_, &none) == 0 &&
               ::posix_spawnattr_setsigdefault(&attr_, &all) == 0 &&
               ::posix_spawnattr_setflags(&attr_, flags) == 0;
    }
    const posix_spawnattr_t* get() const { return &attr_; }

private:
    posix_spawnattr_t attr_{};
    bool ok_ = false;
};

class SpawnFileActions {
public:
    SpawnFileActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
    ~SpawnFileActions() {
        if (ok_) {
            ::posix_spawn_file_actions_destroy(&actions_);
        }
    }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;

    // Descriptors opened by libraries without close-on-exec must not outlive us in the child.
    bool closeAboveStandardStreams() {
        return ok_ && ::posix_spawn_file_actions_addclosefrom_np(&actions_, 3) == 0;
    }
    const posix_spawn_file_actions_t* get() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
    bool ok_ = false;
};

}  // namespace

std::optional<pid_t> spawnChild(const std::string& programPath,
                                const std::vector<std::string>& argv, bool ownSession) {
    SpawnAttributes attributes;
    SpawnFileActions fileActions;
    if (!attributes.configure(ownSession) || !fileActions.closeAboveStandardStreams()) {
        return std::nullopt;
    }
    std::vector<char*> pointers;
    pointers.reserve(argv.size() + 1);
    for (const std::string& word : argv) {
        pointers.push_back(const_cast<char*>(word.c_str()));
    }
    pointers.push_back(nullptr);
    pid_t pid = 0;
    // glibc reports a failed program load here, so a missing or unusable file counts as not
    // started.
    if (::posix_spawn(&pid, programPath.c_str(), fileActions.get(), attributes.get(),
                      pointers.data(), environ) != 0) {
        return std::nullopt;
    }
    return pid;
}

}  // namespace Korvane::Platform
