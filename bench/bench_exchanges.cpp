// The exchange log under load, on loopback only:
//  1. record() on the caller's thread: the log (ring + day file writer)
//     against a recorder that does nothing, per call (Google Benchmark);
//  2. the callback server answering callbacks with recording on and off, in
//     alternating turns, and the ratio (target: recording costs <= 5 %):
//     two servers side by side, one recording into the exchange log (ring and
//     day file in a scratch folder) through its own recording point, one
//     with no recorder;
//  3. 1,000,000 callbacks (FACEDESK_BENCH_CALLBACKS overrides) recorded at
//     the rate the server reached in 2, with the "Exchanges" dock shown:
//     resident memory as they pass (it must level off), the longest stall of
//     the window's event loop (target: under 100 ms) and the count of
//     entries in the day file afterwards (must be all of them).
// Exits non-zero when a target is missed.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/dialogs.h"
#include "app/exchanges_dock.h"
#include "callbacks/callback_server.h"
#include "exchanges/day_files.h"
#include "exchanges/exchange_json.h"
#include "exchanges/exchange_log.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr const char* kHost = "127.0.0.1";
constexpr int kFirstPort = 19970;
constexpr int kLastPort = 19979;
constexpr std::string_view kTarget =
    "/attendance?deviceKey=4A2198A20979E2B6&personId=10001&time=1700000000000&type=face_0";
constexpr std::string_view kBody = R"({"result":1,"success":true})";

// A callback as the server's recording point hands it over.
facedesk::ExchangeEntry callbackEntry(std::uint64_t n) {
    facedesk::ExchangeEntry e;
    e.time = std::chrono::system_clock::now();
    e.kind = facedesk::ExchangeKind::Callback;
    e.direction = facedesk::ExchangeDirection::In;
    e.peer = "127.0.0.1:" + std::to_string(40000 + n % 20000);
    e.serial = "4A2198A20979E2B6";
    e.operation = "/attendance";
    e.method = "GET";
    e.url = std::string(kTarget);
    e.requestHeaders = {{"Host", "127.0.0.1:9901"}, {"Connection", "close"}};
    e.status = 200;
    e.responseHeaders = {{"Server", "IIS/6.0"},
                         {"Cache-Control", "no-cache"},
                         {"Pragma", "no-cache"},
                         {"Content-Type", "text/html; charset=ISO-8859-1"}};
    facedesk::setRecordedBody(e.responseBody, e.responseBodySize, kBody);
    e.durationMs = 0.2;
    e.outcome = "accepted";
    return e;
}

class NoRecorder : public facedesk::ExchangeRecorder {
public:
    void record(facedesk::ExchangeEntry entry) override { benchmark::DoNotOptimize(entry); }
};

struct ScratchFolder {
    fs::path path;
    ScratchFolder() {
        char tmpl[] = "/tmp/facedesk-bench-exchanges-XXXXXX";
        if (mkdtemp(tmpl)) path = tmpl;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
};

// ---- 1. record() per call ----

// Wall and CPU time of the calling thread per record(), by benchmark name.
std::map<std::string, std::pair<double, double>> g_nsPerCall;

void BM_RecordNothing(benchmark::State& state) {
    NoRecorder recorder;
    std::uint64_t n = 0;
    for (auto _ : state) recorder.record(callbackEntry(n++));
}
BENCHMARK(BM_RecordNothing)->Threads(1)->Threads(2);

void BM_RecordLog(benchmark::State& state) {
    static ScratchFolder folder;
    static std::unique_ptr<facedesk::ExchangeLog> log;
    if (state.thread_index() == 0) {
        facedesk::ExchangeLogOptions options;
        options.directory = folder.path / "exchanges";
        log = std::make_unique<facedesk::ExchangeLog>(options);
    }
    std::uint64_t n = 0;
    for (auto _ : state) log->record(callbackEntry(n++));
    if (state.thread_index() == 0) log.reset();  // waits for the writer, untimed
}
BENCHMARK(BM_RecordLog)->Threads(1)->Threads(2);
// The same with the writer's CPU counted too.
BENCHMARK(BM_RecordLog)->MeasureProcessCPUTime()->Threads(1);

class CollectingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.iterations > 0) {
                g_nsPerCall[run.benchmark_name()] = {run.GetAdjustedRealTime(),
                                                     run.GetAdjustedCPUTime()};
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// ---- 2. the callback server with recording on and off ----

sockaddr_in loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, kHost, &addr.sin_addr);
    return addr;
}

// One callback on a connection of its own; true for a good answer.
bool oneCallback(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const sockaddr_in addr = loopback(port);
    timeval limit{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string reply;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
        const std::string request = "GET " + std::string(kTarget) +
                                    " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
            char buf[2048];
            ssize_t n;
            while ((n = recv(fd, buf, sizeof buf, 0)) > 0)
                reply.append(buf, static_cast<size_t>(n));
        }
    }
    close(fd);
    return reply.starts_with("HTTP/1.1 200") && reply.ends_with(kBody);
}

// `clients` threads send callbacks one after another for `turn`; the number
// answered well.
std::uint64_t loadTurn(int port, int clients, Clock::duration turn, std::uint64_t& failed) {
    std::atomic<std::uint64_t> ok{0};
    std::atomic<std::uint64_t> bad{0};
    const auto end = Clock::now() + turn;
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&] {
            while (Clock::now() < end) ++(oneCallback(port) ? ok : bad);
        });
    }
    for (auto& t : threads) t.join();
    failed += bad;
    return ok;
}

struct ServerFigures {
    double offPerSecond = 0;
    double onPerSecond = 0;
    double ratio = 0;       // median over the rounds of on / off
    double noiseFloor = 0;  // the same between two servers that do not record
    // The process's CPU time per callback answered (clients, servers and the
    // log's writer together): busy neighbours change it less than throughput.
    double onCpuUs = 0;
    double offCpuUs = 0;
    double cpuRatio = 0;  // median over the rounds of on / off
    bool ok = false;
};

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A callback server on the first free port of the bench's range after `after`.
std::unique_ptr<facedesk::CallbackServer> startServer(
    int after, int& port, std::shared_ptr<facedesk::ExchangeRecorder> recorder) {
    for (int p = after + 1; p <= kLastPort; ++p) {
        // The panel's sink hands each line on; here it only keeps it alive.
        auto server = std::make_unique<facedesk::CallbackServer>(
            p, [](std::string line) { benchmark::DoNotOptimize(line); });
        server->setRecorder(recorder);
        std::string error;
        if (server->start(error)) {
            port = p;
            return server;
        }
    }
    return nullptr;
}

ServerFigures serverRecordingRatio(const fs::path& folder) {
    facedesk::ExchangeLogOptions options;
    options.directory = folder / "server";
    auto log = std::make_shared<facedesk::ExchangeLog>(options);
    // Three servers: one records, two do not (their ratio is the noise floor).
    int ports[3] = {0, 0, 0};
    std::unique_ptr<facedesk::CallbackServer> servers[3];
    int after = kFirstPort - 1;
    for (int i = 0; i < 3; ++i) {
        servers[i] = startServer(after, ports[i], i == 0 ? log : nullptr);
        if (!servers[i]) {
            std::printf("no three free ports in %d-%d for the callback servers\n", kFirstPort,
                        kLastPort);
            return {};
        }
        after = ports[i];
    }
    // Short turns, each round in another order, and the median of the
    // rounds' ratios: load from other processes comes and goes, and a turn
    // it falls on must not decide the result.
    constexpr int kRounds = 15;
    constexpr int kClients = 8;
    constexpr auto kTurn = 300ms;
    std::uint64_t totals[3] = {0, 0, 0};
    double cpuTotals[3] = {0, 0, 0};
    std::uint64_t failed = 0;
    std::vector<double> ratios, noise, cpuRatios;
    for (int r = 0; r < kRounds; ++r) {
        std::uint64_t counts[3] = {0, 0, 0};
        double cpu[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k) {
            const int i = (r + k) % 3;
            const double before = processCpuSeconds();
            counts[i] = loadTurn(ports[i], kClients, kTurn, failed);
            cpu[i] = processCpuSeconds() - before;
            totals[i] += counts[i];
            cpuTotals[i] += cpu[i];
        }
        if (counts[0] > 0 && counts[1] > 0) {
            ratios.push_back(double(counts[0]) / double(counts[1]));
            noise.push_back(double(counts[2]) / double(counts[1]));
            cpuRatios.push_back((cpu[0] / double(counts[0])) / (cpu[1] / double(counts[1])));
        }
    }
    for (auto& server : servers) server->stop();
    ServerFigures figures;
    const double seconds = std::chrono::duration<double>(kTurn * kRounds).count();
    figures.onPerSecond = static_cast<double>(totals[0]) / seconds;
    figures.offPerSecond = static_cast<double>(totals[1]) / seconds;
    figures.ratio = median(ratios);
    figures.noiseFloor = median(noise);
    figures.cpuRatio = median(cpuRatios);
    if (totals[0] > 0) figures.onCpuUs = cpuTotals[0] / double(totals[0]) * 1e6;
    if (totals[1] > 0) figures.offCpuUs = cpuTotals[1] / double(totals[1]) * 1e6;
    const bool flushed = log->flush(30s);
    const auto disk = log->diskStatus();
    std::printf("log: %llu entries recorded, %llu written to the day file, %llu not written%s\n",
                static_cast<unsigned long long>(log->lastSeq()),
                static_cast<unsigned long long>(disk.written),
                static_cast<unsigned long long>(disk.notWritten),
                flushed ? "" : "  (the writer did not catch up)");
    figures.ok = failed == 0 && flushed && disk.notWritten == 0 && disk.written == log->lastSeq();
    if (failed)
        std::printf("server: %llu callbacks failed\n", static_cast<unsigned long long>(failed));
    return figures;
}

// ---- 3. a million callbacks with the dock shown ----

double residentMiB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

class NoDialogs : public facedesk::Dialogs {
public:
    void message(QWidget*, const QString&) override {}
    void error(QWidget*, const QString&) override {}
    QString openFile(QWidget*, const QString&) override { return {}; }
};

struct MillionFigures {
    double maxStallMs = 0;
    std::uint64_t onDisk = 0;
    std::uint64_t skipped = 0;
    double seconds = 0;
    std::vector<std::pair<std::uint64_t, double>> rss;
};

MillionFigures millionCallbacks(const fs::path& folder, std::uint64_t count, double perSecond) {
    MillionFigures figures;
    facedesk::ExchangeLogOptions options;
    options.directory = folder / "million";
    auto log = std::make_shared<facedesk::ExchangeLog>(options);

    NoDialogs dialogs;
    QMainWindow window;
    window.resize(1200, 700);
    auto* dock = facedesk::installExchangesDock(window, log, dialogs, {}, [] { return QString(); });
    window.show();
    dock->show();

    // The event loop's heartbeat: any gap well beyond its interval is a stall.
    constexpr int kTickMs = 5;
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(kTickMs);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const double gap = static_cast<double>(sinceTick.nsecsElapsed()) / 1e6 - kTickMs;
        figures.maxStallMs = std::max(figures.maxStallMs, gap);
        sinceTick.restart();
    });

    std::atomic<bool> done{false};
    std::vector<std::pair<std::uint64_t, double>> rss{{0, residentMiB()}};
    const auto start = Clock::now();
    std::thread producer([&] {
        // Paced in steps of 1 ms at the server's measured rate.
        for (std::uint64_t i = 0; i < count; ++i) {
            if (perSecond > 0 && i % 64 == 0) {
                const auto due = start + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(i / perSecond));
                std::this_thread::sleep_until(due);
            }
            log->record(callbackEntry(i));
            if ((i + 1) % (count / 10 == 0 ? 1 : count / 10) == 0)
                rss.emplace_back(i + 1, residentMiB());
        }
        done = true;
    });
    QTimer finish;
    finish.setInterval(20);
    QObject::connect(&finish, &QTimer::timeout, [&] {
        if (done) QCoreApplication::exit(0);
    });
    sinceTick.restart();
    tick.start();
    finish.start();
    QCoreApplication::exec();
    producer.join();
    figures.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    figures.rss = rss;

    if (!log->flush(600s)) std::printf("million: the writer did not catch up\n");
    delete dock;
    log.reset();
    for (const auto& file : facedesk::listDayFiles(options.directory)) {
        facedesk::JsonLinesStats stats;
        std::string error;
        facedesk::readJsonLinesFile((options.directory / file.name).string(),
                                    [](facedesk::ExchangeEntry&&) { return true; }, stats, error);
        figures.onDisk += stats.entries;
        figures.skipped += stats.skipped;
    }
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int status = 0;

    std::printf("== 1. record() per call\n");
    benchmark::Initialize(&argc, argv);
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // In a tight loop the callers outrun the writer thread and wait for room
    // in its queue: the wall time shows the writer's pace, the CPU time what
    // a call costs its caller.
    for (const char* threads : {"threads:1", "threads:2"}) {
        const auto nothing = g_nsPerCall[std::string("BM_RecordNothing/") + threads];
        const auto logged = g_nsPerCall[std::string("BM_RecordLog/") + threads];
        std::printf(
            "record() %s: log %.0f ns wall / %.0f ns CPU, no-op %.0f / %.0f ns; "
            "caller's CPU per entry %+.0f ns\n",
            threads, logged.first, logged.second, nothing.first, nothing.second,
            logged.second - nothing.second);
    }
    const auto whole = g_nsPerCall["BM_RecordLog/process_time/threads:1"];
    const auto alone = g_nsPerCall["BM_RecordLog/threads:1"];
    std::printf(
        "record() threads:1: the whole process %.0f ns CPU per entry, the writer's part %.0f ns\n",
        whole.second, whole.second - alone.second);

    ScratchFolder folder;
    std::printf("== 2. callback server, recording on against off (8 clients, alternating)\n");
    const ServerFigures server = serverRecordingRatio(folder.path);
    const double ratio = server.ratio;
    std::printf("off %.0f callbacks/s, on %.0f callbacks/s\n", server.offPerSecond,
                server.onPerSecond);
    std::printf("ratio on/off %.3f (median of rounds; target >= 0.95)%s\n", ratio,
                ratio >= 0.95 ? "" : "  BELOW TARGET");
    std::printf("noise floor  %.3f (two servers that do not record, the same way)\n",
                server.noiseFloor);
    std::printf("CPU per callback: on %.1f us, off %.1f us, ratio on/off %.3f (median of rounds)\n",
                server.onCpuUs, server.offCpuUs, server.cpuRatio);
    if (!server.ok || ratio < 0.95) status = 1;

    std::uint64_t count = 1000000;
    if (const char* env = std::getenv("FACEDESK_BENCH_CALLBACKS"))
        count = std::strtoull(env, nullptr, 10);
    std::printf("== 3. %llu callbacks at %.0f/s through the log, dock shown\n",
                static_cast<unsigned long long>(count), server.onPerSecond);
    const MillionFigures million = millionCallbacks(folder.path, count, server.onPerSecond);
    std::printf("took %.1f s; resident memory (MiB) after", million.seconds);
    for (const auto& [n, mib] : million.rss) {
        std::printf(" %lluk:%.0f", static_cast<unsigned long long>(n / 1000), mib);
    }
    std::printf("\nlongest event-loop stall %.1f ms (target < 100)%s\n", million.maxStallMs,
                million.maxStallMs < 100 ? "" : "  ABOVE TARGET");
    std::printf("day files hold %llu entries (%llu unreadable lines)%s\n",
                static_cast<unsigned long long>(million.onDisk),
                static_cast<unsigned long long>(million.skipped),
                million.onDisk == count ? "" : "  MISSING ENTRIES");
    if (million.maxStallMs >= 100 || million.onDisk != count) status = 1;
    return status;
}
