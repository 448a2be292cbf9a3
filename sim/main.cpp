// facedesk-sim: simulated face-recognition terminals for the console.
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/field_checks.h"
#include "sim/simulator.h"

namespace {

using namespace facedesk::sim;

// Turns the command line into a running simulator and keeps it up until a signal comes. parse
// fills Options or gives an exit status; main then blocks the signals, adds one terminal for each
// address, starts them all, prints who they are and waits. After the signal it stops the simulator
// and prints the callback totals. outputMutex keeps the lines of the simulator and of main from
// mixing on stdout. The exit status is 0 after a normal run or the help text, 1 when a terminal or
// the simulator cannot start and 2 for a bad command line.
const char* kUsage = R"(Usage: facedesk-sim [OPTION]...
Simulated face-recognition terminals. Each one answers every LAN operation of
the console on HTTP port 8090 (with the terminal's password), serves its record
and face photos on FTP port 8010 (anonymous, active or passive mode), and calls
back: heartbeats, recognition records and photo registrations, once their
addresses are set.

Terminals:
  --terminals N         N terminals on 127.0.0.2, 127.0.0.3, ... (default 1)
  --first-address A     with --terminals: the first address instead of 127.0.0.2
  --address A           a terminal on address A; repeat for more (instead of --terminals)
  --password P          the password of every terminal (default: the stored one,
                        else eight generated digits, a different one for each
                        terminal); give it for batch trials, where one password
                        serves them all (facedesk-cli --hosts ... --password P)
  --state DIR           keep each terminal's state in DIR/<address>/ across runs
                        (default: in memory, gone at exit)
  --http-port P         HTTP port (default 8090)
  --ftp-port P          FTP port (default 8010)

Callbacks:
  --callbacks URL       callback addresses of a fresh terminal: URL/attendance,
                        URL/heartbeat and URL/imgreg (e.g. http://127.0.0.1:9901)
  --record-every S      a recognition record every S seconds, stored and sent
                        when a recognition address is set (default 10; 0: none)
  --heartbeat-every S   a heartbeat every S seconds once its address is set
                        (default 10; 0: none)
  --max-records N       records kept per terminal, the oldest dropped (default 1000)

Misbehaving on purpose, to try the console against a broken terminal:
  --fault MODE[=ARG]    repeat for several modes, which combine:
%s  --fault-op PATH       only the operation PATH misbehaves (e.g. /findRecords);
                        for the ftp modes, only the photo at PATH

Output:
  --quiet               no line per exchange
  --help                this text

At start every terminal's address, serial and password is printed, then one
line per exchange. SIGINT or SIGTERM stops the simulator and frees its ports.
)";

// Holds the defaults until parse overwrites them; when an option that takes one value is repeated,
// the last one counts.
struct Options {
    // Also stands for "not given" when parse checks it against --address.
    int terminals = 1;
    // The request log serves tests; the program keeps none.
    Options() { config.requestLogCap = 0; }
    std::string firstAddress = "127.0.0.2";
    // When not empty, this list replaces terminals and firstAddress altogether.
    std::vector<std::string> addresses;
    std::string password;
    std::string callbackBase;
    std::vector<Fault> faults;
    // Collected apart from the faults and copied into each of them once all arguments are read.
    std::string faultOp;
    bool quiet = false;
    SimulatorConfig config;
};

// Returns the status for a bad command line, so that parse can report and leave in one statement.
int usageError(const std::string& message) {
    std::fprintf(stderr, "facedesk-sim: %s\nTry 'facedesk-sim --help'.\n", message.c_str());
    return 2;
}

// Parses the command line; nothing on success, else the exit status.
std::optional<int> parse(int argc, char** argv, Options& o) {
    // The views point into argv, which lasts as long as the program, so nothing needs copying
    // here.
    std::vector<std::string_view> args(argv + 1, argv + argc);
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view name = args[i];
        std::optional<std::string> inlineValue;
        // Split at the first equals sign, so "--fault=MODE=ARG" gives the name "--fault" and the
        // value "MODE=ARG". Arguments without the two dashes are left whole.
        if (const auto eq = name.find('=');
            name.starts_with("--") && eq != std::string_view::npos) {
            inlineValue = std::string(name.substr(eq + 1));
            name = name.substr(0, eq);
        }
        // Takes the inline value if there is one, else the next argument, and moves i past it. It
        // must therefore run once at most for an option. The next argument is taken whatever it
        // looks like: "--password --quiet" sets the password to "--quiet".
        const auto value = [&](std::string& out) {
            if (inlineValue) {
                out = *inlineValue;
                return true;
            }
            if (i + 1 >= args.size()) return false;
            out = std::string(args[++i]);
            return true;
        };
        // Leaves out as it was when the value is missing, is no whole number or is out of range.
        const auto number = [&](int min, int max, int& out) {
            std::string text;
            if (!value(text)) return false;
            const auto n = parseWhole(text, min, max);
            if (!n) return false;
            out = static_cast<int>(*n);
            return true;
        };
        std::string text;
        if (name == "--help" || name == "-h") {
            // kUsage is itself the format: its single %s takes the list of fault modes, and a
            // percent sign added to the text would have to be doubled.
            std::printf(kUsage, faultModesHelp().c_str());
            // Zero is a status too and ends the program, unlike nullopt, which lets it go on.
            // Arguments after --help are not looked at.
            return 0;
        } else if (name == "--quiet") {
            o.quiet = true;
        } else if (name == "--terminals") {
            if (!number(1, 5000, o.terminals)) return usageError("--terminals takes 1 to 5000");
        } else if (name == "--first-address") {
            if (!value(o.firstAddress) || !isValidIpv4(o.firstAddress)) {
                return usageError("--first-address takes an IPv4 address");
            }
        } else if (name == "--address") {
            if (!value(text) || !isValidIpv4(text)) {
                return usageError("--address takes an IPv4 address");
            }
            o.addresses.push_back(text);
        } else if (name == "--password") {
            if (!value(o.password) || o.password.empty() || !isCleanText(o.password, 32)) {
                return usageError("--password takes a text of 1 to 32 characters");
            }
        } else if (name == "--state") {
            if (!value(o.config.stateDir) || o.config.stateDir.empty()) {
                return usageError("--state takes a directory");
            }
        } else if (name == "--http-port") {
            if (!number(1, 65535, o.config.httpPort)) return usageError("--http-port takes a port");
        } else if (name == "--ftp-port") {
            if (!number(1, 65535, o.config.ftpPort)) return usageError("--ftp-port takes a port");
        } else if (name == "--callbacks") {
            // Tested with a path added, the way the callback addresses are formed, while the base
            // alone is stored.
            if (!value(o.callbackBase) || !isHttpUrl(o.callbackBase + "/attendance")) {
                return usageError("--callbacks takes a URL such as http://127.0.0.1:9901");
            }
        } else if (name == "--record-every") {
            // Zero is allowed and turns the records off.
            if (!number(0, 86400, o.config.recordEverySeconds)) {
                return usageError("--record-every takes 0 to 86400 seconds");
            }
        } else if (name == "--heartbeat-every") {
            if (!number(0, 86400, o.config.heartbeatEverySeconds)) {
                return usageError("--heartbeat-every takes 0 to 86400 seconds");
            }
        } else if (name == "--max-records") {
            // number writes an int and recordCap is a size_t, so the value goes through cap; the
            // lower bound of 1 keeps the cast from seeing a negative.
            int cap = 0;
            if (!number(1, 100000, cap)) return usageError("--max-records takes 1 to 100000");
            o.config.recordCap = static_cast<std::size_t>(cap);
        } else if (name == "--fault") {
            Fault fault;
            std::string error;
            if (!value(text)) return usageError("--fault takes a mode");
            if (!parseFault(text, fault, error)) return usageError(error);
            o.faults.push_back(fault);
        } else if (name == "--fault-op") {
            if (!value(o.faultOp) || o.faultOp.empty())
                return usageError("--fault-op takes a path");
            o.faultOp = normaliseFaultOp(o.faultOp);
        } else {
            // Shows the argument as typed, with any "=value", since name has been cut. No value
            // was taken, so i still points at it.
            return usageError("unknown option '" + std::string(args[i]) + "'");
        }
    }
    // A count of 1 looks the same as the default, so "--address A --terminals 1" passes and the
    // address is used.
    if (!o.addresses.empty() && o.terminals != 1) {
        return usageError("give either --address or --terminals");
    }
    // Done after the loop so that --fault-op works before or after the --fault it belongs to. One
    // path applies to every fault, and it stays empty when none was given.
    for (Fault& f : o.faults) f.op = o.faultOp;
    return std::nullopt;
}

// Every terminal takes two listening sockets and its connections.
void raiseDescriptorLimit() {
    // Lifts the soft limit to the hard one, which needs no privilege. 5000 terminals need 10000
    // listening sockets alone, far above a usual soft limit of 1024. A failure is ignored, and the
    // program runs on with the limit it has.
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    // Covers --help as well, whose status is 0, so the test is whether there is a status and not
    // its value.
    if (const auto status = parse(argc, argv, o)) return *status;

    // Signals are taken by this thread alone, so blocked before any other starts.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Writing to a socket the other side has closed then fails with an error instead of killing
    // the whole simulator.
    std::signal(SIGPIPE, SIG_IGN);
    raiseDescriptorLimit();

    // Static, so the lambda below can use it without a capture and it outlives the simulator,
    // whose threads may still print while it is being destroyed.
    static std::mutex outputMutex;
    if (!o.quiet) {
        // Must be set before the Simulator is built from the config. With --quiet it stays unset.
        o.config.exchangeLine = [](const std::string& line) {
            std::lock_guard lock(outputMutex);
            std::fwrite(line.data(), 1, line.size(), stdout);
            std::fputc('\n', stdout);
            // Flushed line by line so that output sent to a pipe or a file shows up at once.
            std::fflush(stdout);
        };
    }
    Simulator simulator(o.config);
    const std::vector<std::string> addresses =
        o.addresses.empty() ? consecutiveAddresses(o.firstAddress, o.terminals) : o.addresses;
    for (const std::string& address : addresses) {
        TerminalConfig t;
        t.address = address;
        t.password = o.password;
        t.callbackBase = o.callbackBase;
        t.faults = o.faults;
        std::string error;
        // One terminal that cannot be added ends the program before any has been started.
        if (!simulator.addTerminal(t, error)) {
            std::fprintf(stderr, "facedesk-sim: %s\n", error.c_str());
            return 1;
        }
    }
    std::string error;
    if (!simulator.start(error)) {
        std::fprintf(stderr, "facedesk-sim: %s\n", error.c_str());
        return 1;
    }
    {
        // The terminals are already running and may print exchanges. Holding the lock keeps this
        // list in one piece and puts their lines before or after it.
        std::lock_guard lock(outputMutex);
        for (const Terminal* t : simulator.terminals()) {
            std::printf("terminal %s serial %s password %s\n", t->address().c_str(),
                        t->serial().c_str(), t->password().c_str());
        }
        // One password for a batch fails on every terminal but one.
        const auto& all = simulator.terminals();
        // Compares each password with the first, so a single terminal always passes. An empty list
        // never calls the lambda, and front is not touched.
        const bool onePassword = std::all_of(all.begin(), all.end(), [&](const Terminal* t) {
            return t->password() == all.front()->password();
        });
        if (!onePassword) {
            std::printf(
                "The terminals have passwords of their own; for batch trials start with "
                "--password P to give them all the same one.\n");
        }
        std::printf("%zu terminal(s) ready (HTTP %d, FTP %d); Ctrl+C stops\n", addresses.size(),
                    o.config.httpPort, o.config.ftpPort);
        std::fflush(stdout);
    }

    int received = 0;
    // Sleeps until one of the two signals arrives, while other threads do the work. sigwait needs
    // them blocked, which was done above.
    sigwait(&signals, &received);
    // Stopped before the counts are read, so that the totals take in what happened up to the end.
    simulator.stop();
    const CallbackCounts c = simulator.callbackCounts();
    // Declared after simulator and so released before it is destroyed; a thread still waiting to
    // print cannot block the shutdown.
    std::lock_guard lock(outputMutex);
    std::printf("stopped: callbacks queued %llu sent %llu answered %llu failed %llu dropped %llu\n",
                static_cast<unsigned long long>(c.queued), static_cast<unsigned long long>(c.sent),
                static_cast<unsigned long long>(c.answered),
                static_cast<unsigned long long>(c.failed),
                static_cast<unsigned long long>(c.dropped));
    std::fflush(stdout);
    return 0;
}
