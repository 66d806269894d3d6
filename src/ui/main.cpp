#include "front/command_line.h"
#include "os/system.h"
#include "ui/program.h"

int main(int argc, char** argv) {
    // Decided before any window object exists, so that the command line needs no display.
    const std::vector<std::string> arguments = lilan::os::utf8Arguments(argc, argv);
    if (lilan::wantsCommandLine(arguments)) return lilan::runCommandLine(arguments);
    return lilan::runProgram(argc, argv);
}
