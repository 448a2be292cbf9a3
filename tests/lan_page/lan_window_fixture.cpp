/*
 * Lets tests click through a real window and look at what a simulated terminal received. The suite
 * shares one terminal, started before its first test. Each test clears the recorded requests,
 * opens a new window and connects it. Afterwards the window is destroyed, and any error box still
 * listed fails the test, so a test that expects one must clear it.
 */
#include "tests/lan_page/lan_window_fixture.h"

namespace facedesk::test {

namespace {
sim::SimulatedTerminal* sharedTerminal = nullptr;
}

sim::Terminal& LanWindowTest::terminal() {
    return **sharedTerminal;
}

void LanWindowTest::SetUpTestSuite() {
    sharedTerminal = new sim::SimulatedTerminal;
    ASSERT_TRUE(sharedTerminal->start(terminalIp(), kTerminalPassword));
}

void LanWindowTest::TearDownTestSuite() {
    sharedTerminal->stop();
    delete sharedTerminal;
    sharedTerminal = nullptr;
}

void LanWindowTest::SetUp() {
    terminal().clearRequests();
    window = std::make_unique<TfrmFaceOpenDemo>(dialogs);
    setText("edtIP", QString::fromLatin1(terminalIp()));
    click("BitBtn48");
    ASSERT_EQ(control<QPushButton>("BitBtn48")->text(), QStringLiteral("销毁连接"));
}

void LanWindowTest::TearDown() {
    window.reset();
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('\n').toStdString();
}

QStringList LanWindowTest::panelLines() {
    const QString text = control<QPlainTextEdit>("mmoOffline")->toPlainText();
    // Splitting an empty text would give one empty line, so an empty panel is handled apart and
    // counts as no lines.
    return text.isEmpty() ? QStringList{} : text.split(QLatin1Char('\n'));
}

RecordedRequest LanWindowTest::onlyRequest() {
    const auto requests = terminal().requests();
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? RecordedRequest{} : requests.back();
}

}  // namespace facedesk::test
