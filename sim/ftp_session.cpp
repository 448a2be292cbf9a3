/*
 * Decides how each FTP control line is answered and what the socket side must do next, without
 * touching a socket itself. onLine() checks the line, enforces the login and returns a Step with
 * replies and an action. PORT and EPRT settle the data mode at once, while PASV and EPSV settle it
 * only when the caller reports its listener through passiveOpened(). RETR uses that mode up and
 * returns the bytes, filler and pacing to send, after which the caller asks transferEnded() for
 * the closing reply. Directory, login, data mode and the last file read are kept between lines, so
 * an object serves one connection and expects its calls one after another.
 */
#include "sim/ftp_session.h"

#include <algorithm>
#include <cctype>

#include "sim/field_checks.h"

namespace facedesk::sim {

namespace {

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Bytes from 0x80 up pass, so UTF-8 file names are accepted.
bool hasControlByte(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
    });
}

// The cast cannot lose anything, because `max` is an int and negative values are refused.
std::optional<int> number(std::string_view text, int max) {
    const auto value = parseWhole(text, 0, max);
    if (!value) return std::nullopt;
    return static_cast<int>(*value);
}

// Active mode may only point at the client itself, on an unprivileged port:
// anything else would let the service be used to reach a third party.
bool acceptableTarget(const std::string& host, int port, const std::string& peer) {
    return host == peer && port >= 1024 && port <= 65535;
}

}  // namespace

FtpSession::FtpSession(Files files, std::string peerHost, std::string ownHost)
    : files_(std::move(files)), peerHost_(std::move(peerHost)), ownHost_(std::move(ownHost)) {}

std::string FtpSession::greeting() {
    return "220 Terminal FTP service ready.";
}

FtpSession::Step FtpSession::reply(std::string line, Action action) const {
    Step step;
    step.replies.push_back(std::move(line));
    step.action = action;
    return step;
}

// Rebuilds the path from its parts. An absolute `arg` ignores `cwd`, and empty parts and "."
// vanish, so "/" with "x" joins to "//x" and gives "/x".
std::string FtpSession::resolve(const std::string& cwd, std::string_view arg) {
    std::vector<std::string> parts;
    const std::string joined =
        arg.starts_with('/') ? std::string(arg) : cwd + "/" + std::string(arg);
    std::size_t start = 0;
    // `<=` lets a trailing slash end in one last empty part, which is dropped: "/a/" gives "/a".
    while (start <= joined.size()) {
        const auto slash = joined.find('/', start);
        const std::string piece =
            joined.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // ".." at the root has nothing to remove and is ignored, which keeps every result under
        // "/".
        if (piece == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!piece.empty() && piece != ".") {
            parts.push_back(piece);
        }
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    std::string out;
    for (const std::string& p : parts) out += "/" + p;
    return out.empty() ? "/" : out;
}

std::optional<std::string> FtpSession::readFile(const std::string& path) {
    // Only the last path is kept, and a miss is looked up again each time. After SIZE, a RETR of
    // the same path sends the bytes that were measured, even if the file has changed meanwhile.
    if (path != cachedPath_ || !cached_) {
        cachedPath_ = path;
        cached_ = files_.read ? files_.read(path) : std::nullopt;
    }
    return cached_;
}

PhotoFaults FtpSession::faultsOf(const std::string& path) const {
    return files_.faults ? files_.faults(path) : PhotoFaults{};
}

FtpSession::Step FtpSession::port(std::string_view arg, bool extended) {
    std::string host;
    int portNumber = -1;
    if (extended) {
        // |1|127.0.0.1|50000|
        if (arg.size() < 7) return reply("501 Syntax error in EPRT parameters.");
        const char d = arg.front();
        std::vector<std::string_view> f;
        std::size_t start = 1;
        for (;;) {
            const auto next = arg.find(d, start);
            if (next == std::string_view::npos) break;
            f.push_back(arg.substr(start, next - start));
            start = next + 1;
        }
        // `start` reaches the end only when the last character is a delimiter, so a missing
        // closing one or trailing text is refused.
        if (f.size() != 3 || start != arg.size()) {
            return reply("501 Syntax error in EPRT parameters.");
        }
        if (f[0] != "1") return reply("522 Network protocol not supported, use (1).");
        host = std::string(f[1]);
        // An unreadable port becomes -1, which acceptableTarget() refuses, so the client gets a
        // 500 rather than a 501.
        portNumber = number(f[2], 65535).value_or(-1);
    } else {
        // h1,h2,h3,h4,p1,p2
        std::vector<int> n;
        std::size_t start = 0;
        for (;;) {
            const auto comma = arg.find(',', start);
            // For the last number `comma` is npos and the length becomes huge; substr cuts it to
            // the rest of the text.
            const auto v = number(arg.substr(start, comma - start), 255);
            if (!v) return reply("501 Syntax error in PORT parameters.");
            n.push_back(*v);
            if (comma == std::string_view::npos) break;
            start = comma + 1;
        }
        if (n.size() != 6) return reply("501 Syntax error in PORT parameters.");
        // Rebuilt from the parsed numbers, so the comparison with the peer's address sees plain
        // dotted decimal however the client wrote it.
        host = std::to_string(n[0]) + "." + std::to_string(n[1]) + "." + std::to_string(n[2]) +
               "." + std::to_string(n[3]);
        // High byte first: 195,80 gives 195 * 256 + 80 = 50000.
        portNumber = n[4] * 256 + n[5];
    }
    if (!acceptableTarget(host, portNumber, peerHost_)) {
        return reply(std::string("500 Illegal ") + (extended ? "EPRT" : "PORT") + " command.");
    }
    // Set only after all checks; a refused command leaves the earlier data mode in force.
    mode_ = DataMode::Active;
    activeHost_ = host;
    activePort_ = portNumber;
    return reply(std::string(extended ? "200 EPRT" : "200 PORT") + " command successful.");
}

// The mode is used up even when the file is missing, so after a 550 the client must send PORT or
// PASV again.
FtpSession::Step FtpSession::retrieve(std::string_view arg) {
    if (mode_ == DataMode::None) return reply("425 Use PORT or PASV first.");
    const std::string path = resolve(cwd_, arg);
    const auto bytes = readFile(path);
    const DataMode mode = mode_;
    // Every data connection serves one transfer.
    mode_ = DataMode::None;
    if (!bytes) return reply("550 Failed to open file.");
    const PhotoFaults faults = faultsOf(path);
    if (faults.noData) {
        // No "150": the socket side ends the listener and says 425.
        Step step;
        step.action = Action::Transfer;
        step.refuseData = true;
        return step;
    }
    std::uint64_t size = bytes->size();
    std::string opening = "150 Opening BINARY mode data connection for " + std::string(arg);
    Step step;
    step.data = *bytes;
    // Changes how many bytes really go out. For a file of 40 bytes, a photoSize of 100 sends 40
    // and 60 of filler; a photoSize of 10 cuts it to 10 with no filler.
    if (faults.photoSize >= 0) {
        size = static_cast<std::uint64_t>(faults.photoSize);
        if (step.data.size() > size) step.data.resize(size);
        step.fill = size - step.data.size();
    }
    if (!faults.sizeUntold) {
        // Only the number in the reply changes here: the client can be told 500 bytes while 100
        // are sent.
        const std::uint64_t told =
            faults.announcedSize >= 0 ? static_cast<std::uint64_t>(faults.announcedSize) : size;
        opening += " (" + std::to_string(told) + " bytes)";
    }
    step.replies.push_back(opening + ".");
    step.action = Action::Transfer;
    step.silenceMs = faults.silenceMs;
    step.bytesPerSecond = faults.bytesPerSecond;
    // Taken from the copy, as mode_ has already been reset.
    step.passive = mode == DataMode::Passive;
    step.activeHost = activeHost_;
    step.activePort = activePort_;
    return step;
}

// The checks run in a fixed order: session limits, verb syntax, argument bytes, commands open to
// all, login, then the rest. A command added below the login check is closed to clients that have
// not logged in.
FtpSession::Step FtpSession::onLine(std::string_view line) {
    // The 1000th command is still served; the 1001st ends the session.
    if (++commands_ > kMaxCommands) return reply("421 Too many commands.", Action::Close);
    if (line.size() > kMaxLine) return reply("500 Command line too long.", Action::Close);
    const auto space = line.find(' ');
    const std::string verb = upper(line.substr(0, space));
    const std::string_view arg =
        space == std::string_view::npos ? std::string_view{} : line.substr(space + 1);
    // Four letters is the longest verb handled below, such as XPWD. An empty line fails here too.
    if (verb.empty() || verb.size() > 4 ||
        !std::all_of(verb.begin(), verb.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
        return reply("500 Syntax error, command unrecognized.");
    }
    // Arguments come back in replies and paths: no control bytes in them.
    if (hasControlByte(arg)) return reply("501 Syntax error in parameters or arguments.");

    if (verb == "QUIT") return reply("221 Goodbye.", Action::Close);
    if (verb == "NOOP") return reply("200 NOOP ok.");
    if (verb == "USER") {
        user_ = upper(arg);
        userGiven_ = true;
        // A new USER drops an existing login until PASS succeeds again.
        loggedIn_ = false;
        return reply("331 Please specify the password.");
    }
    if (verb == "PASS") {
        if (!userGiven_) return reply("503 Login with USER first.");
        // user_ is stored in capitals, so the name matches in any case. The password itself is not
        // examined.
        if (user_ != "ANONYMOUS" && user_ != "FTP") return reply("530 Login incorrect.");
        loggedIn_ = true;
        return reply("230 Login successful.");
    }
    if (verb == "SYST") return reply("215 UNIX Type: L8");
    if (verb == "FEAT") {
        Step step;
        step.replies = {"211-Features:", " EPRT", " EPSV", " PASV", " SIZE", " UTF8", "211 End"};
        return step;
    }
    if (!loggedIn_) return reply("530 Please login with USER and PASS.");

    if (verb == "PWD" || verb == "XPWD") {
        std::string quoted;
        // A quote inside the path is doubled, so the client can tell it from the closing one.
        for (const char c : cwd_) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
        return reply("257 \"" + quoted + "\" is the current directory.");
    }
    if (verb == "CWD" || verb == "CDUP") {
        // CDUP is CWD to ".." and ignores any argument; at the root it resolves to "/" again.
        const std::string target = resolve(cwd_, verb == "CDUP" ? std::string_view("..") : arg);
        if (verb == "CWD" && arg.empty()) return reply("501 Syntax error in parameters.");
        if (!files_.isDirectory || !files_.isDirectory(target)) {
            return reply("550 Failed to change directory.");
        }
        cwd_ = target;
        return reply("250 Directory successfully changed.");
    }
    if (verb == "TYPE") {
        const std::string t = upper(arg);
        if (t == "I" || t == "L 8") return reply("200 Switching to Binary mode.");
        return reply("504 Only binary transfers are supported.");
    }
    if (verb == "MODE") {
        return upper(arg) == "S" ? reply("200 Mode set to S.") : reply("504 Bad MODE command.");
    }
    if (verb == "STRU") {
        return upper(arg) == "F" ? reply("200 Structure set to F.")
                                 : reply("504 Bad STRU command.");
    }
    if (verb == "OPTS") {
        return upper(arg) == "UTF8 ON" ? reply("200 Always in UTF8 mode.")
                                       : reply("501 Option not understood.");
    }
    if (verb == "PORT") return port(arg, false);
    if (verb == "EPRT") return port(arg, true);
    if (verb == "PASV" || verb == "EPSV") {
        // Only acknowledged: no listener is opened and the current data mode stays.
        if (verb == "EPSV" && upper(arg) == "ALL") return reply("200 EPSV ALL ok.");
        // Cleared until passiveOpened() confirms a listener, so if listening fails a following
        // RETR gets a 425 instead of using an older PORT.
        mode_ = DataMode::None;
        Step step;
        step.action = Action::OpenPassive;
        step.extended = verb == "EPSV";
        pendingExtended_ = step.extended;
        return step;
    }
    if (verb == "SIZE") {
        const std::string path = resolve(cwd_, arg);
        const auto bytes = readFile(path);
        // An empty argument resolves to the current directory, so it is refused explicitly.
        if (arg.empty() || !bytes) return reply("550 Could not get file size.");
        const PhotoFaults faults = faultsOf(path);
        if (faults.sizeUntold) return reply("502 SIZE not implemented.");
        // Same precedence as the size in the RETR reply: the announced size, then the altered one,
        // then the real one, so both commands tell the client the same number.
        const std::int64_t size = faults.announcedSize >= 0 ? faults.announcedSize
                                  : faults.photoSize >= 0
                                      ? faults.photoSize
                                      : static_cast<std::int64_t>(bytes->size());
        return reply("213 " + std::to_string(size));
    }
    if (verb == "RETR") {
        if (arg.empty()) return reply("501 Syntax error in parameters.");
        return retrieve(arg);
    }
    if (verb == "REST") {
        // Transfers start at the first byte, so 0 is the only position that can be accepted.
        return arg == "0" ? reply("350 Restart position accepted (0).")
                          : reply("504 Resuming is not supported.");
    }
    // The caller reads no commands during a transfer, so by the time ABOR arrives here none is
    // running.
    if (verb == "ABOR") return reply("225 No transfer to abort.");
    // Known commands that would change files get a refusal of their own, apart from the 502 for
    // unknown verbs.
    if (verb == "STOR" || verb == "STOU" || verb == "APPE" || verb == "DELE" || verb == "RMD" ||
        verb == "XRMD" || verb == "MKD" || verb == "XMKD" || verb == "RNFR" || verb == "RNTO" ||
        verb == "SITE") {
        return reply("550 Permission denied.");
    }
    return reply("502 Command not implemented.");
}

std::string FtpSession::passiveOpened(int port) {
    if (port <= 0 || port > 65535) return "425 Cannot open passive connection.";
    mode_ = DataMode::Passive;
    // The caller passes only the port, so the form of the reply comes from the flag onLine()
    // stored.
    if (pendingExtended_) {
        return "229 Entering Extended Passive Mode (|||" + std::to_string(port) + "|).";
    }
    std::string host = ownHost_;
    std::replace(host.begin(), host.end(), '.', ',');
    return "227 Entering Passive Mode (" + host + "," + std::to_string(port / 256) + "," +
           std::to_string(port % 256) + ").";
}

std::string FtpSession::transferEnded(bool connected, bool complete) {
    // Tested first, so a transfer whose data connection was refused or never came is a 425, not a
    // 426.
    if (!connected) return "425 Cannot open data connection.";
    return complete ? "226 Transfer complete." : "426 Connection closed; transfer aborted.";
}

}  // namespace facedesk::sim
