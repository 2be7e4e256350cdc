/*
 * Checks CLog: parsing of KORVANE_LOG settings text, per-channel levels, the layout and colour of
 * log lines, when colour is decided, lazy building of messages and re-creation of the singleton.
 * It also covers CException::what and CTiming's report. ScopedLogger swaps the process-wide logger
 * by setting the environment and destroying the instance, so the next CLog::instance() builds a
 * logger from that text. Output is captured through gtest or, for terminal detection, by pointing
 * file descriptor 1 at a pseudo-terminal or a pipe.
 */
#include "common/CLog.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "common/CException.h"
#include "common/CTiming.h"
#include "tests/support/ScopedEnv.h"

namespace {

using Korvane::Test::ScopedEnv;

// Any text that parses, such as "warning", turns console output on; only the line layout matters
// where this is used.
LogSettings consoleOn() {
    return LogSettings::parse("warning");
}

// The fields of a log line, split at the " | " separators.
std::vector<std::string> fieldsOf(const std::string& text) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(" | ", start)) != std::string::npos; start = at + 3) {
        fields.push_back(text.substr(start, at - start));
    }
    fields.push_back(text.substr(start));
    return fields;
}

// Holds when the field starts with a digit, carries only digits followed by blanks, and is at
// least `width` long. For example, "42   " passes with width 5, but " 42" fails because its first
// character is not a digit.
bool isPaddedNumber(const std::string& field, std::size_t width) {
    const std::size_t digits = field.find_first_not_of("0123456789");
    return field.size() >= width && digits > 0 &&
           (digits == std::string::npos ||
            field.find_first_not_of(' ', digits) == std::string::npos);
}

// The message of the timing report in captured output, or "" when there is none.
std::string timingMessage(const std::string& out) {
    const auto fields = fieldsOf(out);
    // The channel field is padded to 15 characters, so "timing" must be matched with its blanks. A
    // message that itself contains " | " would give more than five fields and count as no report.
    return fields.size() == 5 && fields[2] == "timing         " ? fields[4] : "";
}

// formatLine takes the message as a stream, so the text is written into one first.
std::string line(CLog& log, int level, const std::string& message, const std::string& channel) {
    std::ostringstream stream;
    stream << message;
    return log.formatLine(level, stream, channel);
}

// Replaces the process-wide logger with one built from the given environment text.
class ScopedLogger {
public:
    // env_ is initialised before the constructor body runs, so the variable is already set when
    // the old logger is destroyed. The next instance() therefore reads the new text.
    explicit ScopedLogger(const std::optional<std::string>& env) : env_("KORVANE_LOG", env) {
        CLog::destroyInstance();
    }
    // The destructor body runs before env_ is restored, so this logger does not outlive the
    // changed environment.
    ~ScopedLogger() { CLog::destroyInstance(); }
    CLog& operator*() const { return *CLog::instance(); }

private:
    ScopedEnv env_;
};

// With KORVANE_LOG unset, levels 0 through 6 are all off, and asking about a channel records
// nothing.
TEST(CLogTest, OutputIsOffByDefaultAndChannelLevelsStayEmpty) {
    ScopedLogger logger(std::nullopt);
    for (int level = 0; level <= 6; ++level) {
        EXPECT_FALSE((*logger).isEnabled(level, "web"));
    }
    EXPECT_TRUE((*logger).channelLevels().empty());
    testing::internal::CaptureStdout();
    (*logger).log(CLog::Error, "nothing", "web");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// "download" has no setting, so its first query adds it at level 3 (warning): levels 3 to 6 pass
// and 0 to 2 do not. "web:debug" lets every level through for web.
TEST(CLogTest, UnknownChannelIsAddedLazilyAtWarning) {
    CLog configured(LogSettings::parse("web:debug"));
    for (int level = 0; level <= 6; ++level) {
        EXPECT_EQ(configured.isEnabled(level, "download"), level >= 3) << level;
        EXPECT_TRUE(configured.isEnabled(level, "web")) << level;
    }
    EXPECT_EQ(configured.channelLevels().at("download"), 3);
}

// A bare level, either a name or a number, becomes the default for all channels. "name:level"
// pairs separated by commas set single channels, and blanks around the parts are ignored. Levels
// map as debug 0, info 1, error 4. An unknown level, or a pair with an empty side, leaves output
// off with nothing stored.
TEST(CLogTest, SettingsTextTable) {
    struct Case {
        const char* text;
        bool on;
        std::optional<int> all;
        std::map<std::string, int, std::less<>> channels;
    };
    const Case cases[] = {
        {"", false, std::nullopt, {}},
        {"debug", true, 0, {}},
        {"4", true, 4, {}},
        {"loud", false, std::nullopt, {}},
        {"web:debug,download:info", true, std::nullopt, {{"web", 0}, {"download", 1}}},
        {" info , web : error ", true, 1, {{"web", 4}}},
        {"web:", false, std::nullopt, {}},
        {":debug", false, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        const LogSettings settings = LogSettings::parse(c.text);
        EXPECT_EQ(settings.consoleOutput, c.on) << c.text;
        EXPECT_EQ(settings.defaultLevel, c.all) << c.text;
        EXPECT_EQ(settings.channels, c.channels) << c.text;
    }
}

// Only update_manager has its own level and no default is given, so web falls back to the warning
// threshold, which Notice does not reach.
TEST(CLogTest, EnvironmentIsReadWhenTheLoggerIsCreated) {
    ScopedLogger logger("update_manager:info");
    EXPECT_TRUE((*logger).isEnabled(CLog::Info, "update_manager"));
    EXPECT_FALSE((*logger).isEnabled(CLog::Notice, "web"));
}

// The first field is "[LOG] " plus a number padded to at least 6 characters, and the second a
// number padded to at least 5. The channel is padded to 15 and the level to 6, and the message
// keeps its leading blank. Longer values are not cut: the 20-character channel stays whole, and
// "update_manager" (14 characters) gets one blank of padding.
TEST(CLogTest, LineFieldsArePaddedToTheirMinimumWidths) {
    CLog log(consoleOn());
    const std::string text = line(log, CLog::Info, " leading blank", "web");
    const auto fields = fieldsOf(text);
    ASSERT_EQ(fields.size(), 5u) << text;
    ASSERT_EQ(fields[0].rfind("[LOG] ", 0), 0u) << text;
    EXPECT_TRUE(isPaddedNumber(fields[0].substr(6), 6)) << text;
    EXPECT_TRUE(isPaddedNumber(fields[1], 5)) << text;
    EXPECT_EQ(fields[2], "web            ");
    EXPECT_EQ(fields[3], "info  ");
    EXPECT_EQ(fields[4], " leading blank\n");

    const std::string longer = line(log, CLog::Warning, "m", "a_channel_of_twenty!");
    EXPECT_NE(longer.find("| a_channel_of_twenty! | warning | m\n"), std::string::npos) << longer;
    const std::string assertLine = line(log, CLog::Assert, "m", "update_manager");
    EXPECT_NE(assertLine.find("| update_manager  | assert | m\n"), std::string::npos);
}

// With colour on, warnings start yellow and errors red, while the other levels get no prefix.
// Every line ends with the reset sequence. kLogContinuation inside a message starts a second line
// that begins with "[LOG] ## ".
TEST(CLogTest, ColouredLinesCarryTheColourOfTheirLevel) {
    LogSettings settings = LogSettings::parse("debug");
    settings.colour = true;
    CLog log(settings);
    struct Case {
        int level;
        std::string prefix;
    };
    const Case cases[] = {
        {CLog::Debug, ""},           {CLog::Info, ""},   {CLog::Warning, "\x1b[1;33m"},
        {CLog::Error, "\x1b[1;31m"}, {CLog::Except, ""}, {CLog::Assert, ""}};
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        log.log(c.level, std::string("first") + kLogContinuation + "second", "web");
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.rfind(c.prefix + "[LOG] ", 0), 0u) << c.level << out;
        EXPECT_TRUE(out.ends_with("first\n[LOG] ## second\n\x1b[0m")) << out;
    }
}

// Standard output pointed at another file descriptor for the life of the object.
class StdoutTo {
public:
    // std::cout is flushed before fd 1 is swapped, so text buffered earlier still goes to the old
    // target. The destructor flushes again, so text written while redirected reaches `fd` before
    // the old stdout is restored.
    explicit StdoutTo(int fd) : saved_(::dup(STDOUT_FILENO)) {
        std::cout.flush();
        ::dup2(fd, STDOUT_FILENO);
    }
    ~StdoutTo() {
        std::cout.flush();
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
    }
    // Copying is deleted so the saved descriptor is restored and closed exactly once.
    StdoutTo(const StdoutTo&) = delete;
    StdoutTo& operator=(const StdoutTo&) = delete;

private:
    int saved_;
};

// Both ends of a terminal or of a pipe: `out` is written, `in` reads what was written.
class Channel {
public:
    // For a terminal, `in` is the pseudo-terminal master and `out` the slave opened through
    // ptsname, so writes to `out` can be read on `in`. O_NOCTTY keeps the test process from taking
    // it as its controlling terminal. On any failure `out` stays -1, which the tests check.
    explicit Channel(bool terminal) {
        if (terminal) {
            in = ::posix_openpt(O_RDWR | O_NOCTTY);
            if (in >= 0 && ::grantpt(in) == 0 && ::unlockpt(in) == 0) {
                out = ::open(::ptsname(in), O_RDWR | O_NOCTTY);
            }
        } else if (int ends[2]; ::pipe(ends) == 0) {
            in = ends[0];
            out = ends[1];
        }
    }
    ~Channel() {
        for (int fd : {in, out}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    // Everything up to `end`, which the writer sends last; gives up after a quiet second.
    std::string readUpTo(std::string_view end) const {
        std::string text;
        pollfd ready{in, POLLIN, 0};
        char buffer[4096];
        while (text.find(end) == std::string::npos && ::poll(&ready, 1, 1000) == 1) {
            const ssize_t got = ::read(in, buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            text.append(buffer, static_cast<std::size_t>(got));
        }
        return text;
    }

    int in = -1;
    int out = -1;
};

// What the process-wide logger writes for one warning when it is created while standard
// output is `channel`.
std::string warningFromANewLogger(const Channel& channel) {
    // The inner scope makes StdoutTo's destructor flush and restore stdout before reading. The
    // logger is destroyed while stdout is redirected, so the one KLOG creates judges the
    // redirected descriptor when deciding on colour.
    constexpr std::string_view kEnd = "<end>";
    {
        StdoutTo redirect(channel.out);
        CLog::destroyInstance();
        KLOG(CLog::Warning, "web", "probe");
        std::cout << kEnd;
    }
    return channel.readUpTo(kEnd);
}

// Colour needs stdout to be a terminal and NO_COLOR to be unset or empty. Any escape byte at all
// counts as colour, not just the yellow prefix.
TEST(CLogTest, ColourOnlyOnATerminalWithoutNoColor) {
    struct Case {
        const char* name;
        bool terminal;
        std::optional<std::string> noColor;
        bool coloured;
    };
    const Case cases[] = {
        {"terminal", true, std::nullopt, true},
        {"terminal, NO_COLOR empty", true, "", true},
        {"terminal, NO_COLOR set", true, "1", false},
        {"pipe", false, std::nullopt, false},
    };
    for (const auto& c : cases) {
        ScopedEnv noColor("NO_COLOR", c.noColor);
        ScopedLogger logger("warning");
        const Channel channel(c.terminal);
        ASSERT_GE(channel.out, 0) << c.name << ": " << std::strerror(errno);
        const std::string out = warningFromANewLogger(channel);
        EXPECT_NE(out.find("| warning | probe"), std::string::npos) << c.name << out;
        EXPECT_EQ(out.rfind("\x1b[1;33m[LOG] ", 0) == 0, c.coloured) << c.name << out;
        EXPECT_EQ(out.find('\x1b') != std::string::npos, c.coloured) << c.name << out;
    }
}

// The logger is created while stdout is a terminal and NO_COLOR is unset. Its later errors are
// still red after NO_COLOR is set and stdout is captured, because the colour choice is fixed at
// creation.
TEST(CLogTest, ColourIsDecidedWhenTheLoggerIsCreated) {
    ScopedEnv noColor("NO_COLOR", std::nullopt);
    ScopedLogger logger("warning");
    const Channel terminal(true);
    ASSERT_GE(terminal.out, 0) << std::strerror(errno);
    ASSERT_NE(warningFromANewLogger(terminal).find('\x1b'), std::string::npos);

    ScopedEnv noColorNow("NO_COLOR", "1");
    testing::internal::CaptureStdout();
    KLOG(CLog::Error, "web", "later");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("\x1b[1;31m[LOG] ", 0), 0u) << out;
}

// Counts each time it is streamed, which shows whether a message expression was evaluated.
struct CountingPart {
    int* count;
};
std::ostream& operator<<(std::ostream& out, const CountingPart& part) {
    ++*part.count;
    return out << "part";
}

// With "web:error", warnings for web are disabled, so KLOG must not evaluate its message
// expression at all. The enabled error evaluates it exactly once.
TEST(CLogTest, DisabledMessageIsNeverBuilt) {
    ScopedLogger logger("web:error");
    int built = 0;
    KLOG(CLog::Warning, "web", "x" << CountingPart{&built});
    EXPECT_EQ(built, 0);
    testing::internal::CaptureStdout();
    KLOG(CLog::Error, "web", "x" << CountingPart{&built});
    EXPECT_NE(testing::internal::GetCapturedStdout().find("xpart"), std::string::npos);
    EXPECT_EQ(built, 1);
}

// Destroying twice in a row must be harmless, and instance() afterwards builds a new logger.
TEST(CLogTest, SingletonIsRecreatedAfterDestroy) {
    ScopedLogger logger(std::nullopt);
    CLog* first = CLog::instance();
    EXPECT_EQ(CLog::instance(), first);
    CLog::destroyInstance();
    CLog::destroyInstance();
    EXPECT_NE(CLog::instance(), nullptr);
}

// what() is the message followed directly by "(file:line)", with no blank. KORVANE_THROW supplies
// its own location, so only the prefix is checked.
TEST(CExceptionTest, WhatAppendsTheSourceLocation) {
    const Korvane::CException error("Scanner definition file: Unknown macro m", "src/x.cpp", 7);
    EXPECT_STREQ(error.what(), "Scanner definition file: Unknown macro m(src/x.cpp:7)");
    try {
        KORVANE_THROW("boom");
    } catch (const std::exception& caught) {
        EXPECT_EQ(std::string(caught.what()).rfind("boom(", 0), 0u);
    }
}

// A CTiming at level 1 to 3 reports on destruction on the "timing" channel as "name : N unit".
// Levels -1, 0, 4, 5 and 6 print nothing. The third argument picks " ms" when true and " micros"
// when false. unit() and elapsed() can be read while the object is alive.
TEST(CTimingTest, ReportsOnlyAtLevelsOneToThree) {
    ScopedLogger logger("debug");
    for (int level = -1; level <= 6; ++level) {
        testing::internal::CaptureStdout();
        { Korvane::CTiming probe("ProcessProductInfo", level, true); }
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string message = timingMessage(out);
        if (level >= 1 && level <= 3) {
            EXPECT_EQ(message.rfind("ProcessProductInfo : ", 0), 0u) << level << out;
            EXPECT_TRUE(message.ends_with(" ms\n")) << out;
        } else {
            EXPECT_EQ(out, "") << level;
        }
    }
    testing::internal::CaptureStdout();
    { Korvane::CTiming probe("Download x", 2, false); }
    const std::string message = timingMessage(testing::internal::GetCapturedStdout());
    EXPECT_EQ(message.rfind("Download x : ", 0), 0u) << message;
    EXPECT_TRUE(message.ends_with(" micros\n")) << message;
    Korvane::CTiming micros("m", 0, false);
    EXPECT_STREQ(micros.unit(), "micros");
    EXPECT_GE(micros.elapsed(), 0);
}

}  // namespace
