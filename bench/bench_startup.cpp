// Startup of the console: from the construction of the application object to
// the first paint of the shown window, on the offscreen platform. Every run
// is a fresh process (the figure includes Qt's own start-up); the program
// starts itself ten times and prints the median. Target: under 300 ms.
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/dialogs.h"
#include "app/main_window.h"

namespace {

constexpr int kRuns = 10;

// Ends the event loop at the window's first paint.
class FirstPaint : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) QCoreApplication::exit(0);
        return false;
    }
};

int measureOnce(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QElapsedTimer clock;
    clock.start();
    QApplication app(argc, argv);
    facedesk::QtDialogs dialogs;
    TfrmFaceOpenDemo window(dialogs);
    FirstPaint firstPaint;
    window.installEventFilter(&firstPaint);
    window.show();
    QTimer::singleShot(5000, &app, [] { QCoreApplication::exit(1); });
    if (app.exec() != 0) return 1;
    std::printf("%.1f\n", clock.nsecsElapsed() / 1e6);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--once") == 0) return measureOnce(argc, argv);

    std::vector<double> runs;
    const std::string command = std::string("'") + argv[0] + "' --once 2>/dev/null";
    for (int i = 0; i < kRuns; ++i) {
        FILE* child = ::popen(command.c_str(), "r");
        if (!child) return 1;
        double ms = 0;
        const bool read = std::fscanf(child, "%lf", &ms) == 1;
        if (::pclose(child) != 0 || !read) {
            std::fprintf(stderr, "run %d failed\n", i + 1);
            return 1;
        }
        runs.push_back(ms);
    }
    std::sort(runs.begin(), runs.end());
    std::printf(
        "startup to first paint (offscreen), %d runs: min %.1f ms, median %.1f ms, "
        "max %.1f ms (target < 300 ms)\n",
        kRuns, runs.front(), runs[runs.size() / 2], runs.back());
    return runs[runs.size() / 2] < 300 ? 0 : 2;
}
