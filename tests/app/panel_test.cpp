// The information panel: one line per text, a bounded number of lines, and
// lines from other threads arriving in order without a flush by hand.
#include <QElapsedTimer>
#include <QTextDocument>
#include <thread>

#include "tests/app/window_fixture.h"

namespace facedesk::test {
namespace {

class Panel : public WindowTest {
protected:
    QPlainTextEdit* panel() const { return get<QPlainTextEdit>("mmoOffline"); }
};

TEST_F(Panel, EveryHandlerTextIsOneLine) {
    window->appendPanel(std::string("{\"msg\":\"a\r\nforged\"}"));
    window->appendPanel(QStringLiteral("x\u2029y"));
    window->appendPanel(std::string(5000, 'z'));
    const QStringList lines = panelLines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("{\"msg\":\"a\\r\\nforged\"}"));
    EXPECT_EQ(lines[1], QStringLiteral("x\\xE2\\x80\\xA9y"));
    EXPECT_EQ(lines[2], QString(4096, QLatin1Char('z')) + QStringLiteral("…[5000 bytes]"));
}

TEST_F(Panel, KeepsTheNewestLinesUpToTheCap) {
    Settings settings;
    settings.panelLineCap = 100;
    open(settings);
    // A flood from another thread while the window is not looking.
    const LineSink sink = window->panelSink();
    std::thread server([&sink] {
        for (int i = 0; i < 250; ++i) sink("L" + std::to_string(i));
    });
    server.join();
    QStringList lines = panelLines();
    ASSERT_EQ(lines.size(), 100);
    EXPECT_EQ(lines.front(), QStringLiteral("L150"));
    EXPECT_EQ(lines.back(), QStringLiteral("L249"));

    // Later lines push the oldest out of the view.
    for (int i = 0; i < 30; ++i) window->appendPanel("H" + std::to_string(i));
    lines = panelLines();
    ASSERT_EQ(lines.size(), 100);
    EXPECT_EQ(lines.front(), QStringLiteral("L180"));
    EXPECT_EQ(lines[69], QStringLiteral("L249"));
    EXPECT_EQ(lines.back(), QStringLiteral("H29"));
}

TEST_F(Panel, ServerLinesArriveInOrderOnTheirOwn) {
    // More than one flush slice, so the timer has to come back for the rest.
    constexpr int kLines = 12000;
    const LineSink sink = window->panelSink();
    std::thread server([&sink] {
        for (int i = 0; i < kLines; ++i) sink("C" + std::to_string(i));
    });
    server.join();
    QElapsedTimer clock;
    clock.start();
    while (panel()->document()->blockCount() < kLines && clock.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    const QStringList lines = panel()->toPlainText().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), kLines);
    for (int i = 0; i < kLines; i += 997) EXPECT_EQ(lines[i], QStringLiteral("C%1").arg(i));
    EXPECT_EQ(lines.back(), QStringLiteral("C%1").arg(kLines - 1));
}

}  // namespace
}  // namespace facedesk::test
