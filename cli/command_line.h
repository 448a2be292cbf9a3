#pragma once
// The command line of facedesk-cli, read into one value: which command, on
// which terminals, with which password and field values. Reading it sends
// nothing; every mistake is found here, before the first request.
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/lan_catalog.h"
#include "site/batch_engine.h"

namespace facedesk::cli {

enum class Command {
    Usage,       // --help
    Version,     // --version
    Operations,  // "operations"
    Help,        // "help [OPERATION]"
    Run,         // an operation on one terminal or many
    Photo,       // "photo REMOTE_PATH [-o FILE]"
    Listen,      // "listen [--port PORT]"
};

// Where the terminals come from; it also decides the output: one terminal
// prints its reply, the others one JSON line per terminal.
enum class TargetKind { None, Ip, Hosts, Site };

struct CommandLine {
    Command command = Command::Usage;
    const LanOperation* operation = nullptr;  // Run, and Help with an operation
    TargetKind targetKind = TargetKind::None;
    std::vector<BatchTarget> targets;  // passwords filled in; Run and Photo
    LanValues values;                  // --json merged with --field
    int jobs = 8;
    std::string harFile;
    std::string remotePath;  // Photo
    std::string outputFile;  // Photo; empty: the remote name in this folder
    int port = 9901;         // Listen
};

// Files handed in by name are refused above these sizes.
inline constexpr std::size_t kPasswordFileLimit = 4096;
inline constexpr std::size_t kFieldFileLimit = 1024 * 1024;

// Reads argv (without the program name). `environmentPassword` is
// FACEDESK_PASSWORD when set. False with the reason in `error`: a usage error.
bool parseCommandLine(const std::vector<std::string>& args,
                      const std::optional<std::string>& environmentPassword, CommandLine& out,
                      std::string& error);

}  // namespace facedesk::cli
