// Many terminals in one process, and the facedesk-sim program as a user runs it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <set>

#include "client/ovira.h"
#include "sim/simulator.h"
#include "tests/support/loopback_allocator.h"
#include "tests/support/wait_until.h"

// Runs sixty terminals in one process and asks each for its key, then starts the built program as
// a child process and judges it by its output, its answers and its exit status. The in-process
// test ends by binding the ports itself, to show that stopping gave them back. The tests of the
// program are compiled only when FACEDESK_SIM_PROGRAM is defined. They share one pattern: start
// the child, wait for "ready" where its ports matter, talk to it through the client, then end it
// and check what it printed.
extern char** environ;

namespace facedesk {
namespace {

// Tries to bind the port and lets go of it at once. Any failure counts as not free, including an
// address that isn't local.
bool portFree(const std::string& address, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Lets the bind succeed while old connections on the port are still winding down; on Linux a
    // socket that still listens there makes it fail all the same.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

TEST(ManyTerminals, EachOnItsOwnAddressWithItsOwnSerial) {
    sim::Simulator simulator(sim::SimulatedTerminal::quietConfig());
    // Six addresses from .250 are .250 to .254 and then 127.0.5.1.
    EXPECT_EQ(sim::consecutiveAddresses("127.0.4.250", 6).back(),
              "127.0.5.1");  // .255 and .0 are skipped
    const auto addresses = test::terminalAddresses(60);
    std::string error;
    for (const std::string& a : addresses) {
        ASSERT_TRUE(simulator.addTerminal({a, "", "pw", "", {}}, error)) << error;
    }
    // A duplicate within one simulator is refused when it is added, before any socket is opened.
    EXPECT_FALSE(simulator.addTerminal({addresses[0], "", "", "", {}}, error));
    ASSERT_TRUE(simulator.start(error)) << error;

    // A second simulator cannot take an address in use, and leaves nothing behind.
    sim::Simulator other(sim::SimulatedTerminal::quietConfig());
    // Adding succeeds because this simulator doesn't know of the other one; the clash shows only
    // when start() tries to listen.
    ASSERT_TRUE(other.addTerminal({addresses[1], "", "pw", "", {}}, error));
    EXPECT_FALSE(other.start(error));
    EXPECT_NE(error.find(addresses[1] + ":8090"), std::string::npos) << error;

    std::set<std::string> serials;
    for (const std::string& a : addresses) {
        TOvira ovira;
        ovira.Offline_initialize(a, "pw");
        std::string key;
        ASSERT_TRUE(ovira.Offline_getDeviceKey(key)) << a << ": " << ovira.rltMsg;
        EXPECT_EQ(key, simulator.terminal(a)->serial());
        serials.insert(key);
    }
    // The set drops duplicates, so equal sizes mean that no two terminals share a serial.
    EXPECT_EQ(serials.size(), addresses.size());
    simulator.stop();
    for (const std::string& a : addresses) {
        EXPECT_TRUE(portFree(a, 8090) && portFree(a, 8010)) << a;
    }
}

#ifdef FACEDESK_SIM_PROGRAM

// The program with its output on a pipe.
class Program {
public:
    explicit Program(std::vector<std::string> args) {
        // By convention the first argument is the program itself; posix_spawn also takes its path
        // from there.
        args.insert(args.begin(), FACEDESK_SIM_PROGRAM);
        int out[2];
        // On failure both members stay at -1, which the destructor takes as nothing to clean up.
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The copies at 1 and 2 survive the exec, while the pipe's own descriptors close by
        // themselves. The child therefore holds the write end only as its output and error
        // streams.
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        std::vector<char*> argv;
        // These pointers lead into the strings of `args`, so the list may not change between here
        // and the spawn.
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // posix_spawn returns an error number and leaves the pid undefined on failure, so it is
        // set back to -1.
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        // The parent's write end is closed by now; if it stayed open, reading would never see the
        // end of the child's output.
        fd_ = out[0];
    }
    // Kills a child that finish() has not collected, so a failed test leaves no process holding
    // its ports. After finish() the pid is -1, and no unrelated process that got the same number
    // can be hit.
    ~Program() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) ::close(fd_);
    }
    // Output until `part` shows (or the program ends, or `ms` pass).
    std::string readUntil(const std::string& part, int ms = 5000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        // Output is kept across calls, so a part that has already been printed is found at once.
        while (output_.find(part) == std::string::npos && std::chrono::steady_clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            char buf[4096];
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) break;
            output_.append(buf, static_cast<std::size_t>(n));
        }
        return output_;
    }
    // The exit status after `signal` (0: none sent), or -1 when it does not end.
    int finish(int signal = 0) {
        if (signal != 0) ::kill(pid_, signal);
        int status = 0;
        // Polls without blocking, so a program that hangs gives -1 and keeps its pid for the
        // destructor to kill.
        if (!test::waitUntil([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; })) return -1;
        pid_ = -1;
        // The marker isn't expected in the output, so this collects whatever is left until the
        // pipe ends or 100 ms pass.
        readUntil("\x01", 100);
        // A death by signal is shown as a shell would: 128 plus its number, so an unhandled
        // SIGTERM gives 143.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    const std::string& output() const { return output_; }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string output_;
};

TEST(SimProgram, HelpAndBadOptions) {
    Program help({"--help"});
    EXPECT_EQ(help.finish(), 0);
    for (const char* word :
         {"--terminals", "--address", "--password", "--state",      "--callbacks", "--record-every",
          "--fault-op",  "--quiet",   "slow",       "trickle",      "huge",        "html500",
          "truncated",   "reset",     "nested",     "badphotoname", "chunked",     "untilclose",
          "ftpsize",     "ftpnosize", "ftphuge",    "ftpslow",      "ftptrickle",  "ftpnodata"}) {
        // Complete by now, since finish() read the rest of the pipe.
        EXPECT_NE(help.output().find(word), std::string::npos) << word;
    }
    EXPECT_NE(help.output().find("for batch trials"), std::string::npos);
    // The first element spells out its type so that the list can be deduced; the others convert to
    // it.
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"--bogus"},
                                                {"--terminals", "0"},
                                                {"--fault", "melt"},
                                                {"--address", "localhost"},
                                                {"--record-every"}}) {
        Program p(bad);
        // Status 2 stands for bad options, apart from the 1 for an address that can't be used.
        EXPECT_EQ(p.finish(), 2) << bad[0];
        EXPECT_NE(p.output().find("facedesk-sim:"), std::string::npos);
    }
}

TEST(SimProgram, PrintsItsTerminalsServesAndStopsCleanly) {
    const std::string address = test::terminalAddress();
    Program sim({"--address", address, "--password", "pw", "--record-every", "0"});
    const std::string start = sim.readUntil("ready");
    // The match points into `start`, which therefore has to be a named string that outlives it.
    std::smatch m;
    // The dots are escaped, as a bare one would match any character.
    const std::string dotted = std::regex_replace(address, std::regex("\\."), "\\.");
    ASSERT_TRUE(std::regex_search(
        start, m, std::regex("terminal " + dotted + " serial ([0-9A-F]{16}) password pw\n")))
        << start;
    TOvira ovira;
    ovira.Offline_initialize(address, "pw");
    std::string key;
    ASSERT_TRUE(ovira.Offline_getDeviceKey(key)) << ovira.rltMsg;
    EXPECT_EQ(key, m[1].str());
    // The line may be written a little after the client has its reply, so wait for it first and
    // then check that the terminal's address stands before it.
    EXPECT_NE(sim.readUntil("GET /getDeviceKey 200").find(address + " GET /getDeviceKey 200"),
              std::string::npos);

    // Status 0 means that the program handled the signal and ended by itself.
    EXPECT_EQ(sim.finish(SIGTERM), 0);
    EXPECT_NE(sim.output().find("stopped: callbacks"), std::string::npos);
    EXPECT_TRUE(portFree(address, 8090) && portFree(address, 8010));
}

// A batch trial needs one password on every terminal: the start lines say
// how to get it when the terminals' own passwords differ.
TEST(SimProgram, SaysWhenItsTerminalsHaveDifferentPasswords) {
    const std::regex passwordLine(
        "terminal 127\\.0\\.3\\.4[01] serial [0-9A-F]+ password (\\S+)\n");
    // Gathers the passwords as a set: two entries mean that they differ, one that they are the
    // same.
    const auto passwords = [&](const std::string& out) {
        std::set<std::string> found;
        for (std::sregex_iterator i(out.begin(), out.end(), passwordLine), end; i != end; ++i) {
            found.insert((*i)[1].str());
        }
        return found;
    };
    const char* hint = "start with --password P";
    {
        // The block ends this program before the next one starts, because both use the same two
        // addresses.
        Program sim({"--terminals", "2", "--first-address", "127.0.3.40", "--quiet"});
        const std::string out = sim.readUntil("ready");
        EXPECT_EQ(passwords(out).size(), 2u) << out;
        EXPECT_NE(out.find(hint), std::string::npos) << out;
        EXPECT_EQ(sim.finish(SIGTERM), 0);
    }
    Program sim(
        {"--terminals", "2", "--first-address", "127.0.3.40", "--password", "pw", "--quiet"});
    const std::string out = sim.readUntil("ready");
    EXPECT_EQ(passwords(out), std::set<std::string>{"pw"}) << out;
    EXPECT_EQ(out.find(hint), std::string::npos) << out;
    EXPECT_EQ(sim.finish(SIGTERM), 0);
}

TEST(SimProgram, AnAddressInUseIsAClearError) {
    const std::string address = test::terminalAddress();
    Program first({"--address", address, "--quiet"});
    // The first program must be listening before the second starts, or either of them could get
    // the port.
    ASSERT_NE(first.readUntil("ready").find("ready"), std::string::npos);
    Program second({"--address", address});
    EXPECT_EQ(second.finish(), 1);
    EXPECT_NE(second.output().find("cannot listen on " + address + ":8090"), std::string::npos)
        << second.output();
    // The first program is unharmed by the clash, and SIGINT ends it as cleanly as SIGTERM does
    // elsewhere.
    EXPECT_EQ(first.finish(SIGINT), 0);
}

#endif

}  // namespace
}  // namespace facedesk
