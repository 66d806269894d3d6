// The system layer on Windows.
#include <windows.h>

#include <shellapi.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "os/system.h"

namespace lilan::os {
namespace {

// The first call, with no buffer, returns the size including the terminating zero; 0 (failure) or
// 1 (an empty text) give empty. Example: L"ab" needs 3 bytes.
std::string utf8Of(const wchar_t* text) {
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1) return {};
    std::string out(static_cast<size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), bytes, nullptr, nullptr);
    out.pop_back(); // the terminating zero
    return out;
}

std::string environmentUtf8(const wchar_t* name) {
    // The wide environment keeps characters the user's code page could not hold.
    const wchar_t* value = ::_wgetenv(name);
    return value ? utf8Of(value) : std::string();
}

} // namespace

long processId() {
    return static_cast<long>(::GetCurrentProcessId());
}

bool processRunning(long id) {
    const HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
    // ERROR_INVALID_PARAMETER is what an id without a process gives; any other refusal, such as
    // denied access, counts as running.
    if (!process) return ::GetLastError() != ERROR_INVALID_PARAMETER; // no such process
    DWORD code = 0;
    // An exit code that cannot be read counts as running.
    const bool running = !::GetExitCodeProcess(process, &code) || code == STILL_ACTIVE;
    ::CloseHandle(process);
    return running;
}

std::string homeFolder() {
    std::string home = environmentUtf8(L"USERPROFILE");
    if (home.empty()) {
        // Example: "C:" and "\Users\x" become "C:/Users/x"; replacing 0x5C bytes is harmless in
        // UTF-8, where that byte never occurs inside a multibyte character.
        const std::string drive = environmentUtf8(L"HOMEDRIVE"), path = environmentUtf8(L"HOMEPATH");
        if (!drive.empty() && !path.empty()) home = drive + path;
    }
    for (char& c : home)
        if (c == '\\') c = '/';
    return home;
}

std::string programFolder() {
    std::wstring path(32768, L'\0');
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // When the buffer is too small the path is cut short and n equals the size, so that case is
    // rejected.
    if (n == 0 || n >= path.size()) return {};
    path.resize(n);
    std::string folder = utf8Of(path.c_str());
    for (char& c : folder)
        if (c == '\\') c = '/';
    const auto slash = folder.rfind('/');
    // Example: "C:/Tools/lilan.exe" gives "C:/Tools"; a path without a slash gives empty.
    return slash == std::string::npos ? std::string() : folder.substr(0, slash);
}

std::string environmentVariable(const char* name) {
    std::wstring wideName;
    for (const char* c = name; *c; ++c)
        wideName += static_cast<wchar_t>(static_cast<unsigned char>(*c)); // names are ASCII
    return environmentUtf8(wideName.c_str());
}

std::vector<std::string> utf8Arguments(int argc, const char* const* argv) {
    int count = 0;
    // The wide command line is split again here; argv is used only when that fails, and the array
    // must be freed with LocalFree.
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!wide) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i)
        arguments.push_back(utf8Of(wide[i]));
    ::LocalFree(wide);
    return arguments;
}

bool standardErrorIsTerminal() {
    DWORD mode = 0;
    // GetConsoleMode succeeds only on a console handle; a file, a pipe or no handle at all make it
    // fail.
    return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

void useUtf8Console() {
    ::SetConsoleOutputCP(CP_UTF8);
}

SystemReason systemReason(int error) {
    // The C runtime's texts are English ASCII.
    char buffer[256] = {};
    // On failure the text becomes "error 42" for errno 42.
    if (::strerror_s(buffer, sizeof buffer, error) != 0) return {"error " + std::to_string(error), "UTF-8"};
    return {buffer, "UTF-8"};
}

// ---- the shutdown path --------------------------------------------------------------------
//
// The system calls a console control handler on a thread of its own; the handler passes the
// request on to the watch's thread, which calls the program.

struct ShutdownWatch::State {
    std::function<void()> onRequest;
    // Several SetEvent calls before one wait wake the listener once, so close requests may give a
    // single onRequest call.
    HANDLE wake = nullptr; // an auto-reset event: one request, or the end of the watch
    // Tells the destructor's wake-up from a request's.
    std::atomic<bool> ending{false};
    std::thread listener;
    bool active = false;
    std::atomic<ShutdownRequest> last{ShutdownRequest::Terminate};
};

namespace {

std::mutex watchLock;
// The active watch's State, read by the handler and set by constructor and destructor, all under
// watchLock.
ShutdownWatch::State* current = nullptr;

// Runs on a thread the system creates; TRUE keeps the system's default handling from ending the
// process, FALSE passes the event on.
BOOL WINAPI onControl(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: {
        std::lock_guard<std::mutex> hold(watchLock);
        if (!current) return FALSE;
        const bool interrupt = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
        // Stored before the event is set, so the listener's call can read it.
        current->last.store(interrupt ? ShutdownRequest::Interrupt : ShutdownRequest::Terminate);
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
        // Checking and claiming under one lock keeps two watches from both becoming current.
        if (current) return;
        s.wake = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (!s.wake) return;
        current = &s;
    }
    s.onRequest = std::move(onRequest);
    s.active = true;
    // The reference stays valid because State lives on the heap until the thread is joined.
    s.listener = std::thread([&s] {
        for (;;) {
            ::WaitForSingleObject(s.wake, INFINITE);
            // Checked after each wake-up, so the destructor's SetEvent ends the loop without
            // calling the program.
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

ShutdownRequest ShutdownWatch::lastRequest() const {
    return state_->last.load();
}

} // namespace lilan::os
