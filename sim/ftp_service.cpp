// The terminals' FTP photo service: sockets around FtpSession. Every wait
// has a deadline, every line and session a limit.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "sim/ftp_session.h"
#include "sim/sim_internal.h"

namespace facedesk::sim {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Counted from the moment the session starts waiting for a control line; a client that trickles
// single bytes does not extend it.
constexpr auto kIdleLimit = 30s;
// Counted from the start of run(). It cuts off waits for commands, silences and photo sending,
// while replies and data connects keep limits of their own.
constexpr auto kSessionLimit = 300s;
constexpr auto kDataConnectLimit = 10s;
constexpr auto kSendLimit = 30s;
// Longest single poll, so a raised stop or a passed deadline is noticed within about 200 ms even
// when the socket stays quiet.
constexpr auto kSlice = 200ms;

// Sends all of `data` or returns false, and then part of it may already be out, so callers give up
// the connection rather than repeat. The socket must be nonblocking, or ::send could outlast the
// deadline.
bool sendAll(int fd, std::string_view data, Clock::time_point deadline, const StopSignal& stop) {
    std::size_t done = 0;
    while (done < data.size()) {
        if (stop.raised() || Clock::now() >= deadline) return false;
        pollfd p{fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(kSlice.count()));
        if (ready < 0 && errno != EINTR) return false;
        if (ready <= 0) continue;
        // MSG_NOSIGNAL makes a client that hung up show as an error here; otherwise SIGPIPE would
        // by default end the whole process.
        const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A photo on its data connection: `data`, then `fill` filler bytes, at
// `bytesPerSecond` (0: as fast as the client takes them), until the session's
// end at the latest; every byte sent is counted.
bool sendPhoto(int fd, const FtpSession::Step& step, Clock::time_point sessionEnd,
               const StopSignal& stop, std::atomic<std::uint64_t>& counted) {
    const std::uint64_t total = step.data.size() + step.fill;
    // Paced pieces hold a tenth of a second's bytes: 50000 per second gives 5000. Rates below 10
    // would divide to 0 and the loop would stop advancing, hence the minimum of 1.
    const std::uint64_t piece =
        step.bytesPerSecond > 0
            ? std::max<std::uint64_t>(1, static_cast<std::uint64_t>(step.bytesPerSecond) / 10)
            : 64 * 1024;
    const auto start = Clock::now();
    std::string block;
    for (std::uint64_t offset = 0; offset < total;) {
        if (step.bytesPerSecond > 0) {
            // Not before the rate allows this piece.
            const auto due =
                start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                            double(offset) / double(step.bytesPerSecond)));
            // The due time comes from the offset, not from the previous piece: at 50000 bytes per
            // second offset 5000 is due 0.1 s after the start, so small delays do not add up. A
            // piece due after the session's end fails now instead of sleeping.
            if (due >= sessionEnd || !stop.sleepUntil(due)) return false;
        }
        const std::uint64_t n = std::min(piece, total - offset);
        // Zeros first, then file bytes over the front. With 7000 file bytes, 5000 of fill and
        // pieces of 5000, the second piece copies 2000 bytes and keeps 3000 zeros.
        block.assign(static_cast<std::size_t>(n), '\0');
        if (offset < step.data.size()) {
            const auto from = static_cast<std::size_t>(offset);
            std::copy_n(step.data.data() + from, std::min(block.size(), step.data.size() - from),
                        block.data());
        }
        // Each piece gets a fresh 30 s, so a slow client that keeps reading is served while a
        // stalled one is dropped.
        if (!sendAll(fd, block, std::min(Clock::now() + kSendLimit, sessionEnd), stop)) {
            return false;
        }
        counted += n;
        offset += n;
    }
    return true;
}

// The deadline is not tied to the session's end, so "421 Timeout." can still go out once the
// session's time is used up.
bool sendLine(int fd, const std::string& line, const StopSignal& stop) {
    return sendAll(fd, line + "\r\n", Clock::now() + kSendLimit, stop);
}

// Closed also covers socket errors and a raised stop; run() leaves without a reply for it, but
// answers TooLong and Timeout.
enum class Read { Line, TooLong, Closed, Timeout };

// One control line without its CR LF.
Read readLine(int fd, std::string& buffer, std::string& line, Clock::time_point sessionEnd,
              const StopSignal& stop) {
    const auto idleEnd = std::min(Clock::now() + kIdleLimit, sessionEnd);
    for (;;) {
        // The buffer is searched before polling because one recv may bring several commands. Bytes
        // after the first line feed stay in it for the next call.
        const auto lf = buffer.find('\n');
        if (lf != std::string::npos) {
            line = buffer.substr(0, lf);
            buffer.erase(0, lf + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line.size() > FtpSession::kMaxLine ? Read::TooLong : Read::Line;
        }
        // Room for a full line and its CR: 513 bytes without a line feed may still become a valid
        // line of 512, 514 cannot. This also bounds the buffer's memory.
        if (buffer.size() > FtpSession::kMaxLine + 1) return Read::TooLong;
        if (stop.raised()) return Read::Closed;
        if (Clock::now() >= idleEnd) return Read::Timeout;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(kSlice.count()));
        if (ready < 0 && errno != EINTR) return Read::Closed;
        if (ready <= 0) continue;
        char chunk[1024];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return Read::Closed;
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

// A listener for one passive data connection on the terminal's address.
int listenPassive(const in_addr& address, int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    // The port stays 0, so the kernel picks a free one at bind; getsockname below reads it back
    // for the reply to the client.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr = address;
    socklen_t length = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(a.sin_port);
    return fd;
}

// The data connection from the control connection's own client only.
int acceptPassive(int listener, const std::string& peer, const StopSignal& stop) {
    const auto end = Clock::now() + kDataConnectLimit;
    while (Clock::now() < end && !stop.raised()) {
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(kSlice.count())) <= 0) continue;
        sockaddr_storage from{};
        socklen_t length = sizeof from;
        const int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&from), &length,
                                 SOCK_CLOEXEC | SOCK_NONBLOCK);
        // The client may vanish between poll and accept; the nonblocking listener then returns an
        // error and the wait goes on.
        if (fd < 0) continue;
        // A connection from another host is closed without ending the wait, so a stranger cannot
        // use up the client's transfer.
        if (hostOf(from) == peer) return fd;
        ::close(fd);
    }
    return -1;
}

// Returns a connected socket that the caller must close, or -1 on a bad address, a refusal, the
// time limit or a stop.
int connectActive(const std::string& host, int port, const in_addr& own, const StopSignal& stop) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    if (inet_pton(AF_INET, host.c_str(), &to.sin_addr) != 1) return -1;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    // From the terminal's own address, as a real terminal would.
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr = own;
    ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
    // A nonblocking connect normally reports EINPROGRESS; the outcome is collected in the loop
    // below.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS) {
        ::close(fd);
        return -1;
    }
    const auto end = Clock::now() + kDataConnectLimit;
    while (Clock::now() < end && !stop.raised()) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, static_cast<int>(kSlice.count())) <= 0) continue;
        // A failed connect wakes the poll too, so only SO_ERROR tells success from refusal.
        int err = 0;
        socklen_t length = sizeof err;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &length);
        if (err == 0) return fd;
        break;
    }
    ::close(fd);
    return -1;
}

}  // namespace

// One control connection and its thread. The thread holds a reference to this object, so it must
// stay at one address until joined; the list's nodes guarantee that.
struct FtpService::Session {
    int fd = -1;
    std::string peerHost;
    std::atomic<bool> done{false};
    std::thread thread;
};

FtpService::FtpService(const StopSignal& stop) : stop_(stop) {}

// stop() only waits, it does not raise the signal. Unless the owner has raised it before, this
// blocks until the sessions end by themselves.
FtpService::~FtpService() {
    stop();
}

// Takes over `fd`: it is closed here on refusal, otherwise by run(). The terminal is captured by
// reference and must outlive the session's thread.
void FtpService::addConnection(int fd, Terminal::Impl& terminal, const std::string& peerHost) {
    std::lock_guard lock(mutex_);
    // Finished sessions are joined here, so their threads never pile up.
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        if (it->done) {
            it->thread.join();
            it = sessions_.erase(it);
        } else {
            ++it;
        }
    }
    {
        std::lock_guard terminalLock(terminal.mutex);
        // Checked and counted under one lock, so two connections cannot both take the last free
        // place. run() gives the place back.
        if (terminal.ftpSessions >= kSessionsPerTerminal || stop_.raised()) {
            const std::string busy = "421 Too many connections.\r\n";
            [[maybe_unused]] const auto n = ::send(fd, busy.data(), busy.size(), MSG_NOSIGNAL);
            ::close(fd);
            return;
        }
        ++terminal.ftpSessions;
    }
    // Every wait on it is a poll with a deadline; no call may block past one.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    // mutex_ is still held, so no other call can see this entry before its thread member is set.
    Session& s = sessions_.emplace_back();
    s.fd = fd;
    s.peerHost = peerHost;
    s.thread = std::thread([this, &s, &terminal] { run(s, terminal); });
}

// Thread body of one session: reads a line, lets FtpSession decide, sends the replies, then
// carries out the step's action. It does not take mutex_, so addConnection() can join a finished
// thread while holding it.
void FtpService::run(Session& s, Terminal::Impl& terminal) {
    FtpSession::Files files;
    files.read = [&terminal](const std::string& path) { return terminal.ftpRead(path); };
    files.isDirectory = [&terminal](const std::string& path) {
        return terminal.ftpIsDirectory(path);
    };
    files.faults = [&terminal](const std::string& path) { return terminal.ftpFaults(path); };
    FtpSession session(std::move(files), s.peerHost, terminal.config.address);
    const auto sessionEnd = Clock::now() + kSessionLimit;
    std::string buffer, line;
    int passive = -1;
    bool open = sendLine(s.fd, FtpSession::greeting(), stop_);
    while (open) {
        const Read r = readLine(s.fd, buffer, line, sessionEnd, stop_);
        if (r == Read::TooLong) {
            sendLine(s.fd, "500 Command line too long.", stop_);
            break;
        }
        if (r == Read::Timeout) {
            sendLine(s.fd, "421 Timeout.", stop_);
            break;
        }
        if (r == Read::Closed) break;
        terminal.logFtp(line);
        FtpSession::Step step = session.onLine(line);
        // After one failed send the remaining replies are skipped, and the loop ends once the
        // action below is done.
        for (const std::string& reply : step.replies) open = open && sendLine(s.fd, reply, stop_);
        switch (step.action) {
            case FtpSession::Action::None:
                break;
            case FtpSession::Action::Close:
                open = false;
                break;
            case FtpSession::Action::OpenPassive: {
                // A repeated PASV or EPSV replaces the earlier listener, so a session holds at
                // most one.
                if (passive >= 0) ::close(passive);
                int port = 0;
                passive = listenPassive(terminal.ip, port);
                // Port 0 reports a failed listener; passiveOpened() turns it into a 425 and the
                // session goes on.
                open =
                    open && sendLine(s.fd, session.passiveOpened(passive >= 0 ? port : 0), stop_);
                break;
            }
            case FtpSession::Action::Transfer: {
                // The "150" reply has already gone out. The listener serves this one transfer and
                // is closed whether or not a client came.
                const int data = step.refuseData ? -1
                                 : step.passive  ? acceptPassive(passive, s.peerHost, stop_)
                                                 : connectActive(step.activeHost, step.activePort,
                                                                 terminal.ip, stop_);
                if (passive >= 0) ::close(passive);
                passive = -1;
                // The silence falls after the data connection opens, so the client sees a
                // connection without bytes. One that would reach the session's end fails at once.
                const bool silent =
                    step.silenceMs == 0 ||
                    (Clock::now() + std::chrono::milliseconds(step.silenceMs) < sessionEnd &&
                     stop_.sleepFor(std::chrono::milliseconds(step.silenceMs)));
                const bool complete =
                    data >= 0 && silent &&
                    sendPhoto(data, step, sessionEnd, stop_, terminal.ftpDataBytes);
                // Closed before the final reply, because in stream mode the end of the connection
                // marks the end of the file.
                if (data >= 0) ::close(data);
                const std::string ended = FtpSession::transferEnded(data >= 0, complete);
                terminal.line("FTP " + line + " " + session.directory() + " " + ended.substr(0, 3) +
                              " (" + std::to_string(step.data.size() + step.fill) + " bytes)");
                open = open && sendLine(s.fd, ended, stop_);
                break;
            }
        }
    }
    // A listener is left here when the client asked for passive mode but fetched nothing
    // afterwards.
    if (passive >= 0) ::close(passive);
    ::shutdown(s.fd, SHUT_RDWR);
    ::close(s.fd);
    {
        std::lock_guard lock(terminal.mutex);
        --terminal.ftpSessions;
    }
    // Must stay the last access to `s`: once it is set, addConnection() may join this thread and
    // erase the entry.
    s.done = true;
}

void FtpService::stop() {
    std::list<Session> sessions;
    {
        std::lock_guard lock(mutex_);
        // Swapping keeps the nodes in place, so the threads' references stay valid, and the joins
        // run without mutex_. A second call finds an empty list.
        sessions.swap(sessions_);
    }
    // Every wait of a session ends within one slice once the stop is raised.
    for (Session& s : sessions) s.thread.join();
}

}  // namespace facedesk::sim
