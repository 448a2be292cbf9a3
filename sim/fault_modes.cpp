/*
 * Holds the table of fault modes and everything derived from it: parsing a mode with its argument,
 * printing it back, and the help text. replyFaults() and photoFaults() then boil a list of
 * configured faults down to what applies to one path, the first for an HTTP reply, the second for
 * an FTP photo. Each of the two ignores the kinds that belong to the other, so one list can serve
 * both.
 */
#include "sim/fault_modes.h"

#include <charconv>

namespace facedesk::sim {

namespace {

// One row per mode. The range limits apply only to an argument that is written out; modes without
// one keep 0 in all three number fields.
struct ModeInfo {
    std::string_view name;
    FaultKind kind;
    bool takesArg;
    std::int64_t defaultArg;
    std::int64_t minArg;
    std::int64_t maxArg;
    std::string_view help;
};

constexpr std::int64_t kGiB = 1LL << 30;

// Upper bounds keep a mistyped argument from tying the simulator up for days
// or streaming without end.
constexpr ModeInfo kModes[] = {
    {"slow", FaultKind::Slow, true, 10, 0, 3600,
     "slow[=SECONDS]      wait SECONDS (10) before replying"},
    {"trickle", FaultKind::Trickle, true, 10, 1, 100000000,
     "trickle[=BYTES]     send the reply at BYTES (10) per second"},
    {"huge", FaultKind::Huge, true, 64 << 20, 1, 4 * kGiB,
     "huge[=BYTES]        reply with BYTES (64 MiB) of data text"},
    {"html500", FaultKind::Html500, false, 0, 0, 0,
     "html500             an HTML error page, status 500"},
    {"truncated", FaultKind::Truncated, false, 0, 0, 0,
     "truncated           close the connection halfway through the body"},
    {"reset", FaultKind::Reset, false, 0, 0, 0,
     "reset               reset the connection, no reply"},
    {"nested", FaultKind::Nested, true, 100000, 1, 64 << 20,
     "nested[=DEPTH]      \"data\" nested DEPTH (100000) arrays deep"},
    {"badphotoname", FaultKind::BadPhotoName, false, 0, 0, 0,
     "badphotoname        photo paths with names such as \"..\" or \"a\\b.jpg\""},
    {"empty", FaultKind::Empty, false, 0, 0, 0,
     "empty               status 200 with an empty body"},
    {"close", FaultKind::Close, false, 0, 0, 0,
     "close               the reply with \"Connection: close\", then close"},
    {"chunked", FaultKind::Chunked, false, 0, 0, 0,
     "chunked             send the reply in chunks, its length never announced"},
    {"untilclose", FaultKind::UntilClose, false, 0, 0, 0,
     "untilclose          no length, no chunks: the reply ends when the connection does"},
    {"ftpsize", FaultKind::FtpSize, true, kGiB, 0, 1LL << 40,
     "ftpsize[=BYTES]     announce photos as BYTES (1 GiB) long, whatever they hold"},
    {"ftpnosize", FaultKind::FtpNoSize, false, 0, 0, 0,
     "ftpnosize           never tell a photo's size (no SIZE, none when sending)"},
    {"ftphuge", FaultKind::FtpHuge, true, kGiB, 0, 4 * kGiB,
     "ftphuge[=BYTES]     make every photo BYTES (1 GiB) long"},
    {"ftpslow", FaultKind::FtpSlow, true, 10, 0, 3600,
     "ftpslow[=SECONDS]   wait SECONDS (10) on the data connection before the photo"},
    {"ftptrickle", FaultKind::FtpTrickle, true, 10, 1, 100000000,
     "ftptrickle[=BYTES]  send photos at BYTES (10) per second"},
    {"ftpnodata", FaultKind::FtpNoData, false, 0, 0, 0,
     "ftpnodata           never open a data connection (425)"},
};

// The first row is only a fallback that keeps the returned reference valid for a kind without a
// row of its own; a new kind needs its row, or it would be printed as "slow".
const ModeInfo& infoOf(FaultKind kind) {
    for (const ModeInfo& mode : kModes) {
        if (mode.kind == kind) return mode;
    }
    return kModes[0];
}

// Kinds that replace the answer itself, so only one can take effect per reply. A new HTTP kind has
// to be listed here or in isDelivery(), or replyFaults() skips it.
bool isContent(FaultKind k) {
    return k == FaultKind::Huge || k == FaultKind::Html500 || k == FaultKind::Reset ||
           k == FaultKind::Nested || k == FaultKind::Empty;
}

// Kinds that change only how the bytes are sent and can therefore be combined, such as "slow" with
// "chunked".
bool isDelivery(FaultKind k) {
    return k == FaultKind::Slow || k == FaultKind::Trickle || k == FaultKind::Truncated ||
           k == FaultKind::Close || k == FaultKind::Chunked || k == FaultKind::UntilClose;
}

}  // namespace

// Once the name is known, `fault` is overwritten, even if the argument is then refused. Its op is
// emptied as well, so a path limit has to be set after this call.
bool parseFault(std::string_view given, Fault& fault, std::string& error) {
    const auto eq = given.find('=');
    // Without a '=' the position is npos, and substr() then yields the whole text as the name.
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
        // The end check refuses trailing characters, and from_chars() takes neither a leading '+'
        // nor spaces. So "slow=3600" is accepted, while "slow=3601", "slow=3s" and "slow=" are
        // errors; only "slow" without the '=' gets the default of 10.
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
    // Empty has to stay empty, since it stands for every path; a lone "/" would match only that
    // path.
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

std::string faultText(const Fault& fault) {
    const ModeInfo& mode = infoOf(fault.kind);
    std::string text(mode.name);
    // The argument is written even when it came from the default: "huge" is printed as
    // "huge=67108864", which parseFault() reads back to the same value.
    if (mode.takesArg) text += "=" + std::to_string(fault.arg);
    return text;
}

// The result points into `faults`, so that vector must outlive it and must not be changed
// meanwhile.
ReplyFaults replyFaults(const std::vector<Fault>& faults, std::string_view path) {
    ReplyFaults out;
    for (const Fault& f : faults) {
        if (!f.appliesTo(path)) continue;
        if (isContent(f.kind)) {
            // Later content faults are ignored, so the order of the list decides; delivery faults
            // below are all kept in that order.
            if (out.content == nullptr) out.content = &f;
        } else if (isDelivery(f.kind)) {
            out.delivery.push_back(&f);
        } else if (f.kind == FaultKind::BadPhotoName) {
            out.badPhotoNames = true;
        }
    }
    return out;
}

// Copies plain values, so unlike ReplyFaults the result does not depend on the list afterwards.
// When one kind applies twice, the later argument wins.
PhotoFaults photoFaults(const std::vector<Fault>& faults, std::string_view path) {
    PhotoFaults out;
    for (const Fault& f : faults) {
        if (!f.appliesTo(path)) continue;
        switch (f.kind) {
            case FaultKind::FtpSize:
                out.announcedSize = f.arg;
                break;
            case FaultKind::FtpNoSize:
                out.sizeUntold = true;
                break;
            case FaultKind::FtpHuge:
                out.photoSize = f.arg;
                break;
            case FaultKind::FtpSlow:
                // The table's limit of 3600 seconds gives at most 3,600,000 ms, which fits an int;
                // raising that limit far enough would overflow it.
                out.silenceMs = static_cast<int>(f.arg * 1000);
                break;
            case FaultKind::FtpTrickle:
                out.bytesPerSecond = f.arg;
                break;
            case FaultKind::FtpNoData:
                out.noData = true;
                break;
            default:
                break;
        }
    }
    return out;
}

}  // namespace facedesk::sim
