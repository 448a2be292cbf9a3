// facedesk-cli: the console's LAN operations, photo download and callback
// receiver from the command line, over the core alone.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "cli/cli_output.h"
#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/help_text.h"
#include "common/version.h"

using namespace facedesk::cli;

int main(int argc, char** argv) {
    // A peer that goes away mid-write is an error of that exchange, not the end of the program.
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::optional<std::string> environmentPassword;
    if (const char* value = std::getenv("FACEDESK_PASSWORD")) environmentPassword = value;

    // Nothing at all is a usage error too; only --help asks for the usage.
    if (args.empty()) {
        std::fputs(usageText().c_str(), stderr);
        return kExitUsage;
    }
    CommandLine command;
    std::string error;
    if (!parseCommandLine(args, environmentPassword, command, error)) {
        std::fprintf(stderr, "facedesk-cli: %s\nTry 'facedesk-cli --help'.\n", error.c_str());
        return kExitUsage;
    }
    try {
        switch (command.command) {
            case Command::Usage:
                std::fputs(usageText().c_str(), stdout);
                return kExitSuccess;
            case Command::Version:
                std::printf("facedesk-cli %s\n", facedesk::kVersion);
                return kExitSuccess;
            case Command::Operations:
                std::fputs(operationsText().c_str(), stdout);
                return kExitSuccess;
            case Command::Help:
                std::fputs(operationHelp(*command.operation).c_str(), stdout);
                return kExitSuccess;
            case Command::Run:
                return runOperation(command);
            case Command::Photo:
                return downloadPhoto(command);
            case Command::Listen:
                return listenForCallbacks(command);
        }
    } catch (const std::exception& e) {
        // The core reports errors as values; this is what is left (out of memory, say).
        printMessage(e.what());
        return kExitTransport;
    }
    return kExitUsage;
}
