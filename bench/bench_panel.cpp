// The information panel under a flood of callback lines: 1,000,000 lines
// pushed through the window's sink from another thread as fast as it takes
// them, while a 5 ms timer on the window's thread measures how late it fires
// (a stall of the window). The first 100,000 lines fill the panel and are the
// baseline; the other 900,000 run against a full panel, whose oldest lines
// leave. Prints resident memory and the longest stall of both phases, and
// their ratios. Flags a stall of 100 ms or more (a timing, so it does not fail
// the run on a shared machine); exits non-zero when memory keeps growing once
// the panel is full or the panel does not hold exactly its cap.
#include <unistd.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "app/dialogs.h"
#include "app/main_window.h"

namespace {

constexpr int kLines = 1000000;
constexpr int kBaselineLines = 100000;

class QuietDialogs : public facedesk::Dialogs {
public:
    void message(QWidget*, const QString&) override {}
    void error(QWidget*, const QString&) override {}
    QString openFile(QWidget*, const QString&) override { return {}; }
};

long residentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

struct Phase {
    double maxStallMs = 0;
    long residentEnd = 0;
    double seconds = 0;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QuietDialogs dialogs;
    TfrmFaceOpenDemo window(dialogs);
    window.show();
    QCoreApplication::processEvents();
    auto* panel = window.findChild<QPlainTextEdit*>(QStringLiteral("mmoOffline"));
    const facedesk::LineSink sink = window.panelSink();

    std::atomic<int> fed{0};
    // The feeder waits for the go of each phase, so the window's thread
    // measures exactly one phase at a time.
    std::atomic<int> allowed{0};
    std::thread feeder([&] {
        for (int i = 0; i < kLines; ++i) {
            while (allowed.load() <= i) std::this_thread::yield();
            sink("识别记录：4A2198A20979E2B6 46DA694ED3A9DBB03C238BD25C561D58 2026-12-14 16:05:" +
                 std::to_string(i % 60) + " face_0 #" + std::to_string(i));
            fed.store(i + 1);
        }
    });

    const long residentStart = residentKiB();
    const auto runPhase = [&](int upTo) {
        Phase phase;
        QElapsedTimer clock;
        clock.start();
        QElapsedTimer sinceTick;
        sinceTick.start();
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            phase.maxStallMs = std::max(phase.maxStallMs, sinceTick.nsecsElapsed() / 1e6 - 5.0);
            sinceTick.restart();
        });
        tick.start(5);
        allowed.store(upTo);
        // Runs until every line of the phase is fed and the newest one is
        // on the panel.
        const QString last = QStringLiteral("#%1").arg(upTo - 1);
        while (clock.elapsed() < 120000 &&
               !(fed.load() >= upTo && panel->document()->lastBlock().text().endsWith(last))) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        tick.stop();
        phase.seconds = clock.elapsed() / 1000.0;
        phase.residentEnd = residentKiB();
        return phase;
    };

    const Phase baseline = runPhase(kBaselineLines);
    const Phase flood = runPhase(kLines);
    feeder.join();
    const int shown = panel->document()->blockCount();

    std::printf("%-28s %14s %14s %10s\n", "", "first 100,000", "next 900,000", "ratio");
    std::printf("%-28s %14.1f %14.1f %10.2f\n", "longest window stall (ms)", baseline.maxStallMs,
                flood.maxStallMs,
                baseline.maxStallMs > 0 ? flood.maxStallMs / baseline.maxStallMs : 0);
    std::printf("%-28s %14ld %14ld %10.2f\n", "resident at end (KiB)", baseline.residentEnd,
                flood.residentEnd,
                baseline.residentEnd > 0 ? static_cast<double>(flood.residentEnd) /
                                               static_cast<double>(baseline.residentEnd)
                                         : 0);
    std::printf("%-28s %14.2f %14.2f\n", "phase time (s)", baseline.seconds, flood.seconds);
    std::printf("resident before the flood: %ld KiB; lines in the panel: %d (cap %d)\n",
                residentStart, shown, window.settings().panelLineCap);

    int status = 0;
    if (std::max(baseline.maxStallMs, flood.maxStallMs) >= 100) {
        std::printf("window stall of 100 ms or more: ABOVE TARGET\n");
    }
    // Levels off: the full panel may hold a little more than it did when it
    // just filled, but not grow with the lines that pass through.
    if (flood.residentEnd > baseline.residentEnd + 64 * 1024) {
        std::printf("memory keeps growing with the lines: FAILED\n");
        status = 1;
    }
    if (shown != window.settings().panelLineCap) {
        std::printf("panel does not hold exactly its cap: FAILED\n");
        status = 1;
    }
    return status;
}
