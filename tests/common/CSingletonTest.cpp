/*
 * Checks that CSingleton builds one object when eight threads call instance() at the same moment,
 * and builds a new one after destroyInstance, even if destroyInstance was called twice. It also
 * checks that 800 CLog lines written from four threads each come out whole, one per line.
 */
#include "common/CSingleton.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "common/CLog.h"
#include "tests/support/ScopedEnv.h"

namespace {

// Atomic because constructors racing on several threads would otherwise update it without
// synchronisation.
std::atomic<int> constructions{0};

class Counted : public CSingleton<Counted> {
public:
    Counted() { constructions.fetch_add(1); }
};

TEST(CSingletonTest, ConcurrentFirstUseCreatesOneInstance) {
    // An instance left over from earlier use would hide the construction count, so it is destroyed
    // first.
    Counted::destroyInstance();
    constructions = 0;
    std::vector<Counted*> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&seen, i] { seen[i] = Counted::instance(); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(constructions.load(), 1);
    EXPECT_EQ(std::set<Counted*>(seen.begin(), seen.end()).size(), 1u);

    Counted::destroyInstance();
    Counted::destroyInstance();
    Counted::instance();
    EXPECT_EQ(constructions.load(), 2);
}

TEST(CLogConcurrencyTest, LinesFromManyThreadsNeverInterleave) {
    Korvane::Test::ScopedEnv env("KORVANE_LOG", "debug");
    CLog::destroyInstance();
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    // Static storage lets the lambdas use it without capturing it.
    static constexpr const char* kChannels[kThreads] = {"web", "download", "install", "init"};
    testing::internal::CaptureStdout();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                KLOG(CLog::Info, kChannels[t], "line " << t << '/' << i);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    const std::string out = testing::internal::GetCapturedStdout();
    // Destroying the debug logger keeps it from leaking into later tests once the environment is
    // restored.
    CLog::destroyInstance();

    std::istringstream lines(out);
    std::string text;
    int count = 0;
    // A line torn by another thread would lack the "[LOG] " start or the info field, or change the
    // total count.
    while (std::getline(lines, text)) {
        ASSERT_EQ(text.rfind("[LOG] ", 0), 0u) << text;
        ASSERT_NE(text.find("| info   | line "), std::string::npos) << text;
        ++count;
    }
    EXPECT_EQ(count, kThreads * kLines);
}

}  // namespace
