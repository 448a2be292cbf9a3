// The "Exchanges" dock in a real window, offscreen: it stays out of the way of
// the window's controls, follows the log, filters, copies, resends, exports.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTableView>
#include <QToolButton>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/exchanges_dock.h"
#include "app/main_window.h"
#include "exchanges/day_files.h"
#include "exchanges/exchange_json.h"
#include "sim/simulator.h"
#include "tests/support/loopback_allocator.h"

namespace facedesk::test {
namespace {

namespace fs = std::filesystem;

// Answers the window's dialogs without a user, so that no test waits on a modal box. A test sets
// the answers beforehand and afterwards reads what was asked and which errors were shown.
class AnsweringDialogs : public Dialogs {
public:
    QStringList errors;
    QString savePath;
    // Refusing is the default: a test that needs a yes must say so.
    bool answerYes = false;
    int questions = 0;
    void message(QWidget*, const QString&) override {}
    void error(QWidget*, const QString& text) override { errors.append(text); }
    QString openFile(QWidget*, const QString&) override { return {}; }
    QString saveFile(QWidget*, const QString&, const QString&) override { return savePath; }
    bool confirm(QWidget*, const QString&) override {
        ++questions;
        return answerYes;
    }
};

// Makes an entry that looks finished, stamped with the present time. The reply always contains
// A1B2, so a search for that matches each entry unless its body is replaced.
ExchangeEntry entry(ExchangeKind kind, const std::string& peer, const std::string& url,
                    bool failed = false) {
    ExchangeEntry e;
    e.time = std::chrono::system_clock::now();
    e.kind = kind;
    // Callbacks and pushes reach us, other kinds are sent by us; the dock's copy and resend
    // buttons depend on the difference.
    e.direction = kind == ExchangeKind::Callback || kind == ExchangeKind::Push
                      ? ExchangeDirection::In
                      : ExchangeDirection::Out;
    e.peer = peer;
    e.url = url;
    e.method = kind == ExchangeKind::Push ? "LINE" : "GET";
    // Takes the last path segment without its query: for "/attendance?deviceKey=K" the slash is at
    // 0 and the ? at 11, so 10 characters from 1 on give "attendance". Without a ? the count
    // becomes huge and substr stops at the end of the text. The query must hold no slash, as the
    // last one is taken.
    e.operation = url.substr(url.rfind('/') + 1, url.find('?') - url.rfind('/') - 1);
    e.status = failed ? 500 : 200;
    e.responseBody = R"({"success":true,"data":"A1B2"})";
    e.responseBodySize = e.responseBody.size();
    e.outcome = failed ? "HTTP/1.1 500 Internal Server Error" : "ok";
    e.failed = failed;
    return e;
}

// Binary, so that line ends are compared as written. A file that cannot be opened reads as an
// empty string, so a check that something is absent proves nothing by itself about the file being
// there.
std::string readAll(const QString& path) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Gives each test a window of its own, with the dock found inside it and a scratch folder for
// exports. The tests drive the real widgets by object name, so renaming a widget breaks them at
// run time, not when compiling.
class ExchangesDockTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<TfrmFaceOpenDemo>(dialogs);
        window->show();
        QCoreApplication::processEvents();
        window->finishStartup();
        dock = window->findChild<ExchangesDock*>(QStringLiteral("dockExchanges"));
        ASSERT_NE(dock, nullptr);
        table = dock->findChild<QTableView*>(QStringLiteral("tblExchanges"));
        // The process id and test name keep apart tests that run at the same time.
        scratch = fs::temp_directory_path() /
                  ("facedesk_dock_" + std::to_string(::getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(scratch);
    }
    void TearDown() override {
        // The window goes first, so that nothing of it still uses the scratch folder. dock and
        // table belong to the window and dangle from here on.
        window.reset();
        fs::remove_all(scratch);
    }

    void showDock() {
        // The action toggles, so triggering it while the dock is visible would hide it.
        if (!dock->isVisible()) dock->toggleViewAction()->trigger();
        QCoreApplication::processEvents();
    }
    void record(ExchangeEntry e) {
        dock->log().record(std::move(e));
        // Pulls at once, so that the table is up to date when this returns and no test has to wait
        // for a timer.
        dock->pullNow();
    }
    int rows() const { return table->model()->rowCount(); }
    template <typename T>
    T* child(const char* name) const {
        T* w = dock->findChild<T*>(QString::fromLatin1(name));
        // EXPECT, because ASSERT returns without a value and cannot be used here. A wrong name is
        // reported, but the caller still gets null.
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void select(int row) {
        // Cleared first, so that the new row is the whole selection and not an addition to an
        // earlier one.
        table->clearSelection();
        table->setCurrentIndex(table->model()->index(row, 0));
    }

    // Declared before the window and so destroyed after it, as the window is built on these
    // dialogs.
    AnsweringDialogs dialogs;
    std::unique_ptr<TfrmFaceOpenDemo> window;
    ExchangesDock* dock = nullptr;
    QTableView* table = nullptr;
    fs::path scratch;
};

TEST_F(ExchangesDockTest, HiddenAtFirstAndLeavesTheWindowsControlsAlone) {
    EXPECT_FALSE(dock->isVisible());
    EXPECT_EQ(window->dockWidgetArea(dock), Qt::BottomDockWidgetArea);
    auto* button = window->statusBar()->findChild<QToolButton*>(QStringLiteral("btnExchanges"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("交换记录"));

    // The two controls are checked at different moments: the button must not move even while the
    // dock is open, whereas the panel is compared only after the dock is hidden again, since an
    // open dock takes height from the page.
    QWidget* panel = window->findChild<QWidget*>(QStringLiteral("mmoOffline"));
    QWidget* connect = window->findChild<QWidget*>(QStringLiteral("BitBtn48"));
    // Mapped to the window, because a widget's own position is relative to its parent and would
    // not show the parent moving.
    const QRect panelBefore(panel->mapTo(window.get(), QPoint()), panel->size());
    const QRect connectBefore(connect->mapTo(window.get(), QPoint()), connect->size());
    button->click();
    // Lets the layout settle; the positions read below would otherwise be the old ones.
    QCoreApplication::processEvents();
    EXPECT_TRUE(dock->isVisible());
    // Below the page: it takes height, and the controls above keep their place.
    EXPECT_EQ(window->dockWidgetArea(dock), Qt::BottomDockWidgetArea);
    EXPECT_EQ(QRect(connect->mapTo(window.get(), QPoint()), connect->size()), connectBefore);
    button->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(dock->isVisible());
    EXPECT_EQ(QRect(panel->mapTo(window.get(), QPoint()), panel->size()), panelBefore);
}

TEST_F(ExchangesDockTest, TheWindowsLogWritesUnderTheDataFolder) {
    // The settings hold the recorder under a more general type; the cast gives null if it is
    // anything other than an ExchangeLog.
    auto log = std::dynamic_pointer_cast<ExchangeLog>(window->settings().recorder);
    ASSERT_TRUE(log) << "the window records into its own log";
    EXPECT_EQ(log.get(), &dock->log());
    log->record(entry(ExchangeKind::Lan, "127.0.0.2:8090", "http://127.0.0.2:8090/getDeviceKey"));
    // The file is read directly below, so the entry has to be on disk first.
    ASSERT_TRUE(log->flush());
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // The test environment points XDG_DATA_HOME at a place for tests; this check shows that the
    // log follows it.
    EXPECT_TRUE(data.startsWith(qEnvironmentVariable("XDG_DATA_HOME"))) << data.toStdString();
    const fs::path file = fs::path(data.toStdString()) / "exchanges" /
                          dayFileName(localDate(std::chrono::system_clock::now()));
    EXPECT_EQ(parseJsonLines(readAll(QString::fromStdString(file.string()))).size(), 1u);
}

TEST_F(ExchangesDockTest, TableFollowsTheLogAndFilters) {
    showDock();
    record(entry(ExchangeKind::Lan, "127.0.0.2:8090",
                 "http://127.0.0.2:8090/findRecords?pass=12345678&personId=10001"));
    record(entry(ExchangeKind::Lan, "127.0.0.2:8090", "http://127.0.0.2:8090/setConfig", true));
    record(entry(ExchangeKind::Callback, "127.0.0.5:40000", "/attendance?deviceKey=K"));
    record(entry(ExchangeKind::Push, "127.0.0.1:9921", "tcp://127.0.0.1:9921"));
    record(entry(ExchangeKind::Cloud, "127.0.0.3:8006", "http://127.0.0.3:8006/v1/A/device"));
    ASSERT_EQ(rows(), 5);

    auto* text = child<QLineEdit>("edtExchangeFilter");
    auto* kind = child<QComboBox>("cbbExchangeKind");
    auto* peer = child<QLineEdit>("edtExchangePeer");
    auto* failed = child<QCheckBox>("chkExchangeFailed");
    auto* secrets = child<QCheckBox>("chkExchangeSecrets");
    const struct {
        const char* text;
        const char* kind;
        const char* peer;
        bool failedOnly;
        bool showSecrets;
        int rows;
    } cases[] = {
        {"", "全部类型", "", false, false, 5},
        {"ATTENDANCE", "全部类型", "", false, false, 1},
        {"", "推送", "", false, false, 1},
        {"", "局域网", "", true, false, 1},
        {"", "全部类型", "127.0.0.2", false, false, 2},
        {"a1b2", "云平台", "", false, false, 1},
        {"12345678", "全部类型", "", false, false, 0},  // a masked secret is not found
        {"12345678", "全部类型", "", false, true, 1},
    };
    for (const auto& c : cases) {
        text->setText(QString::fromUtf8(c.text));
        kind->setCurrentText(QString::fromUtf8(c.kind));
        peer->setText(QString::fromUtf8(c.peer));
        failed->setChecked(c.failedOnly);
        secrets->setChecked(c.showSecrets);
        // Counted only after all five are set; in between, the table shows mixtures of two rows.
        EXPECT_EQ(rows(), c.rows) << c.text << " " << c.kind << " " << c.peer;
    }
}

TEST_F(ExchangesDockTest, NewestInViewUnlessTheUserScrolledAway) {
    showDock();
    dock->resize(800, 400);
    for (int i = 0; i < 300; ++i) {
        // Recorded without a pull in between, so the 300 entries reach the table in a single
        // batch.
        dock->log().record(entry(ExchangeKind::Callback, "127.0.0.5:1", "/heartbeat"));
    }
    dock->pullNow();
    QScrollBar* bar = table->verticalScrollBar();
    // Without anything to scroll, value and maximum would both be 0 and the checks below would
    // pass for nothing.
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());

    // Away from the end, a new entry must leave the view where it is.
    bar->setValue(0);
    record(entry(ExchangeKind::Callback, "127.0.0.5:1", "/heartbeat"));
    EXPECT_EQ(bar->value(), 0);
    // Back at the end, following starts again by itself.
    bar->setValue(bar->maximum());
    record(entry(ExchangeKind::Callback, "127.0.0.5:1", "/heartbeat"));
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(ExchangesDockTest, RawViewsAndCopiesAreMaskedUnlessSecretsShown) {
    showDock();
    ExchangeEntry lan = entry(ExchangeKind::Lan, "127.0.0.2:8090",
                              "http://127.0.0.2:8090/findRecords?pass=12345678&personId=10001");
    // An object inside the reply makes the indentation of the pretty-printed view visible.
    lan.responseBody = R"({"success":true,"data":{"a":1}})";
    record(lan);
    record(entry(ExchangeKind::Callback, "127.0.0.5:40000", "/attendance"));
    // The table runs from oldest to newest, so row 0 is the LAN request and row 1 the callback.
    select(0);

    auto* request = child<QPlainTextEdit>("mmoExchangeRequest");
    auto* reply = child<QPlainTextEdit>("mmoExchangeReply");
    EXPECT_TRUE(request->toPlainText().startsWith(
        QStringLiteral("GET http://127.0.0.2:8090/findRecords?pass=***&personId=10001")));
    EXPECT_TRUE(reply->toPlainText().contains(QStringLiteral("\"data\": {\n    \"a\": 1")))
        << "pretty-printed: " << reply->toPlainText().toStdString();

    child<QPushButton>("btnCopyCurl")->click();
    QString copied = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(copied.startsWith(QStringLiteral("curl "))) << copied.toStdString();
    EXPECT_TRUE(copied.contains(QStringLiteral("pass=***")));

    // The row is not selected again: ticking the box must redraw the text already shown.
    child<QCheckBox>("chkExchangeSecrets")->setChecked(true);
    EXPECT_TRUE(request->toPlainText().contains(QStringLiteral("pass=12345678")));
    child<QPushButton>("btnCopyCurl")->click();
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(QStringLiteral("pass=12345678")));
    child<QPushButton>("btnCopyReply")->click();
    // The copy is the body as received, not the indented text in the view.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromStdString(lan.responseBody));

    // A callback is no request of ours to copy or send again.
    select(1);
    EXPECT_FALSE(child<QPushButton>("btnCopyCurl")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("btnResend")->isEnabled());
    EXPECT_TRUE(child<QPushButton>("btnCopyReply")->isEnabled());
}

TEST_F(ExchangesDockTest, ResendOnlyAfterConfirmation) {
    sim::SimulatedTerminal terminal;
    const std::string peer = terminalAddress() + ":8090";
    // The simulated terminal must be listening before anything is sent; the recorded URL below
    // uses its address and password.
    ASSERT_TRUE(terminal.start(terminalAddress(), "12345678"));
    terminal->setReply("/getDeviceKey", sim::CannedReply::json(R"({"success":true,"data":"K"})"));
    showDock();
    record(entry(ExchangeKind::Lan, peer, "http://" + peer + "/getDeviceKey?pass=12345678"));
    select(0);
    auto* resend = child<QPushButton>("btnResend");

    // The dialogs still refuse here: the question is asked, nothing reaches the terminal and no
    // row is added.
    resend->click();
    EXPECT_EQ(dialogs.questions, 1);
    EXPECT_EQ(terminal->requestCount(), 0u);
    EXPECT_EQ(rows(), 1);

    dialogs.answerYes = true;
    resend->click();
    // ASSERT, since reading the last request makes sense only if there is one.
    ASSERT_EQ(terminal->requestCount(), 1u);
    EXPECT_EQ(terminal->lastRequest().target, "/getDeviceKey?pass=12345678")
        << "sent as it went on the wire, not as shown";
    // There is no pull here: the new row must be in the table as soon as the click returns. The
    // resend is an entry of its own beside the first one.
    ASSERT_EQ(rows(), 2);
    // The highest sequence number belongs to the entry recorded last, which is the resend.
    const auto last = dock->log().find(dock->log().lastSeq());
    EXPECT_EQ(last->outcome, "resent");
    EXPECT_EQ(last->responseBody, R"({"success":true,"data":"K"})");
    terminal.stop();
}

// A POST whose password is masked for the view is no shortened one: copied
// as curl it runs and reaches the terminal (with *** where the password was),
// and sent again it carries the real password.
TEST_F(ExchangesDockTest, MaskedPostCopiesAsCurlAndResends) {
    sim::SimulatedTerminal terminal;
    ASSERT_TRUE(terminal.start(terminalAddress(), "12345678"));
    showDock();
    // Address and password have to be filled in before the connect button is clicked, as the later
    // request carries them.
    window->findChild<QLineEdit*>(QStringLiteral("edtIP"))
        ->setText(QString::fromStdString(terminalAddress()));
    window->findChild<QLineEdit*>(QStringLiteral("edtNewPass"))
        ->setText(QStringLiteral("12345678"));
    window->findChild<QPushButton*>(QStringLiteral("BitBtn48"))->click();  // "创建连接"
    window->findChild<QPushButton*>(QStringLiteral("BitBtn68"))->click();  // set the clock
    // Both clicks together make exactly one request, and the row numbers and counts below build on
    // that.
    ASSERT_EQ(terminal->requestCount(), 1u);
    // Kept as a copy, because the two later requests each become the last one.
    const sim::RecordedRequest original = terminal->lastRequest();
    ASSERT_EQ(original.method, "POST");
    ASSERT_EQ(original.field("pass"), "12345678");
    // The window recorded this itself and not through the helper, so the table has to be pulled by
    // hand.
    dock->pullNow();
    ASSERT_EQ(rows(), 1);
    select(0);

    const QString shown = child<QPlainTextEdit>("mmoExchangeRequest")->toPlainText();
    EXPECT_TRUE(shown.contains(QStringLiteral("pass=***"))) << shown.toStdString();
    // "截短" means shortened. Masking turns the 13 characters of pass=12345678 into 8, so the body
    // is shorter than its recorded size, and that alone must not mark it as cut.
    EXPECT_FALSE(shown.contains(QStringLiteral("截短"))) << shown.toStdString();

    child<QPushButton>("btnCopyCurl")->click();
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('\n').toStdString();
    const std::string command = QGuiApplication::clipboard()->text().toStdString();
    // Runs the copied text in a real shell, which also tests its quoting; curl must be installed.
    // Its output is dropped and only the exit code counts.
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
    ASSERT_EQ(terminal->requestCount(), 2u);
    EXPECT_EQ(terminal->lastRequest().target, original.target);
    std::string placeholder = original.body;
    // 13 is the length of "pass=12345678". The rest of the body must arrive exactly as first sent.
    placeholder.replace(placeholder.find("pass=12345678"), 13, "pass=***");
    EXPECT_EQ(terminal->lastRequest().body, placeholder);

    dialogs.answerYes = true;
    child<QPushButton>("btnResend")->click();
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('\n').toStdString();
    ASSERT_EQ(terminal->requestCount(), 3u);
    // The real password returns although secrets are hidden, so a resend is made from the log's
    // entry and not from the masked view.
    EXPECT_EQ(terminal->lastRequest().body, original.body);
    terminal.stop();
}

// Secrets reach an export only when the user says so for that export.
TEST_F(ExchangesDockTest, ExportWithSecretsShownAsksFirst) {
    showDock();
    record(entry(ExchangeKind::Lan, "127.0.0.2:8090",
                 "http://127.0.0.2:8090/getDeviceKey?pass=12345678"));
    child<QCheckBox>("chkExchangeSecrets")->setChecked(true);
    dialogs.savePath = QString::fromStdString((scratch / "secrets.har").string());
    // Both exports write to the same path. Saying no does not cancel: the file is still written,
    // with the password masked; saying yes then replaces it with one that holds the password.
    for (const bool include : {false, true}) {
        dialogs.answerYes = include;
        const int asked = dialogs.questions;
        child<QPushButton>("btnExportExchanges")->click();
        EXPECT_EQ(dialogs.questions, asked + 1);
        const std::string har = readAll(dialogs.savePath);
        // The pair of checks excludes a mixture: the file has either the password or the mask,
        // never both or neither.
        EXPECT_EQ(har.find("12345678") != std::string::npos, include) << har;
        EXPECT_NE(har.find("pass=***") != std::string::npos, include) << har;
    }
    // With secrets hidden nothing is asked: the file is masked.
    child<QCheckBox>("chkExchangeSecrets")->setChecked(false);
    const int asked = dialogs.questions;
    child<QPushButton>("btnExportExchanges")->click();
    EXPECT_EQ(dialogs.questions, asked);
    EXPECT_EQ(readAll(dialogs.savePath).find("12345678"), std::string::npos);
}

TEST_F(ExchangesDockTest, ExportSelectedOrFilteredAndSaveThePanel) {
    showDock();
    for (int i = 0; i < 3; ++i) {
        record(entry(ExchangeKind::Lan, "127.0.0.2:8090",
                     "http://127.0.0.2:8090/getDeviceKey?pass=12345678"));
    }
    record(entry(ExchangeKind::Callback, "127.0.0.5:40000", "/attendance"));

    // The selection: one entry.
    select(3);
    dialogs.savePath = QString::fromStdString((scratch / "one.har").string());
    child<QPushButton>("btnExportExchanges")->click();
    const auto har = nlohmann::json::parse(readAll(dialogs.savePath));
    ASSERT_EQ(har["log"]["entries"].size(), 1u);
    EXPECT_EQ(har["log"]["entries"][0]["_direction"], "in");

    // No selection: what the filter shows.
    table->clearSelection();
    child<QComboBox>("cbbExchangeKind")->setCurrentText(QStringLiteral("局域网"));
    // The ending of the chosen name decides the format: .har above gave one JSON document, .jsonl
    // gives a line for each entry.
    dialogs.savePath = QString::fromStdString((scratch / "lan.jsonl").string());
    child<QPushButton>("btnExportExchanges")->click();
    const std::string lines = readAll(dialogs.savePath);
    // Three of the four entries: the filter leaves out the callback.
    EXPECT_EQ(parseJsonLines(lines).size(), 3u);
    EXPECT_EQ(lines.find("12345678"), std::string::npos);

    // A folder that does not exist: an error, and no file.
    dialogs.savePath = QString::fromStdString((scratch / "missing" / "x.har").string());
    child<QPushButton>("btnExportExchanges")->click();
    // Exactly one error, so the two exports before this reported none.
    EXPECT_EQ(dialogs.errors.size(), 1);
    // The export must not create the folder on its own.
    EXPECT_FALSE(fs::exists(scratch / "missing"));

    window->appendPanel(QStringLiteral("第一行"));
    window->appendPanel(QStringLiteral("second"));
    dialogs.savePath = QString::fromStdString((scratch / "panel.txt").string());
    child<QPushButton>("btnSavePanel")->click();
    // The lines are joined by a line feed with none at the end, and the text is UTF-8. An exact
    // match also means that the window's startup put nothing into the panel.
    EXPECT_EQ(readAll(dialogs.savePath), "第一行\nsecond");
}

}  // namespace
}  // namespace facedesk::test
