// The parts of the system outside the file system that differ between POSIX and Windows.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lilan::os {

// The user's home folder in UTF-8, with "/" between its parts on every system (Windows takes
// "/" as well, and the program splits paths at "/"); empty when the system does not know it.
std::string homeFolder();

// The folder of the running program's executable in UTF-8, with "/" between its parts;
// empty when the system does not tell.
std::string programFolder();

// An environment variable's value in UTF-8; empty when it is not set.
std::string environmentVariable(const char* name);

// The program's arguments in UTF-8, the program's name first. POSIX hands them over as
// bytes already; Windows gives `argv` in the user's code page, so there they are read again
// from the wide command line, where no character is lost.
std::vector<std::string> utf8Arguments(int argc, const char* const* argv);

// Whether standard error is a terminal (a console on Windows) rather than a file or a pipe.
bool standardErrorIsTerminal();

// Makes a console show the UTF-8 the program writes to standard output and standard error
// (Windows consoles use an OEM code page otherwise); nothing to do on POSIX.
void useUtf8Console();

// The system's description of an errno value, in the charset named alongside (the locale's
// on POSIX), for conversion to local text.
struct SystemReason {
    std::string text;
    std::string charset;
};
SystemReason systemReason(int error);

// This process's id, and whether the process of an id may still run: false only when the
// system says that no such process exists.
long processId();
bool processRunning(long id);

// While it lives, a request from outside to end the program calls `onRequest` instead of
// ending the process: SIGTERM, SIGINT and SIGHUP on POSIX; Ctrl+C, Ctrl+Break and the
// console's close on Windows. `onRequest` runs on a thread of the watch's own, never inside a
// signal handler, so it may take locks; it should hand the request to the program's main
// thread. One watch at a time; when it ends, the system's default handling is back.
enum class ShutdownRequest {
    Interrupt, // SIGINT; Ctrl+C or Ctrl+Break in a console
    Terminate, // SIGTERM or SIGHUP; the console's close, a logoff or a shutdown
};

class ShutdownWatch {
public:
    explicit ShutdownWatch(std::function<void()> onRequest);
    ~ShutdownWatch();
    ShutdownWatch(const ShutdownWatch&) = delete;
    ShutdownWatch& operator=(const ShutdownWatch&) = delete;

    // False when the system refused to hand the requests over (another watch is active).
    bool active() const;
    // The kind of the latest request; Terminate before any.
    ShutdownRequest lastRequest() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

} // namespace lilan::os
