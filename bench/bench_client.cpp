// 2,000 Offline_getDeviceKey requests to a local keep-alive HTTP server (the
// fake terminal on 127.0.0.8:8090) through TOvira, and the same requests
// through a bare reused libcurl easy handle (same bytes on the wire: the same
// Accept and User-Agent headers, so the server does the same work). Prints
// both and their ratio; target: TOvira within 1.15x of bare libcurl.
//
// The two sides run interleaved in blocks of 50 requests, in ABBA order, so
// that load from other processes hits both alike; the ratio printed is the
// median of the per-block-pair ratios (the totals are printed too).
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "client/ovira.h"
#include "tests/support/fake_terminal.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRequests = 2000;
constexpr int kBlock = 50;
constexpr const char* kAddress = "127.0.0.8";
constexpr const char* kReply = R"({"success":true,"msg":"ok","data":"4A2198A20979E2B6"})";

size_t collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

struct Sides {
    facedesk::TOvira ovira;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::string body;
    bool failed = false;

    double oviraBlock(int n) {
        std::string key;
        const auto start = Clock::now();
        for (int i = 0; i < n; ++i) {
            if (!ovira.Offline_getDeviceKey(key)) {
                std::fprintf(stderr, "TOvira request failed: %s\n", ovira.rltMsg.c_str());
                failed = true;
            }
        }
        return std::chrono::duration<double>(Clock::now() - start).count();
    }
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

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    facedesk::test::FakeTerminal terminal;
    if (!terminal.start(kAddress, 8090)) {
        std::fprintf(stderr, "cannot listen on %s:8090\n", kAddress);
        return 1;
    }
    terminal.setReply("/getDeviceKey", facedesk::test::CannedReply::json(kReply));

    Sides s;
    s.ovira.Offline_initialize(kAddress, "12345678");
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
    s.bareBlock(200);

    double oviraTotal = 0, bareTotal = 0;
    std::vector<double> ratios;
    for (int done = 0; done < kRequests; done += 2 * kBlock) {
        // A B B A: each side runs first half of the time.
        const double o1 = s.oviraBlock(kBlock);
        const double b1 = s.bareBlock(kBlock);
        const double b2 = s.bareBlock(kBlock);
        const double o2 = s.oviraBlock(kBlock);
        oviraTotal += o1 + o2;
        bareTotal += b1 + b2;
        ratios.push_back(o1 / b1);
        ratios.push_back(o2 / b2);
    }
    if (s.failed) return 1;
    std::printf("requests per side     : %d (interleaved in blocks of %d)\n", kRequests, kBlock);
    std::printf("TOvira getDeviceKey   : %.3f s  (%.1f us/request)\n", oviraTotal,
                oviraTotal / kRequests * 1e6);
    std::printf("bare libcurl (reused) : %.3f s  (%.1f us/request)\n", bareTotal,
                bareTotal / kRequests * 1e6);
    std::printf("ratio of totals       : %.3f\n", oviraTotal / bareTotal);
    std::printf("ratio TOvira / bare   : %.3f  (median of block pairs; target <= 1.15)\n",
                median(ratios));
    std::printf("connections accepted  : %d (keep-alive: one per client)\n",
                terminal.acceptedConnections());

    curl_easy_cleanup(s.easy);
    curl_slist_free_all(s.headers);
    terminal.stop();
    return 0;
}
