#pragma once
// The command side of the simulated terminal's read-only FTP service, without
// sockets: one control line in, the reply lines and what the socket layer
// must do next out. Limited to what a photo download needs: anonymous login,
// SYST, FEAT, PWD, CWD, CDUP, TYPE I, MODE, STRU, PORT/EPRT (active) and
// PASV/EPSV (passive), SIZE, RETR, REST 0, NOOP, QUIT.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/fault_modes.h"

namespace facedesk::sim {

class FtpSession {
public:
    // Control lines longer than this close the session.
    static constexpr std::size_t kMaxLine = 512;
    // So do more commands than this in one session.
    static constexpr int kMaxCommands = 1000;

    struct Files {
        // The file at an absolute, normalised path; nothing when there is none.
        std::function<std::optional<std::string>(const std::string& path)> read;
        std::function<bool(const std::string& path)> isDirectory;
        // How the file at a path is to be served; none: as it is.
        std::function<PhotoFaults(const std::string& path)> faults;
    };

    enum class Action {
        None,
        Close,        // after the replies, end the session
        OpenPassive,  // listen for a data connection, then call passiveOpened()
        Transfer,     // send `data` over the data connection, then transferEnded()
    };

    struct Step {
        std::vector<std::string> replies;  // lines without CR LF
        Action action = Action::None;
        bool extended = false;            // OpenPassive: EPSV rather than PASV
        std::string data;                 // Transfer: the file's bytes,
        std::uint64_t fill = 0;           // then this many filler bytes (a photo longer than it is)
        int silenceMs = 0;                // silence on the data connection before the first byte
        std::int64_t bytesPerSecond = 0;  // 0: as fast as the client takes them
        bool refuseData = false;          // open no data connection at all
        bool passive = false;             // Transfer: over the passive listener, else connect out
        std::string activeHost;
        int activePort = 0;
    };

    // `peerHost` is the control connection's client; active-mode data
    // connections go to it alone. `ownHost` is the address passive mode names.
    FtpSession(Files files, std::string peerHost, std::string ownHost);

    static std::string greeting();
    Step onLine(std::string_view line);
    // The reply to PASV/EPSV once listening on `port` (0: no listener).
    std::string passiveOpened(int port);
    // The reply after a Transfer: "226" when every byte went out.
    static std::string transferEnded(bool connected, bool complete);

    bool loggedIn() const { return loggedIn_; }
    const std::string& directory() const { return cwd_; }

    // "/a/b" + "../c" -> "/a/c"; "." and ".." never leave the root.
    static std::string resolve(const std::string& cwd, std::string_view arg);

private:
    enum class DataMode { None, Active, Passive };

    Step reply(std::string line, Action action = Action::None) const;
    Step port(std::string_view arg, bool extended);
    Step retrieve(std::string_view arg);
    // The file's bytes, read once for SIZE and RETR of the same path.
    std::optional<std::string> readFile(const std::string& path);
    PhotoFaults faultsOf(const std::string& path) const;

    Files files_;
    std::string peerHost_;
    std::string ownHost_;
    std::string user_;
    bool userGiven_ = false;
    bool loggedIn_ = false;
    std::string cwd_ = "/";
    DataMode mode_ = DataMode::None;
    std::string activeHost_;
    int activePort_ = 0;
    int commands_ = 0;
    bool pendingExtended_ = false;  // the passive request awaiting its listener
    std::string cachedPath_;
    std::optional<std::string> cached_;
};

}  // namespace facedesk::sim
