#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

#include "os/system.h"
#include "support/environment.h"

using namespace lilan;
using lilan::testing::ScopedVariable;

namespace {

bool waitFor(const std::atomic<int>& count, int expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (count.load() < expected) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace

TEST(OsSystem, HomeFolderComesFromTheEnvironmentWithSlashes) {
#ifdef _WIN32
    ScopedVariable home("USERPROFILE", "C:\\Users\\用户");
    EXPECT_EQ(os::homeFolder(), "C:/Users/用户");
#else
    ScopedVariable home("HOME", "/home/用户");
    EXPECT_EQ(os::homeFolder(), "/home/用户");
#endif
}

TEST(OsSystem, SystemReasonNamesItsCharset) {
    const os::SystemReason reason = os::systemReason(ENOENT);
    EXPECT_FALSE(reason.text.empty());
    EXPECT_FALSE(reason.charset.empty());
    EXPECT_NE(reason.text, os::systemReason(ENOSPC).text);
}

// A request to end the program reaches the watch's callback, off the signal handler; a
// second watch is refused while the first lives; and after the watch the default is back.
TEST(OsSystem, ShutdownRequestReachesTheWatch) {
    std::atomic<int> requests{0};
    {
        os::ShutdownWatch watch([&] { ++requests; });
        ASSERT_TRUE(watch.active());
        os::ShutdownWatch second([] {});
        EXPECT_FALSE(second.active());
#ifdef _WIN32
        if (!::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0))
            GTEST_SKIP() << "no console to send Ctrl+Break to";
#else
        ASSERT_EQ(std::raise(SIGTERM), 0);
        ASSERT_EQ(std::raise(SIGINT), 0);
#endif
        EXPECT_TRUE(waitFor(requests, 1));
    }
    EXPECT_GE(requests.load(), 1);
#ifndef _WIN32
    struct sigaction now = {};
    ASSERT_EQ(sigaction(SIGTERM, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
#endif
    // A new watch may start once the old one has ended.
    os::ShutdownWatch again([] {});
    EXPECT_TRUE(again.active());
}
