// Listing a page of 1,000 records into the panel of a real window, photo
// downloads left out: parsing, the record lines, one event pass per record
// and the batched panel append. Target: well under 50 ms per page.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <string>

#include "app/dialogs.h"
#include "app/lan_listing_output.h"
#include "app/main_window.h"
#include "client/record_listing.h"

namespace {

// Builds the JSON of one page, then parses and lists it into the same window's panel in each timed
// iteration. The window is never shown, and the dialog stubs return at once, so no dialog can hold
// up a run. Setup of window and page stays outside the timed loop.
class NoDialogs : public facedesk::Dialogs {
public:
    void message(QWidget*, const QString&) override {}
    void error(QWidget*, const QString&) override {}
    QString openFile(QWidget*, const QString&) override { return {}; }
};

// Only length and the records follow n; total and size are fixed. Record 2 gets personId 10002 and
// time 1505802058000, one second after record 1.
std::string pageOf(int n) {
    std::string data = R"({"pageInfo":{"index":0,"length":)" + std::to_string(n) +
                       R"(,"total":100000,"size":100},"records":[)";
    for (int i = 0; i < n; ++i) {
        if (i) data += ',';
        data += R"({"personId":")" + std::to_string(10000 + i) + R"(","time":")" +
                std::to_string(1505802056000LL + i * 1000LL) +
                R"(","path":"ftp://127.0.0.1:8010/mnt/sdcard/records/2017-09-19/)" +
                std::to_string(i) + R"(.jpg","state":1,"type":"face_0"})";
    }
    return data + "]}";
}

void BM_ListRecordPage(benchmark::State& state) {
    NoDialogs dialogs;
    TfrmFaceOpenDemo window(dialogs);
    auto* panel = window.findChild<QPlainTextEdit*>(QStringLiteral("mmoOffline"));
    const std::string data = pageOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const auto listing = facedesk::listRecords(data);
        facedesk::writeRecordListing(window, listing);
        // Flushed inside the timed part, so the batched append counts towards the page's time.
        window.flushPanel();
        // Emptying the panel is untimed, and without it later iterations would append to an ever
        // longer text.
        state.PauseTiming();
        panel->clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ListRecordPage)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Must be set before QApplication is constructed, which is when Qt picks its platform plugin;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
