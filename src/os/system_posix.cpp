// The system layer on POSIX.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <pwd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "os/system.h"

namespace lilan::os {

// HOME wins when it is set and not empty; otherwise the password database's entry for the real
// user id gives the folder, and without either the result is empty.
std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return {};
}

std::string programFolder() {
    std::string path(4096, '\0');
    // readlink writes no terminating zero and cuts a long path short without an error, so a result
    // that fills all 4096 bytes is rejected as possibly cut off; -1 (a failure) or 0 give empty.
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
    if (n <= 0 || static_cast<size_t>(n) >= path.size()) return {};
    path.resize(static_cast<size_t>(n));
    // Example: "/usr/bin/lilan" gives "/usr/bin", while "/lilan" has its only slash at 0 and gives
    // "/" rather than an empty string.
    const auto slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string environmentVariable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : std::string();
}

std::vector<std::string> utf8Arguments(int argc, const char* const* argv) {
    // Every argument is passed through as bytes, unchanged, the program's name first.
    return std::vector<std::string>(argv, argv + argc);
}

bool standardErrorIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

void useUtf8Console() {}

SystemReason systemReason(int error) {
    char buffer[256];
    // strerror speaks the locale's language and charset.
    const char* reason = ::strerror_r(error, buffer, sizeof buffer);
    // The reason may point into the buffer or to a text of the library's, so it is copied into the
    // result's string before the buffer ends; CODESET names the charset of the current LC_CTYPE
    // locale.
    return {reason, ::nl_langinfo(CODESET)};
}

long processId() {
    return static_cast<long>(::getpid());
}

bool processRunning(long id) {
    // Signal 0 sends nothing and only checks the id; just ESRCH means no such process, so EPERM (a
    // process of another user) counts as running.
    return !(::kill(static_cast<pid_t>(id), 0) != 0 && errno == ESRCH);
}

// ---- the shutdown path --------------------------------------------------------------------
//
// A signal handler may do next to nothing: it writes one byte into a socket pair, and the
// watch's thread, blocked on the other end, calls the program.

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
// The byte a signal sends names it; kQuit ends the watch.
constexpr char kInterrupt = 'i', kTerminate = 't', kQuit = 'q';
// The write end of the active watch's socket pair, -1 when none; the constructor claims it by
// compare-exchange, which is what allows one watch at a time.
std::atomic<int> requestSocket{-1};

void onSignal(int signal) {
    // write may change errno under whatever code the signal interrupted, so it is put back; a
    // failed write is dropped.
    const int saved = errno;
    const int fd = requestSocket.load();
    const char request = signal == SIGINT ? kInterrupt : kTerminate;
    if (fd >= 0) [[maybe_unused]]
        ssize_t written = ::write(fd, &request, 1);
    errno = saved;
}

} // namespace

struct ShutdownWatch::State {
    int sockets[2] = {-1, -1};
    std::thread listener;
    bool active = false;
    std::atomic<ShutdownRequest> last{ShutdownRequest::Terminate};
};

ShutdownWatch::ShutdownWatch(std::function<void()> onRequest) : state_(std::make_unique<State>()) {
    State& s = *state_;
    // If this fails, the watch stays inactive with no thread, and the destructor only closes what
    // was opened.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, s.sockets) != 0) return;
    int expected = -1;
    // The failed exchange leaves this watch inactive; its sockets are closed by the destructor.
    if (!requestSocket.compare_exchange_strong(expected, s.sockets[1])) return; // another watch
    s.active = true;
    const int readEnd = s.sockets[0];
    // The thread holds a reference into State, which lives on the heap until the destructor has
    // joined the thread.
    s.listener = std::thread([readEnd, &last = s.last, onRequest = std::move(onRequest)] {
        for (;;) {
            char byte = 0;
            const ssize_t n = ::read(readEnd, &byte, 1);
            if (n < 0 && errno == EINTR) continue;
            // A zero-byte read (the other end closed), an error or kQuit ends the thread.
            if (n <= 0 || byte == kQuit) return;
            // Stored before the call, so onRequest can already read lastRequest().
            last.store(byte == kInterrupt ? ShutdownRequest::Interrupt : ShutdownRequest::Terminate);
            onRequest();
        }
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // Handlers go in only once the thread runs; SA_RESTART lets calls a signal interrupts
    // elsewhere in the program resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (const int sig : kSignals)
        ::sigaction(sig, &action, nullptr);
}

ShutdownWatch::~ShutdownWatch() {
    State& s = *state_;
    if (s.active) {
        // Defaults first, then the socket is cleared so a late handler writes nothing, then kQuit;
        // bytes written before it still reach onRequest, since the stream keeps order.
        for (const int sig : kSignals)
            ::signal(sig, SIG_DFL);
        requestSocket.store(-1);
        [[maybe_unused]] ssize_t written = ::write(s.sockets[1], &kQuit, 1);
        s.listener.join();
    }
    for (const int fd : s.sockets)
        if (fd >= 0) ::close(fd);
}

bool ShutdownWatch::active() const {
    return state_->active;
}

ShutdownRequest ShutdownWatch::lastRequest() const {
    return state_->last.load();
}

} // namespace lilan::os
