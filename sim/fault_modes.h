#pragma once
// Ways a simulated terminal misbehaves on purpose, so the console's handling
// of a broken peer can be tried: "--fault MODE[=ARG]", limited to one
// operation with "--fault-op PATH".
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace facedesk::sim {

enum class FaultKind {
    Slow,          // ARG seconds of silence before the reply
    Trickle,       // the reply sent at ARG bytes per second
    Huge,          // a reply of ARG bytes (a long "data" text)
    Html500,       // an HTML error page with status 500
    Truncated,     // the connection closes halfway through the announced body
    Reset,         // the connection is reset instead of answered
    Nested,        // "data" nested ARG arrays deep
    BadPhotoName,  // photo paths whose file names are no plain file names
    Empty,         // 200 with an empty body
    Close,         // the normal reply, then the connection is closed
};

struct Fault {
    FaultKind kind = FaultKind::Slow;
    std::int64_t arg = 0;
    std::string op;  // "/findRecords"; empty: every operation

    bool appliesTo(std::string_view path) const { return op.empty() || op == path; }
};

// "slow=3", "huge", "nested=100000" ...; a missing ARG takes the mode's
// default. False with a readable `error` for an unknown mode or a bad ARG.
bool parseFault(std::string_view given, Fault& fault, std::string& error);
// "findRecords" or "/findRecords" as the path a request names.
std::string normaliseFaultOp(std::string_view op);
// One line per mode for --help.
std::string faultModesHelp();

// The first fault of `faults` that changes the reply to `path` (BadPhotoName
// changes the answer's content instead and is not returned); null for none.
const Fault* replyFault(const std::vector<Fault>& faults, std::string_view path);
bool hasBadPhotoNames(const std::vector<Fault>& faults, std::string_view path);

}  // namespace facedesk::sim
