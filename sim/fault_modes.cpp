#include "sim/fault_modes.h"

#include <charconv>

namespace facedesk::sim {

namespace {

struct ModeInfo {
    std::string_view name;
    FaultKind kind;
    bool takesArg;
    std::int64_t defaultArg;
    std::int64_t minArg;
    std::int64_t maxArg;
    std::string_view help;
};

// Upper bounds keep a mistyped argument from tying the simulator up for days
// or streaming without end.
constexpr ModeInfo kModes[] = {
    {"slow", FaultKind::Slow, true, 10, 0, 3600,
     "slow[=SECONDS]   wait SECONDS (10) before replying"},
    {"trickle", FaultKind::Trickle, true, 10, 1, 100000000,
     "trickle[=BYTES]  send the reply at BYTES (10) per second"},
    {"huge", FaultKind::Huge, true, 64 << 20, 1, 1LL << 32,
     "huge[=BYTES]     reply with BYTES (64 MiB) of data text"},
    {"html500", FaultKind::Html500, false, 0, 0, 0,
     "html500          an HTML error page, status 500"},
    {"truncated", FaultKind::Truncated, false, 0, 0, 0,
     "truncated        close the connection halfway through the body"},
    {"reset", FaultKind::Reset, false, 0, 0, 0, "reset            reset the connection, no reply"},
    {"nested", FaultKind::Nested, true, 100000, 1, 64 << 20,
     "nested[=DEPTH]   \"data\" nested DEPTH (100000) arrays deep"},
    {"badphotoname", FaultKind::BadPhotoName, false, 0, 0, 0,
     "badphotoname     photo paths with names such as \"..\" or \"a\\b.jpg\""},
    {"empty", FaultKind::Empty, false, 0, 0, 0, "empty            status 200 with an empty body"},
    {"close", FaultKind::Close, false, 0, 0, 0,
     "close            the normal reply with \"Connection: close\""},
};

}  // namespace

bool parseFault(std::string_view given, Fault& fault, std::string& error) {
    const auto eq = given.find('=');
    const std::string_view name = given.substr(0, eq);
    for (const ModeInfo& mode : kModes) {
        if (mode.name != name) continue;
        fault = Fault{mode.kind, mode.defaultArg, {}};
        if (eq == std::string_view::npos) return true;
        const std::string_view text = given.substr(eq + 1);
        if (!mode.takesArg) {
            error = "fault mode \"" + std::string(name) + "\" takes no argument";
            return false;
        }
        std::int64_t value = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (text.empty() || ec != std::errc{} || end != text.data() + text.size() ||
            value < mode.minArg || value > mode.maxArg) {
            error = "fault \"" + std::string(given) +
                    "\": the argument must be a whole number from " + std::to_string(mode.minArg) +
                    " to " + std::to_string(mode.maxArg);
            return false;
        }
        fault.arg = value;
        return true;
    }
    error = "unknown fault mode \"" + std::string(name) + "\" (see --help)";
    return false;
}

std::string normaliseFaultOp(std::string_view op) {
    if (op.empty() || op.front() == '/') return std::string(op);
    return std::string("/").append(op);
}

std::string faultModesHelp() {
    std::string out;
    for (const ModeInfo& mode : kModes) {
        out += "  ";
        out += mode.help;
        out += '\n';
    }
    return out;
}

const Fault* replyFault(const std::vector<Fault>& faults, std::string_view path) {
    for (const Fault& f : faults) {
        if (f.kind != FaultKind::BadPhotoName && f.appliesTo(path)) return &f;
    }
    return nullptr;
}

bool hasBadPhotoNames(const std::vector<Fault>& faults, std::string_view path) {
    for (const Fault& f : faults) {
        if (f.kind == FaultKind::BadPhotoName && f.appliesTo(path)) return true;
    }
    return false;
}

}  // namespace facedesk::sim
