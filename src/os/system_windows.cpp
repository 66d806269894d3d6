// The system layer on Windows.
#include <windows.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "os/system.h"

namespace lilan::os {
namespace {

std::string utf8Of(const wchar_t* text) {
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1) return {};
    std::string out(static_cast<size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), bytes, nullptr, nullptr);
    out.pop_back(); // the terminating zero
    return out;
}

std::string environmentUtf8(const wchar_t* name) {
    const wchar_t* value = ::_wgetenv(name);
    return value ? utf8Of(value) : std::string();
}

} // namespace

long processId() {
    return static_cast<long>(::GetCurrentProcessId());
}

bool processRunning(long id) {
    const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
    if (!process) return ::GetLastError() != ERROR_INVALID_PARAMETER; // no such process
    DWORD code = 0;
    const bool running = !::GetExitCodeProcess(process, &code) || code == STILL_ACTIVE;
    ::CloseHandle(process);
    return running;
}

std::string homeFolder() {
    std::string home = environmentUtf8(L"USERPROFILE");
    if (home.empty()) {
        const std::string drive = environmentUtf8(L"HOMEDRIVE"), path = environmentUtf8(L"HOMEPATH");
        if (!drive.empty() && !path.empty()) home = drive + path;
    }
    for (char& c : home)
        if (c == '\\') c = '/';
    return home;
}

SystemReason systemReason(int error) {
    // The C runtime's texts are English ASCII.
    char buffer[256] = {};
    if (::strerror_s(buffer, sizeof buffer, error) != 0) return {"error " + std::to_string(error), "UTF-8"};
    return {buffer, "UTF-8"};
}

// ---- the shutdown path --------------------------------------------------------------------
//
// The system calls a console control handler on a thread of its own; the handler passes the
// request on to the watch's thread, which calls the program.

struct ShutdownWatch::State {
    std::function<void()> onRequest;
    HANDLE wake = nullptr; // an auto-reset event: one request, or the end of the watch
    std::atomic<bool> ending{false};
    std::thread listener;
    bool active = false;
};

namespace {

std::mutex watchLock;
ShutdownWatch::State* current = nullptr;

BOOL WINAPI onControl(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: {
        std::lock_guard<std::mutex> hold(watchLock);
        if (!current) return FALSE;
        ::SetEvent(current->wake);
        return TRUE;
    }
    default: return FALSE;
    }
}

} // namespace

ShutdownWatch::ShutdownWatch(std::function<void()> onRequest) : state_(std::make_unique<State>()) {
    State& s = *state_;
    {
        std::lock_guard<std::mutex> hold(watchLock);
        if (current) return;
        s.wake = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (!s.wake) return;
        current = &s;
    }
    s.onRequest = std::move(onRequest);
    s.active = true;
    s.listener = std::thread([&s] {
        for (;;) {
            ::WaitForSingleObject(s.wake, INFINITE);
            if (s.ending.load()) return;
            s.onRequest();
        }
    });
    ::SetConsoleCtrlHandler(onControl, TRUE);
}

ShutdownWatch::~ShutdownWatch() {
    State& s = *state_;
    if (!s.active) return;
    ::SetConsoleCtrlHandler(onControl, FALSE);
    {
        std::lock_guard<std::mutex> hold(watchLock);
        current = nullptr;
    }
    s.ending.store(true);
    ::SetEvent(s.wake);
    s.listener.join();
    ::CloseHandle(s.wake);
}

bool ShutdownWatch::active() const {
    return state_->active;
}

} // namespace lilan::os
