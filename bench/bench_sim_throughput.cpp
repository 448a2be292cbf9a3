// LAN requests per second that one simulated terminal serves on loopback
// (target: 5,000 or more), measured with wrk over keep-alive connections,
// beside nginx answering the same reply from one worker, and their ratio.
// The two servers take turns, so other load on the machine weighs on both.
// Exits non-zero below the target or when requests fail.
#include <cstdio>
#include <cstdlib>
#include <regex>

#include "bench/nginx_peer.h"
#include "bench/sim_bench_support.h"

namespace {

using namespace facedesk::bench;

constexpr const char* kSim = "127.0.5.2";
constexpr const char* kNginx = "127.0.5.3";
constexpr int kTurns = 3;
constexpr double kTarget = 5000;
const std::string kReply = R"({"success":true,"result":1,"msg":"ok","data":"4A2198A20979E2B6"})";

struct WrkResult {
    double perSecond = 0;
    long errors = 0;
};

// wrk with 2 threads and 16 connections for `seconds`.
WrkResult wrk(const std::string& url, int seconds) {
    const std::string command =
        "wrk -t2 -c16 -d" + std::to_string(seconds) + "s '" + url + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    std::string out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, pipe) != nullptr) out += buf;
    pclose(pipe);
    WrkResult r;
    std::smatch m;
    if (std::regex_search(out, m, std::regex("Requests/sec:\\s+([0-9.]+)"))) {
        r.perSecond = std::stod(m[1]);
    }
    if (std::regex_search(out, m, std::regex("Non-2xx or 3xx responses: ([0-9]+)"))) {
        r.errors += std::stol(m[1]);
    }
    if (std::regex_search(out, m,
                          std::regex("Socket errors: connect ([0-9]+), read ([0-9]+), write "
                                     "([0-9]+), timeout ([0-9]+)"))) {
        r.errors += std::stol(m[1]) + std::stol(m[2]) + std::stol(m[3]) + std::stol(m[4]);
    }
    return r;
}

}  // namespace

int main() {
    if (std::system("command -v wrk >/dev/null") != 0) {
        std::printf("wrk not installed (scripts/deps bench): skipped\n");
        return 0;
    }
    const std::string log = "/tmp/facedesk-bench-sim-throughput.log";
    Child sim({FACEDESK_SIM_PROGRAM, "--address", kSim, "--password", "pw", "--quiet",
               "--record-every", "1", "--heartbeat-every", "0"},
              log);
    if (!sim.waitFor("ready", 10)) {
        std::fprintf(stderr, "the simulator did not start:\n%s\n", sim.output().c_str());
        return 1;
    }
    facedesk::bench::NginxPeer nginx;
    const bool haveNginx =
        nginx.start(kNginx, 8090, {"/", "application/json;charset=UTF-8", kReply});
    if (!haveNginx) std::printf("nginx not available: shown without comparison\n");
    // Records pile up meanwhile, so the record page has twenty to list.
    std::this_thread::sleep_for(std::chrono::seconds(2));

    const std::string key = std::string("http://") + kSim + ":8090/getDeviceKey?pass=pw";
    const std::string page = std::string("http://") + kSim +
                             ":8090/findRecords?pass=pw&personId=-1&length=20&index=0&startTime=0&"
                             "endTime=0";
    const std::string base = std::string("http://") + kNginx + ":8090/getDeviceKey";
    double ours = 0, theirs = 0, pages = 0;
    long errors = 0;
    for (int turn = 0; turn < kTurns; ++turn) {
        const WrkResult a = wrk(key, 2);
        ours += a.perSecond / kTurns;
        errors += a.errors;
        if (haveNginx) theirs += wrk(base, 2).perSecond / kTurns;
    }
    const WrkResult p = wrk(page, 2);
    pages = p.perSecond;
    errors += p.errors;
    const long rss = residentKb(sim.pid());
    sim.stop(SIGTERM);

    std::printf("%-34s %12s %12s %8s\n", "keep-alive, 16 connections", "simulator", "nginx",
                "ratio");
    std::printf("%-34s %12.0f %12.0f %8.2f\n", "getDeviceKey req/s", ours, theirs,
                theirs > 0 ? ours / theirs : 0);
    std::printf("%-34s %12.0f\n", "findRecords (20 per page) req/s", pages);
    std::printf("simulator resident memory: %.1f MB; failed requests: %ld\n", rss / 1024.0, errors);
    const bool ok = ours >= kTarget && errors == 0;
    std::printf("target %.0f req/s: %s\n", kTarget, ok ? "OK" : "BELOW TARGET OR ERRORS");
    return ok ? 0 : 1;
}
