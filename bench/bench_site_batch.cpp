// "Set clock" over 200 simulated terminals (one simulator, terminals on
// 127.0.1.1 - 127.0.1.200, each taking kServiceMs to answer setTime) with the
// batch dialog of a real window on the offscreen platform, concurrency 8. Prints the batch's time
// against (200 / 8) x one request's time (target: within 1.5x), and the longest stall of the
// window's event loop while the batch runs (target: under 100 ms).
//
// One request's time is measured the way a batch job makes it: a fresh client
// per terminal, so a new connection each time. Three batches run; the median
// is printed.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/batch_dialog.h"
#include "app/dialogs.h"
#include "app/main_window.h"
#include "client/ovira.h"
#include "sim/simulator.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kTerminals = 200;
constexpr int kConcurrency = 8;
constexpr int kServiceMs = 40;
constexpr int kBatches = 3;
constexpr int kBaselineRequests = 24;

class SilentDialogs : public facedesk::Dialogs {
public:
    void message(QWidget*, const QString&) override {}
    void error(QWidget*, const QString& text) override {
        std::fprintf(stderr, "error: %s\n", text.toStdString().c_str());
    }
    QString openFile(QWidget*, const QString&) override { return {}; }
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_DATA_HOME", "/nonexistent/facedesk-bench");  // no site.json of the user's
    QApplication app(argc, argv);

    const auto ips = facedesk::sim::consecutiveAddresses("127.0.1.1", kTerminals);
    facedesk::sim::Simulator terminals(facedesk::sim::SimulatedTerminal::quietConfig());
    std::string error;
    for (const auto& ip : ips) {
        facedesk::sim::TerminalConfig t;
        t.address = ip;
        t.password = "12345678";
        if (!terminals.addTerminal(t, error)) break;
    }
    if (!error.empty() || !terminals.start(error)) {
        std::fprintf(stderr, "cannot start the simulated terminals: %s\n", error.c_str());
        return 1;
    }
    // A terminal takes a while to set its clock; without it the batch would
    // measure only this machine's two cores.
    for (facedesk::sim::Terminal* t : terminals.terminals()) {
        t->setReply("/setTime", facedesk::sim::CannedReply::stall(
                                    kServiceMs, R"({"success":true,"result":1,"data":null})"));
    }

    // One request's time: a fresh client each, as a batch job uses.
    std::vector<double> single;
    for (int i = 0; i < kBaselineRequests; ++i) {
        facedesk::TOvira client;
        client.Offline_initialize(ips[std::size_t(i)], "12345678");
        std::string reply;
        const auto start = Clock::now();
        if (!client.Offline_SetTime(reply)) {
            std::fprintf(stderr, "request failed: %s\n", client.rltMsg.c_str());
            return 1;
        }
        single.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    const double one = median(single);

    SilentDialogs dialogs;
    facedesk::Settings settings;
    settings.batchConcurrency = kConcurrency;
    TfrmFaceOpenDemo window(dialogs, settings);
    window.show();
    BatchDialog dialog(&window, dialogs, settings);
    std::vector<facedesk::BatchTarget> targets;
    for (const auto& ip : ips) targets.push_back({ip, ip, "12345678"});
    dialog.setTargets(targets);
    dialog.findChild<QComboBox*>(QStringLiteral("cbbBatchOperation"))
        ->setCurrentIndex(BatchDialog::SetClock);
    dialog.show();

    std::vector<double> batches;
    std::vector<double> stalls;
    for (int b = 0; b < kBatches; ++b) {
        // A 10 ms tick: the longest gap between two ticks is the window's longest stall.
        QElapsedTimer sinceTick;
        double longest = 0;
        QTimer tick;
        tick.setInterval(10);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            longest = std::max(longest, sinceTick.nsecsElapsed() / 1e6);
            sinceTick.restart();
        });
        int failed = -1;
        QObject::connect(&dialog, &BatchDialog::batchFinished, &app,
                         [&](int, int f, int) { failed = f; });

        const auto start = Clock::now();
        sinceTick.start();
        tick.start();
        dialog.findChild<QPushButton*>(QStringLiteral("btnBatchRun"))->click();
        while (failed < 0 && Clock::now() - start < std::chrono::seconds(60))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        tick.stop();
        batches.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        stalls.push_back(longest);
        QObject::disconnect(&dialog, &BatchDialog::batchFinished, &app, nullptr);
        if (failed != 0) {
            std::fprintf(stderr, "%d terminals failed\n", failed);
            return 1;
        }
    }

    const double ideal = double(kTerminals) / kConcurrency * one;
    const double batch = median(batches);
    std::printf("terminals, concurrency  : %d, %d (each answers after %d ms)\n", kTerminals,
                kConcurrency, kServiceMs);
    std::printf("one request (fresh)     : %.1f ms (median of %d)\n", one, kBaselineRequests);
    std::printf("batch \"set clock\"       : %.1f ms (median of %d runs)\n", batch, kBatches);
    std::printf("ideal (200 / 8) x one   : %.1f ms\n", ideal);
    std::printf("ratio batch / ideal     : %.2f (target <= 1.5)\n", batch / ideal);
    const double stall = *std::max_element(stalls.begin(), stalls.end());
    std::printf("longest window stall    : %.1f ms (worst of %d runs; target < 100 ms)\n", stall,
                kBatches);
    terminals.stop();
    return batch / ideal <= 1.5 && stall < 100 ? 0 : 2;
}
