// The spawner (tools/fixture-site/spawner.py) through which test programs that cannot start
// the fixture site themselves (under Wine) get a fresh site each.
#include <cstdio>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>

#ifndef _WIN32
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "support/environment.h"
#include "support/fixture_site.h"

namespace lilan::testing {
namespace {

// Fetches the URL with curl and throws the body away, because the write callback reports every
// byte as taken. The empty proxy setting keeps any proxy from the environment out of the way. The
// result is the HTTP status, or 0 when the transfer fails, as when nothing listens on the port.
long statusOf(const std::string& url) {
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(
        curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t count, void*) { return size * count; });
    long status = 0;
    if (curl_easy_perform(curl) == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    return status; // 0: nothing answered
}

#ifndef _WIN32
// A spawner of the test's own, for a run without one (the Linux tests).
class OwnSpawner {
public:
    OwnSpawner() {
        const std::string script = std::string(LILAN_FIXTURE_SERVER);
        const std::string spawner = script.substr(0, script.rfind('/')) + "/spawner.py";
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(fds[1], STDOUT_FILENO);
            ::execlp("python3", "python3", spawner.c_str(), "--port", "0", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        char line[64] = {};
        FILE* out = ::fdopen(fds[0], "r");
        if (out && std::fgets(line, sizeof line, out) && std::string(line).rfind("PORT ", 0) == 0)
            address_ = "http://127.0.0.1:" + std::to_string(std::atoi(line + 5));
        if (out) std::fclose(out);
    }
    // Only a forked child is signalled. Waiting for it makes sure the spawner is gone before the
    // test finishes.
    ~OwnSpawner() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    const std::optional<std::string>& address() const { return address_; }

private:
    pid_t pid_ = -1;
    std::optional<std::string> address_;
};
#endif

// Every site from the spawner is a site of its own, and it stops with its FixtureSite.
TEST(FixtureSpawner, GivesEachSiteItsOwnServerAndStopsIt) {
#ifndef _WIN32
    // When the environment names no spawner, the test starts its own and names it for the test.
    // `pointed` is declared after `own`, so it is destroyed first, before the spawner is killed.
    std::unique_ptr<OwnSpawner> own;
    std::optional<ScopedVariable> pointed;
    if (!variable("LILAN_FIXTURE_SPAWNER")) {
        own = std::make_unique<OwnSpawner>();
        ASSERT_TRUE(own->address().has_value());
        pointed.emplace("LILAN_FIXTURE_SPAWNER", own->address());
    }
#else
    if (!variable("LILAN_FIXTURE_SPAWNER"))
        GTEST_SKIP() << "no spawner named (tools/cross-windows.sh names one)";
#endif
    // Kept on the heap so it can be destroyed partway through the test.
    auto first = std::make_unique<FixtureSite>();
    FixtureSite second;
    EXPECT_NE(first->port(), second.port());
    first->setPage("/only-here.htm", "first");
    EXPECT_EQ(statusOf(first->base() + "/only-here.htm"), 200);
    EXPECT_EQ(statusOf(second.base() + "/only-here.htm"), 404);

    // The base is copied before the reset. Afterwards a status of 0 shows that nothing answers
    // there, while the second site still answers with 404.
    const std::string firstBase = first->base();
    first.reset();
    EXPECT_EQ(statusOf(firstBase + "/only-here.htm"), 0);
    EXPECT_EQ(statusOf(second.base() + "/only-here.htm"), 404);
}

} // namespace
} // namespace lilan::testing
