#pragma once
// Ways a simulated terminal misbehaves on purpose, so the console's handling
// of a broken peer can be tried: "--fault MODE[=ARG]", limited to one
// operation (or one photo) with "--fault-op PATH".
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace facedesk::sim {

enum class FaultKind {
    // What the HTTP reply holds (the first that applies wins).
    Huge,     // a reply of ARG bytes (a long "data" text)
    Html500,  // an HTML error page with status 500
    Reset,    // the connection is reset instead of answered
    Nested,   // "data" nested ARG arrays deep
    Empty,    // 200 with an empty body
    // How the HTTP reply is delivered (every one that applies).
    Slow,        // ARG seconds of silence before the reply
    Trickle,     // the reply sent at ARG bytes per second
    Truncated,   // the connection closes halfway through the body
    Close,       // the reply, then the connection is closed
    Chunked,     // the reply in chunks: its length is never announced
    UntilClose,  // no length and no chunks: the end of the reply is the end of the connection
    // What the answers name.
    BadPhotoName,  // photo paths whose file names are no plain file names
    // The FTP photo service (every one that applies).
    FtpSize,     // SIZE and the opening reply announce ARG bytes, whatever the photo holds
    FtpNoSize,   // a photo's size is never told
    FtpHuge,     // every photo is ARG bytes long, made while it is sent
    FtpSlow,     // ARG seconds of silence on the data connection before the photo
    FtpTrickle,  // the photo sent at ARG bytes per second
    FtpNoData,   // the data connection is never opened
};

struct Fault {
    FaultKind kind = FaultKind::Slow;
    std::int64_t arg = 0;
    // "/findRecords", or a photo's path for the FTP modes; empty: every one.
    std::string op;

    bool appliesTo(std::string_view path) const { return op.empty() || op == path; }
};

// "slow=3", "huge", "nested=100000" ...; a missing ARG takes the mode's
// default. False with a readable `error` for an unknown mode or a bad ARG.
bool parseFault(std::string_view given, Fault& fault, std::string& error);
// "findRecords" or "/findRecords" as the path a request names.
std::string normaliseFaultOp(std::string_view op);
// One line per mode for --help.
std::string faultModesHelp();
// "slow=3", "html500": the fault as --fault takes it.
std::string faultText(const Fault& fault);

// How the HTTP reply to `path` misbehaves.
struct ReplyFaults {
    const Fault* content = nullptr;      // replaces the terminal's own answer
    std::vector<const Fault*> delivery;  // changes how the answer is sent
    bool badPhotoNames = false;          // the answer names bad photo paths
    bool any() const { return content != nullptr || !delivery.empty() || badPhotoNames; }
};
ReplyFaults replyFaults(const std::vector<Fault>& faults, std::string_view path);

// How the FTP service serves the photo at `path`.
struct PhotoFaults {
    std::int64_t announcedSize = -1;  // the size told, whatever the photo holds; -1: the real one
    bool sizeUntold = false;
    std::int64_t photoSize = -1;      // the photo's length; -1: as it is
    int silenceMs = 0;                // on the data connection before the photo
    std::int64_t bytesPerSecond = 0;  // 0: as fast as the client takes it
    bool noData = false;
};
PhotoFaults photoFaults(const std::vector<Fault>& faults, std::string_view path);

}  // namespace facedesk::sim
