#pragma once
// Simulated face-recognition terminals in one process: each on its own
// address, with the HTTP interface (port 8090) and the FTP photo service
// (port 8010) of a real terminal, its own serial, password and state, and the
// callbacks it makes (heartbeats, recognition records, photo registrations).
//
// For tests each terminal also keeps a log of the requests it served, can be
// given canned replies per path (one-shot or standing) in front of its own
// answers, misbehaves on purpose (fault modes) and counts its connections.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sim/fault_modes.h"
#include "sim/recorded_exchange.h"

namespace facedesk::sim {

// Request bodies above this many bytes are refused (413) without being kept.
inline constexpr std::size_t kRequestBodyLimit = 8u << 20;

struct TerminalConfig {
    std::string address;   // IPv4, e.g. "127.0.0.2"
    std::string serial;    // empty: the stored one, else a new one
    std::string password;  // empty: the stored one, else eight generated digits
    // "http://host:port": the three callback addresses of a fresh terminal
    // (".../attendance", ".../heartbeat", ".../imgreg"); empty: none set.
    std::string callbackBase;
    std::vector<Fault> faults;
};

struct SimulatorConfig {
    int httpPort = 8090;
    int ftpPort = 8010;                // 0: no FTP service
    std::string stateDir;              // empty: state in memory; else DIR/<address>/
    int recordEverySeconds = 10;       // 0: records only on request
    int heartbeatEverySeconds = 10;    // 0: no heartbeats
    std::size_t recordCap = 1000;      // per terminal; the oldest go first
    std::size_t requestLogCap = 1000;  // requests (and FTP commands) kept per terminal; 0: none
    int callbackDeadlineMs = 5000;     // each callback, connection and reply included
    // One line per exchange (HTTP, FTP, callback); called on the serving
    // thread, so it must not block for long. Empty: no lines.
    std::function<void(const std::string& line)> exchangeLine;
};

struct CallbackCounts {
    std::uint64_t queued = 0;    // handed to the sender
    std::uint64_t sent = 0;      // delivered and answered with any HTTP status
    std::uint64_t answered = 0;  // of those, answered with 2xx
    std::uint64_t failed = 0;    // no answer (refused, time-out, reset ...)
    std::uint64_t dropped = 0;   // never sent: the queue was full or the sender stopped
};

class Simulator;

class Terminal {
public:
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    const std::string& address() const;
    std::string serial() const;
    std::string password() const;

    // --- canned replies, in front of the terminal's own answers ---------------
    // The reply to every request for `path` ("/getDeviceKey"), until cleared.
    void setReply(const std::string& path, CannedReply reply);
    // A one-shot reply for `path`, served (first in, first out) before the table entry.
    void queueReply(const std::string& path, CannedReply reply);
    // The reply to every path without an entry, instead of the terminal's own.
    void setDefaultReply(CannedReply reply);
    // A file the FTP service serves at `path` ("/a/b/f.jpg") in front of the
    // terminal's own photos; the folders on its path exist too.
    void setPhoto(const std::string& path, std::string bytes);
    // Back to the terminal's own answers and photos everywhere.
    void clearReplies();
    void setFaults(std::vector<Fault> faults);

    // --- what it received -------------------------------------------------------
    std::vector<RecordedRequest> requests() const;
    RecordedRequest lastRequest() const;  // empty when none
    std::size_t requestCount() const;
    void clearRequests();
    // Waits until requestCount() >= n; false on time-out.
    bool waitForRequests(std::size_t n, int timeoutMs = 2000) const;
    // FTP commands received, as sent (the password shown as given).
    std::vector<std::string> ftpCommands() const;

    // Body bytes of HTTP replies, and photo bytes on FTP data connections,
    // handed to the network so far (a reply cut short counts what was sent).
    std::uint64_t httpBodyBytesSent() const;
    std::uint64_t ftpDataBytesSent() const;

    int acceptedConnections() const;
    // HTTP connections currently open (accepted and not yet ended by either side).
    int openConnections() const;
    // Waits until openConnections() == n; false on time-out.
    bool waitForOpenConnections(int n, int timeoutMs = 2000) const;

    // --- its state ----------------------------------------------------------------
    // The state as its file holds it (for inspection).
    nlohmann::ordered_json state() const;
    // A recognition now: a record stored and, with an address set, its callback.
    void recognizeNow();
    // A heartbeat now, when an address is set.
    void heartbeatNow();
    CallbackCounts callbackCounts() const;

    struct Impl;

private:
    friend class Simulator;
    explicit Terminal(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

class Simulator {
public:
    explicit Simulator(SimulatorConfig config = {});
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Adds a terminal before start(); false with `error` for a bad or
    // repeated address, or a state that cannot be read.
    bool addTerminal(const TerminalConfig& config, std::string& error);
    // Binds every terminal's ports and starts serving. False with `error`
    // (for example an address already in use); nothing is left running then.
    bool start(std::string& error);
    // Stops generating, lets callbacks in flight finish (at most a few
    // seconds), closes every connection and frees the ports.
    void stop();
    bool running() const;

    std::vector<Terminal*> terminals() const;
    Terminal* terminal(const std::string& address) const;
    CallbackCounts callbackCounts() const;  // all terminals together

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

// One terminal alone, as a test peer: start(address) and use it like a
// Terminal through ->.
class SimulatedTerminal {
public:
    explicit SimulatedTerminal(SimulatorConfig config = quietConfig());
    ~SimulatedTerminal();
    bool start(const TerminalConfig& terminal, std::string& error);
    bool start(const std::string& address, const std::string& password = {});
    void stop();
    Terminal* operator->() const { return terminal_; }
    Terminal& operator*() const { return *terminal_; }

    // No automatic records or heartbeats: tests ask for them.
    static SimulatorConfig quietConfig();

private:
    SimulatorConfig config_;
    std::unique_ptr<Simulator> simulator_;
    Terminal* terminal_ = nullptr;
};

// Addresses for `count` terminals from `first` upwards, skipping those
// ending in .0 and .255; empty when `first` is no IPv4 address.
std::vector<std::string> consecutiveAddresses(const std::string& first, int count);

}  // namespace facedesk::sim
