// Startup of the console against an empty QMainWindow: from the construction
// of the application object to the first paint of the shown window, on the
// offscreen platform. Every run is a fresh process (the figure includes Qt's
// own start-up, which the baseline pays too); the two alternate, round after
// round, so both see the same machine. Prints each one's median and spread
// and the console's median as a multiple of the baseline's.
// Target: at most 1.2 times the empty window.
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QMainWindow>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/dialogs.h"
#include "app/main_window.h"

namespace {

constexpr int kDefaultRounds = 9;
constexpr double kTargetRatio = 1.2;

// Ends the event loop at the window's first paint.
class FirstPaint : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) QCoreApplication::exit(0);
        return false;
    }
};

// One start in this process: "console" or "empty"; prints milliseconds.
int measureOnce(int argc, char** argv, bool console) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QElapsedTimer clock;
    clock.start();
    QApplication app(argc, argv);
    facedesk::QtDialogs dialogs;
    std::unique_ptr<QMainWindow> window;
    if (console) {
        window = std::make_unique<TfrmFaceOpenDemo>(dialogs);
    } else {
        window = std::make_unique<QMainWindow>();
        window->resize(1360, 720);
    }
    FirstPaint firstPaint;
    window->installEventFilter(&firstPaint);
    window->show();
    QTimer::singleShot(5000, &app, [] { QCoreApplication::exit(1); });
    if (app.exec() != 0) return 1;
    std::printf("%.2f\n", clock.nsecsElapsed() / 1e6);
    return 0;
}

bool runChild(const std::string& self, const char* which, double& ms) {
    const std::string command = "'" + self + "' --once " + which + " 2>/dev/null";
    FILE* child = ::popen(command.c_str(), "r");
    if (!child) return false;
    const bool read = std::fscanf(child, "%lf", &ms) == 1;
    return ::pclose(child) == 0 && read;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::strcmp(argv[1], "--once") == 0) {
        return measureOnce(argc, argv, std::strcmp(argv[2], "console") == 0);
    }
    // Rounds from the command line or FACEDESK_BENCH_ROUNDS; at least five.
    int rounds = kDefaultRounds;
    if (argc > 1) rounds = std::atoi(argv[1]);
    if (const char* env = std::getenv("FACEDESK_BENCH_ROUNDS")) rounds = std::atoi(env);
    rounds = std::max(rounds, 5);

    std::vector<double> console;
    std::vector<double> empty;
    std::vector<double> ratios;
    for (int i = 0; i < rounds; ++i) {
        // Alternating which goes first, so neither always meets a warm cache.
        double a = 0;
        double b = 0;
        const bool consoleFirst = i % 2 == 0;
        const bool ok = consoleFirst
                            ? runChild(argv[0], "console", a) && runChild(argv[0], "empty", b)
                            : runChild(argv[0], "empty", b) && runChild(argv[0], "console", a);
        if (!ok) {
            std::fprintf(stderr, "round %d failed\n", i + 1);
            return 1;
        }
        console.push_back(a);
        empty.push_back(b);
        ratios.push_back(a / b);
    }
    const auto spread = [](const std::vector<double>& v) {
        return *std::max_element(v.begin(), v.end()) - *std::min_element(v.begin(), v.end());
    };
    const double ratio = median(console) / median(empty);
    std::printf("startup to first paint (offscreen), %d alternating rounds:\n", rounds);
    std::printf("  console       median %6.1f ms  spread %5.1f ms (min %.1f, max %.1f)\n",
                median(console), spread(console), *std::min_element(console.begin(), console.end()),
                *std::max_element(console.begin(), console.end()));
    std::printf("  empty window  median %6.1f ms  spread %5.1f ms (min %.1f, max %.1f)\n",
                median(empty), spread(empty), *std::min_element(empty.begin(), empty.end()),
                *std::max_element(empty.begin(), empty.end()));
    std::printf(
        "  console / empty window: %.2fx (median of rounds %.2fx, spread %.2f); "
        "target <= %.1fx: %s\n",
        ratio, median(ratios), spread(ratios), kTargetRatio,
        ratio <= kTargetRatio ? "met" : "not met");
    return 0;
}
