// What the tests can learn about a running process of the program from /proc.
#pragma once

#include <csignal>
#include <fstream>
#include <string>

namespace lilan::testing {

// True once process `pid` has a handler for SIGTERM: the program installs it when its main
// window is up, so from then on a SIGTERM closes the window and saves the settings.
inline bool catchesTerm(long long pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("SigCgt:", 0) != 0) continue;
        const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
        return mask & (1ull << (SIGTERM - 1));
    }
    return false;
}

} // namespace lilan::testing
