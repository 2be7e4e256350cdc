#include "tools/publish/StagedFolder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>  // renameat2
#include <cstdlib>
#include <string>
#include <system_error>

namespace Korvane::Publish {

namespace {

namespace fs = std::filesystem;

[[noreturn]] void throwErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// std::filesystem has no way to create a fresh folder under a name nobody else can take.
fs::path makeUniqueFolder(const fs::path& target, const std::string& purpose) {
    std::string name =
        (target.parent_path() / ("." + target.filename().string() + "." + purpose + "-XXXXXX"))
            .string();
    if (::mkdtemp(name.data()) == nullptr) {
        throwErrno("cannot create a folder beside " + target.string());
    }
    return name;
}

// mkdtemp makes the folder private; the web server must read the published one.
void giveUsualModes(const fs::path& folder) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    fs::permissions(folder, static_cast<fs::perms>(0777 & ~mask));
}

// std::filesystem::rename cannot swap two folders; renameat2 does it in one step.
bool exchange(const fs::path& a, const fs::path& b) {
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) {
        return true;
    }
    if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
        return false;
    }
    throwErrno("cannot exchange " + a.string() + " and " + b.string());
}

void replaceInTwoSteps(const fs::path& staged, const fs::path& target) {
    // An empty folder of a free name that the old target can be renamed over.
    const fs::path aside = makeUniqueFolder(target, "old");
    std::error_code error;
    fs::rename(target, aside, error);
    if (error) {
        std::error_code ignored;
        fs::remove(aside, ignored);
        throw fs::filesystem_error("cannot move the old folder aside", target, aside, error);
    }
    fs::rename(staged, target, error);
    if (error) {
        fs::rename(aside, target);
        throw fs::filesystem_error("cannot put the new folder in place", staged, target, error);
    }
    fs::remove_all(aside, error);
}

}  // namespace

StagedFolder::StagedFolder(fs::path target) : target_(std::move(target)) {
    fs::create_directories(target_.parent_path());
    staged_ = makeUniqueFolder(target_, "staged");
    giveUsualModes(staged_);
}

StagedFolder::~StagedFolder() {
    if (!placed_) {
        std::error_code ignored;
        fs::remove_all(staged_, ignored);
    }
}

void StagedFolder::putInPlace() {
    if (!fs::exists(fs::symlink_status(target_))) {
        fs::rename(staged_, target_);
    } else if (exchange(staged_, target_)) {
        // The staging name now holds the old content.
        std::error_code ignored;
        fs::remove_all(staged_, ignored);
    } else {
        replaceInTwoSteps(staged_, target_);
    }
    placed_ = true;
}

}  // namespace Korvane::Publish
