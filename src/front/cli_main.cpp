/*
 * Runs the command line on the UTF-8 arguments and exits with its status.
 */
#include "front/command_line.h"
#include "os/system.h"

int main(int argc, char** argv) {
    return lilan::runCommandLine(lilan::os::utf8Arguments(argc, argv));
}
