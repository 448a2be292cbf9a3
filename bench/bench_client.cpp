// The device client on loopback only:
//  1. a terminal (127.0.0.7:8090) answering with a 200 MB chunked body: peak
//     memory growth and time until the client gives up (target: under 64 MB);
//  2. 4,000 Offline_getDeviceKey requests to a local keep-alive HTTP server
//     (nginx with one worker on 127.0.0.8:8090, so every connection is served
//     alike; a simulated terminal when nginx is missing) through TOvira, and the same
//     requests through a bare reused libcurl easy handle (same bytes on the
//     wire: the same Accept and User-Agent headers, so the server does the
//     same work); target: TOvira within 1.10x of bare libcurl;
//  3. the same requests through TOvira recording into the exchange log (ring
//     and day file, written into a scratch folder) against a client with no
//     recorder; target: at most 5% dearer.
//
// The sides of a comparison run interleaved one request at a time, in ABBA
// order, so that load from other processes hits both alike; the ratio printed
// is of the median request times (the totals are printed too), beside the
// same comparison between two identical clients.
#include <curl/curl.h>
#include <sys/resource.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/nginx_peer.h"
#include "client/ovira.h"
#include "exchanges/exchange_log.h"
#include "sim/simulator.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRequests = 4000;  // per side of a comparison
constexpr const char* kAddress = "127.0.0.8";
constexpr const char* kFloodAddress = "127.0.0.7";
constexpr const char* kReply = R"({"success":true,"msg":"ok","data":"4A2198A20979E2B6"})";

size_t collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// The exchange log as the window makes it, writing into a folder of its own.
struct RecordingLog {
    std::filesystem::path dir;
    std::shared_ptr<facedesk::ExchangeLog> log;
    RecordingLog() {
        char tmpl[] = "/tmp/facedesk-bench-client-log-XXXXXX";
        if (mkdtemp(tmpl) != nullptr) dir = tmpl;
        facedesk::ExchangeLogOptions options;
        options.directory = dir / "exchanges";
        log = std::make_shared<facedesk::ExchangeLog>(options);
    }
    ~RecordingLog() {
        log.reset();  // the writer finishes first
        std::error_code ignored;
        if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
    }
};

struct Sides {
    facedesk::TOvira ovira;
    facedesk::TOvira twin;  // a second plain client: the noise floor
    RecordingLog recorder;
    facedesk::TOvira recording{[this] {
        facedesk::Settings settings;
        settings.recorder = recorder.log;
        return settings;
    }()};
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::string body;
    bool failed = false;

    double clientBlock(facedesk::TOvira& client, int n) {
        std::string key;
        const auto start = Clock::now();
        for (int i = 0; i < n; ++i) {
            if (!client.Offline_getDeviceKey(key)) {
                std::fprintf(stderr, "TOvira request failed: %s\n", client.rltMsg.c_str());
                failed = true;
            }
        }
        return std::chrono::duration<double>(Clock::now() - start).count();
    }
    double oviraBlock(int n) { return clientBlock(ovira, n); }
    double twinBlock(int n) { return clientBlock(twin, n); }
    double recordingBlock(int n) { return clientBlock(recording, n); }
    double bareBlock(int n) {
        const auto start = Clock::now();
        for (int i = 0; i < n; ++i) {
            body.clear();
            if (curl_easy_perform(easy) != CURLE_OK || body.empty()) {
                std::fprintf(stderr, "bare libcurl request failed\n");
                failed = true;
            }
        }
        return std::chrono::duration<double>(Clock::now() - start).count();
    }
};

struct Comparison {
    double aTotal = 0, bTotal = 0, medianRatio = 0;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A against B, one request at a time in ABBA order so that load from other
// processes hits both alike; the ratio is of the median request times, which
// a stray descheduling does not move.
Comparison compare(const std::function<double(int)>& a, const std::function<double(int)>& b) {
    Comparison c;
    std::vector<double> as, bs;
    for (int i = 0; i < 2 * kRequests; i += 2) {
        const bool aFirst = (i / 2) % 2 == 0;
        for (int k = 0; k < 2; ++k) {
            if ((k == 0) == aFirst) {
                as.push_back(a(1));
            } else {
                bs.push_back(b(1));
            }
        }
    }
    for (const double t : as) c.aTotal += t;
    for (const double t : bs) c.bTotal += t;
    c.medianRatio = median(as) / median(bs);
    return c;
}

long peakRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Section 1: measured first, while the process's peak is still low.
bool floodedClient() {
    // A chunked reply, so its length is never announced up front.
    facedesk::sim::SimulatorConfig config = facedesk::sim::SimulatedTerminal::quietConfig();
    config.ftpPort = 0;
    facedesk::sim::TerminalConfig flood;
    flood.address = kFloodAddress;
    flood.faults = {{facedesk::sim::FaultKind::Huge, 200ll * 1024 * 1024},
                    {facedesk::sim::FaultKind::Chunked}};
    facedesk::sim::SimulatedTerminal peer(config);
    std::string error;
    if (!peer.start(flood, error)) {
        std::fprintf(stderr, "cannot listen on %s:8090: %s\n", kFloodAddress, error.c_str());
        return false;
    }
    facedesk::TOvira ovira;
    ovira.Offline_initialize(kFloodAddress, "12345678");
    int hookCalls = 0;
    ovira.setWaitHook([&] { return ++hookCalls > 0; });
    const long before = peakRssKb();
    const auto start = Clock::now();
    std::string key;
    const bool ok = ovira.Offline_getDeviceKey(key);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double growthMb = static_cast<double>(peakRssKb() - before) / 1024.0;
    std::printf("200 MB reply          : %s after %.3f s, %.1f MB sent by the peer\n",
                ok ? "accepted (wrong)" : ovira.rltMsg.c_str(), seconds,
                static_cast<double>(peer->httpBodyBytesSent()) / (1024.0 * 1024.0));
    std::printf("peak memory growth    : %.1f MB  (target < 64 MB; the reply is 200 MB)\n",
                growthMb);
    return !ok;
}

}  // namespace

int main() {
    const bool floodOk = floodedClient();

    facedesk::bench::NginxPeer nginx;
    facedesk::sim::SimulatedTerminal terminal;
    const bool haveNginx =
        nginx.start(kAddress, 8090, {"= /getDeviceKey", "application/json;charset=UTF-8", kReply});
    if (!haveNginx) {
        if (!terminal.start(kAddress, "12345678")) {
            std::fprintf(stderr, "cannot listen on %s:8090\n", kAddress);
            return 1;
        }
        terminal->setReply("/getDeviceKey", facedesk::sim::CannedReply::json(kReply));
    }
    std::printf("server                : %s\n",
                haveNginx ? "nginx, one worker" : "a simulated terminal (nginx missing)");

    Sides s;
    s.ovira.Offline_initialize(kAddress, "12345678");
    s.recording.Offline_initialize(kAddress, "12345678");
    s.twin.Offline_initialize(kAddress, "12345678");
    curl_global_init(CURL_GLOBAL_DEFAULT);
    s.easy = curl_easy_init();
    const std::string url = std::string("http://") + kAddress + ":8090/getDeviceKey?pass=12345678";
    s.headers = curl_slist_append(
        s.headers, "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
    curl_easy_setopt(s.easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(s.easy, CURLOPT_HTTPHEADER, s.headers);
    curl_easy_setopt(s.easy, CURLOPT_USERAGENT, "Mozilla/3.0 (compatible; Indy Library)");
    curl_easy_setopt(s.easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(s.easy, CURLOPT_PROXY, "");
    curl_easy_setopt(s.easy, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(s.easy, CURLOPT_WRITEDATA, &s.body);

    s.oviraBlock(200);  // warm-up: connections open, caches hot
    s.recordingBlock(200);
    s.twinBlock(200);
    s.bareBlock(200);

    const Comparison bare =
        compare([&](int n) { return s.oviraBlock(n); }, [&](int n) { return s.bareBlock(n); });
    const Comparison recording =
        compare([&](int n) { return s.recordingBlock(n); }, [&](int n) { return s.oviraBlock(n); });
    const Comparison twins =
        compare([&](int n) { return s.twinBlock(n); }, [&](int n) { return s.oviraBlock(n); });
    if (s.failed) return 1;
    std::printf("requests per side     : %d (interleaved one by one, ABBA)\n", kRequests);
    std::printf("TOvira getDeviceKey   : %.3f s  (%.1f us/request)\n", bare.aTotal,
                bare.aTotal / kRequests * 1e6);
    std::printf("bare libcurl (reused) : %.3f s  (%.1f us/request)\n", bare.bTotal,
                bare.bTotal / kRequests * 1e6);
    std::printf("ratio of totals       : %.3f\n", bare.aTotal / bare.bTotal);
    std::printf("ratio TOvira / bare   : %.3f  (of median request times; target <= 1.10)\n",
                bare.medianRatio);
    const bool flushed = s.recorder.log->flush(std::chrono::seconds(30));
    const auto disk = s.recorder.log->diskStatus();
    std::printf("recording on          : %.3f s  (%.1f us/request, %llu entries, %llu on disk)\n",
                recording.aTotal, recording.aTotal / kRequests * 1e6,
                static_cast<unsigned long long>(s.recorder.log->lastSeq()),
                static_cast<unsigned long long>(disk.written));
    if (!flushed || disk.notWritten > 0) {
        std::printf("exchange log          : %llu entries not written%s\n",
                    static_cast<unsigned long long>(disk.notWritten),
                    flushed ? "" : ", the writer did not catch up");
    }
    std::printf("recording off         : %.3f s  (%.1f us/request)\n", recording.bTotal,
                recording.bTotal / kRequests * 1e6);
    std::printf("ratio on / off        : %.3f  (of median request times; target <= 1.05)\n",
                recording.medianRatio);
    std::printf("noise floor           : %.3f  (two plain clients, the same way)\n",
                twins.medianRatio);
    curl_easy_cleanup(s.easy);
    curl_slist_free_all(s.headers);
    return floodOk ? 0 : 1;
}
