#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>

#include "common/CSingleton.h"
#include "common/LogSettings.h"

// The process-wide logger. Call sites ask isEnabled() first and build the message only on a
// yes (see KLOG). Lines go to standard output when console output is on; it is off unless
// KORVANE_LOG switches it on when the logger is created. Warnings and errors are coloured
// when the settings say so (see LogSettings::colour).
// Thread-safe: channel levels and the emission of a line are guarded by one mutex.
class CLog : public CSingleton<CLog> {
public:
    enum Level { Debug = 0, Info, Notice, Warning, Error, Except, Assert };

    CLog();
    explicit CLog(const LogSettings& settings);
    ~CLog() override = default;

    bool isEnabled(int level, std::string_view channel);
    void write(int level, const std::ostringstream& stream, std::string_view channel);
    void log(int level, const std::string& message, std::string_view channel);

    static void logInfo(std::string_view channel, const std::string& message);
    static void logNotice(std::string_view channel, const std::string& message);
    static void logError(std::string_view channel, const std::string& message);

    std::string formatLine(int level, const std::ostringstream& stream,
                           std::string_view channel) const;

    bool consoleOutput() const { return consoleOutput_; }
    std::map<std::string, int, std::less<>> channelLevels() const;

private:
    static constexpr int kLazyChannelLevel = Warning;

    const bool consoleOutput_;
    const bool colour_;
    const int lazyChannelLevel_;
    std::int64_t startTime_ = 0;  // fixed after construction
    mutable std::mutex mutex_;
    std::map<std::string, int, std::less<>> channelLevels_;
};

// The call-site convention in one line: the parts are streamed only when the level is on.
#define KLOG(level, channel, parts)                              \
    do {                                                         \
        CLog* klogLogger_ = CLog::instance();                    \
        if (klogLogger_->isEnabled((level), (channel))) {        \
            std::ostringstream klogStream_;                      \
            klogStream_ << parts;                                \
            klogLogger_->write((level), klogStream_, (channel)); \
        }                                                        \
    } while (false)

// Starts a continuation line of a message that spans several lines.
inline constexpr const char* kLogContinuation = "\n[LOG] ## ";
