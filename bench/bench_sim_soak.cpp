// Soak: 200 simulated terminals (one facedesk-sim process) each sending a
// heartbeat and a recognition record every second to the console's callback
// server (in this process), for 5 minutes by default; `--minutes N` (or
// FACEDESK_SOAK_MINUTES) sets another length, 60 for an hour. Every callback
// must be accounted for (sent = answered = panel lines) and the resident
// memory of both sides must stay flat after the first minute.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>

#include "bench/sim_bench_support.h"
#include "callbacks/callback_server.h"

namespace {

using namespace facedesk;
using namespace facedesk::bench;
using Clock = std::chrono::steady_clock;

constexpr int kTerminals = 200;
constexpr int kReceiverPort = 19977;
constexpr auto kSample = std::chrono::seconds(10);
// Flat: after the first minute, resident memory moves by at most this much.
constexpr long kFlatKb = 8 * 1024;

int minutes(int argc, char** argv) {
    int m = 5;
    if (const char* env = std::getenv("FACEDESK_SOAK_MINUTES")) m = std::atoi(env);
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--minutes=", 10) == 0) m = std::atoi(argv[i] + 10);
        if (std::strcmp(argv[i], "--minutes") == 0 && i + 1 < argc) m = std::atoi(argv[i + 1]);
    }
    return m > 0 ? m : 5;
}

struct Span {
    long low = -1;
    long high = -1;
    void add(long kb) {
        low = low < 0 ? kb : std::min(low, kb);
        high = std::max(high, kb);
    }
};

}  // namespace

int main(int argc, char** argv) {
    raiseDescriptorLimit();
    const int length = minutes(argc, argv);
    std::atomic<long> lines{0};
    CallbackServer receiver(kReceiverPort, [&lines](std::string) { ++lines; });
    std::string error;
    if (!receiver.start(error)) {
        std::fprintf(stderr, "callback receiver: %s\n", error.c_str());
        return 1;
    }
    Child sim(
        {FACEDESK_SIM_PROGRAM, "--terminals", std::to_string(kTerminals), "--first-address",
         "127.0.7.2", "--quiet", "--record-every", "1", "--heartbeat-every", "1",
         // Reached within the first minute: from then on stored records
         // come and go, so any growth left would be a leak.
         "--max-records", "50", "--callbacks", "http://127.0.0.1:" + std::to_string(kReceiverPort)},
        "/tmp/facedesk-bench-sim-soak.log");
    if (!sim.waitFor("ready", 30)) {
        std::fprintf(stderr, "the simulator did not start:\n%s\n", sim.output().c_str());
        return 1;
    }
    std::printf("soak: %d terminals, a heartbeat and a record each per second, %d minute(s)\n",
                kTerminals, length);
    std::printf("%8s %14s %14s %12s\n", "seconds", "simulator MB", "receiver MB", "lines/s");
    const auto start = Clock::now();
    const auto end = start + std::chrono::minutes(length);
    Span simAfter, ownAfter;
    long lastLines = 0;
    auto next = start + kSample;
    while (Clock::now() < end) {
        std::this_thread::sleep_until(std::min(next, end));
        next += kSample;
        const long s = residentKb(sim.pid());
        const long o = residentKb(0);
        const long n = lines.load();
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        std::printf("%8.0f %14.1f %14.1f %12.0f\n", elapsed, s / 1024.0, o / 1024.0,
                    double(n - lastLines) / std::chrono::duration<double>(kSample).count());
        std::fflush(stdout);
        lastLines = n;
        if (elapsed >= 60) {
            simAfter.add(s);
            ownAfter.add(o);
        }
    }
    const int status = sim.stop(SIGTERM);
    // Callbacks in flight at the stop are let finish before the counts are printed.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    receiver.stop();

    const std::string out = sim.output();
    std::smatch m;
    unsigned long long queued = 0, sent = 0, answered = 0, failed = 0, dropped = 0;
    if (std::regex_search(out, m,
                          std::regex("queued ([0-9]+) sent ([0-9]+) answered ([0-9]+) failed "
                                     "([0-9]+) dropped ([0-9]+)"))) {
        queued = std::stoull(m[1]);
        sent = std::stoull(m[2]);
        answered = std::stoull(m[3]);
        failed = std::stoull(m[4]);
        dropped = std::stoull(m[5]);
    }
    std::printf(
        "callbacks: queued %llu, sent %llu, answered %llu, failed %llu, dropped %llu; "
        "lines %ld\n",
        queued, sent, answered, failed, dropped, lines.load());
    const bool accounted = status == 0 && sent > 0 && sent == answered &&
                           answered == static_cast<unsigned long long>(lines.load()) &&
                           failed + dropped == 0;
    const bool flat =
        simAfter.high - simAfter.low <= kFlatKb && ownAfter.high - ownAfter.low <= kFlatKb;
    if (simAfter.low >= 0) {
        std::printf("after the first minute: simulator %.1f-%.1f MB, receiver %.1f-%.1f MB\n",
                    simAfter.low / 1024.0, simAfter.high / 1024.0, ownAfter.low / 1024.0,
                    ownAfter.high / 1024.0);
    }
    std::printf("every callback accounted for: %s; memory flat: %s\n", accounted ? "yes" : "NO",
                flat ? "yes" : "NO");
    return accounted && flat ? 0 : 1;
}
