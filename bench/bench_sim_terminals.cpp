// 200 simulated terminals in one facedesk-sim process (target: within 200 MB
// resident), each used as an installer would: a connection held open, its
// serial read, a person and face created, records taken and listed, a photo
// downloaded, heartbeats and records sent every second. Printed beside the
// same program with one terminal as the baseline.
#include <atomic>
#include <cstdio>

#include "bench/sim_bench_support.h"
#include "callbacks/callback_server.h"
#include "client/ovira.h"
#include "client/reply_reader.h"
#include "common/base64.h"
#include "sim/photos.h"
#include "sim/simulator.h"

namespace {

using namespace facedesk;
using namespace facedesk::bench;

constexpr int kTerminals = 200;
// residentKb reports kB, so the limit is 200 * 1024 = 204800 kB.
constexpr long kTargetKb = 200 * 1024;
constexpr int kReceiverPort = 19976;

// Memory figures are in kB. They stay 0 when the simulator does not start, and residentKb gives -1
// when it cannot find the field, so only a positive peak is a real measurement.
struct Run {
    long rssKb = 0;
    long peakKb = 0;
    int failures = 0;
};

// Runs one simulator from start to stop. The receiver on kReceiverPort must already be listening,
// as the child posts its callbacks there.
Run measure(int terminals, const std::string& first) {
    Run run;
    const std::string log = "/tmp/facedesk-bench-sim-terminals.log";
    Child sim({FACEDESK_SIM_PROGRAM, "--terminals", std::to_string(terminals), "--first-address",
               first, "--password", "pw", "--quiet", "--record-every", "1", "--heartbeat-every",
               "1", "--callbacks", "http://127.0.0.1:" + std::to_string(kReceiverPort)},
              log);
    if (!sim.waitFor("ready", 30)) {
        std::fprintf(stderr, "the simulator did not start:\n%s\n", sim.output().c_str());
        run.failures = 1;
        return run;
    }
    // Every terminal has taken a record by then.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const auto addresses = sim::consecutiveAddresses(first, terminals);
    const std::string photo = base64Encode(sim::generatePhoto(7));
    // One client per terminal, all kept: every terminal holds a connection open.
    std::vector<std::unique_ptr<TOvira>> clients;
    for (const std::string& a : addresses) {
        auto o = std::make_unique<TOvira>();
        o->Offline_initialize(a, "pw");
        std::string key, guid, data, page;
        // The chain stops at the first step that fails, so a terminal adds one failure here
        // however many steps were left.
        const bool ok = o->Offline_getDeviceKey(key) &&
                        o->Offline_personCreate("10001", "张三", "", guid, data) &&
                        o->Offline_faceCreate("10001", "20002", photo, guid, data) &&
                        o->Offline_findRecords("-1", 20, 0, "0", "0", page);
        if (!ok) {
            // Only the first failure of a run is printed: with five failing terminals, one line
            // appears and failures is 5. The skipped client is destroyed, so its connection is not
            // part of the measured load.
            if (run.failures++ == 0) std::fprintf(stderr, "%s: %s\n", a.c_str(), o->rltMsg.c_str());
            continue;
        }
        const Json records = parseReply(page)["records"];
        if (!records.empty()) {
            const std::string path = records[0]["path"];
            const std::string file = "/tmp/facedesk-bench-photo.jpg";
            // "/a/b.jpg" gives "b.jpg". Without a slash, rfind returns npos, npos + 1 wraps to 0
            // and the whole path is the name.
            const std::string name = path.substr(path.rfind('/') + 1);
            // The count rises only when the download fails, and the client is kept either way.
            if (!o->Offline_DownloadImg(path, name, file) && run.failures++ == 0) {
                std::fprintf(stderr, "%s: %s: %s\n", a.c_str(), path.c_str(), o->rltMsg.c_str());
            }
        }
        clients.push_back(std::move(o));
    }
    // A few seconds of callbacks at full rate.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    // Read before the clients go and before stop(), which resets the pid to -1; residentKb would
    // then measure this process instead.
    run.rssKb = residentKb(sim.pid());
    run.peakKb = residentKb(sim.pid(), "VmHWM");
    clients.clear();
    sim.stop(SIGTERM);
    return run;
}

}  // namespace

int main() {
    // Must precede the child's start, which inherits the limit: 200 open connections need
    // descriptors at both ends.
    raiseDescriptorLimit();
    // Declared before the receiver, whose handler refers to it, so it is destroyed after it.
    std::atomic<long> lines{0};
    CallbackServer receiver(kReceiverPort, [&lines](std::string) { ++lines; });
    std::string error;
    if (!receiver.start(error)) {
        std::fprintf(stderr, "callback receiver: %s\n", error.c_str());
        return 1;
    }
    const Run one = measure(1, "127.0.6.2");
    const Run many = measure(kTerminals, "127.0.6.2");
    receiver.stop();

    std::printf("%-28s %12s %12s\n", "", "1 terminal", "200 terminals");
    std::printf("%-28s %12.1f %12.1f\n", "resident memory (MB)", one.rssKb / 1024.0,
                many.rssKb / 1024.0);
    std::printf("%-28s %12.1f %12.1f\n", "peak resident memory (MB)", one.peakKb / 1024.0,
                many.peakKb / 1024.0);
    // With peaks of 10000 and 109500 kB this prints 99500 / 199 = 500.0 kB and a ratio of 10.95.
    std::printf("per terminal beyond the first: %.1f kB; ratio 200/1: %.2f\n",
                double(many.peakKb - one.peakKb) / (kTerminals - 1),
                one.peakKb > 0 ? double(many.peakKb) / one.peakKb : 0);
    std::printf("callback lines received: %ld; failed operations: %d\n", lines.load(),
                one.failures + many.failures);
    // The peak decides, not the final resident size, and a failure in the baseline run fails the
    // benchmark too.
    const bool ok =
        many.peakKb > 0 && many.peakKb <= kTargetKb && one.failures + many.failures == 0;
    std::printf("target 200 MB for 200 terminals: %s\n", ok ? "OK" : "FAILED");
    return ok ? 0 : 1;
}
