/*
 * Implements the logger. The settings are fixed at construction, each channel's level is looked up
 * in a mutex-guarded map, and each line is formatted outside the lock and written to standard
 * output under it.
 */
#include "common/CLog.h"

#include <iomanip>
#include <iostream>

#include "common/SystemTicks.h"
#include "common/platform/ThreadId.h"

CLog::CLog() : CLog(LogSettings::fromEnvironment()) {}

CLog::CLog(const LogSettings& settings)
    : consoleOutput_(settings.consoleOutput),
      colour_(settings.colour),
      lazyChannelLevel_(settings.defaultLevel.value_or(kLazyChannelLevel)),
      channelLevels_(settings.channels) {
    // Clears any error state on std::cout, so that an earlier failed write does not silence the
    // log.
    std::cout.clear();
    startTime_ = Korvane::systemTicks();
}

bool CLog::isEnabled(int level, std::string_view channel) {
    if (!consoleOutput_) {
        return false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = channelLevels_.find(channel);
    if (found == channelLevels_.end()) {
        // An unknown channel is added at the lazy level, which is the settings' default or else
        // Warning. Later lookups then find it directly, and an unconfigured channel shows Warning
        // and above.
        found = channelLevels_.emplace(std::string(channel), lazyChannelLevel_).first;
    }
    return level >= found->second;
}

std::string CLog::formatLine(int level, const std::ostringstream& stream,
                             std::string_view channel) const {
    const auto sinceStart =
        static_cast<std::int32_t>((Korvane::systemTicks() - startTime_) / 10000);
    std::ostringstream line;
    line << std::left << "[LOG] " << std::setw(6) << sinceStart << " | " << std::setw(5)
         << Korvane::Platform::currentThreadId() << " | " << std::setw(15) << channel << " | "
         << std::setw(6) << logLevelName(level) << " | " << stream.str() << '\n';
    return line.str();
}

void CLog::write(int level, const std::ostringstream& stream, std::string_view channel) {
    if (!consoleOutput_) {
        return;
    }
    // Formatting happens before the lock, so only the writing itself is serialized. When colour is
    // on, the reset code follows every line, including uncoloured levels.
    const std::string line = formatLine(level, stream, channel);
    std::lock_guard<std::mutex> lock(mutex_);
    if (colour_ && level == Warning) {
        std::cout << "\x1b[1;33m";
    } else if (colour_ && level == Error) {
        std::cout << "\x1b[1;31m";
    }
    std::cout << line << (colour_ ? "\x1b[0m" : "");
    std::cout.flush();
}

void CLog::log(int level, const std::string& message, std::string_view channel) {
    if (isEnabled(level, channel)) {
        std::ostringstream stream;
        stream << message;
        write(level, stream, channel);
    }
}

void CLog::logInfo(std::string_view channel, const std::string& message) {
    // The static helpers go through the singleton instance and the same level check as KLOG.
    instance()->log(Info, message, channel);
}

void CLog::logNotice(std::string_view channel, const std::string& message) {
    instance()->log(Notice, message, channel);
}

void CLog::logError(std::string_view channel, const std::string& message) {
    instance()->log(Error, message, channel);
}

std::map<std::string, int, std::less<>> CLog::channelLevels() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy taken under the lock, so the caller can read it while other threads log.
    return channelLevels_;
}
