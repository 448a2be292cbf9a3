// The "Site" dock in a real window: the list and its file, the connection
// fields, live status from callbacks, and CSV import and export.
#include <sys/stat.h>

#include <QLabel>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "sim/simulator.h"
#include "site/site_csv.h"
#include "tests/site_window/site_window_fixture.h"
#include "tests/support/loopback_allocator.h"

namespace facedesk::test {
namespace {

using namespace std::chrono_literals;
// Columns of the dock's table, in display order.
enum { kName, kIp, kSerial, kLastSeen, kState, kLastResult };

// Reads the raw bytes, so line endings count in comparisons.
std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Adds, renames and removes terminals through the widgets, then opens the window a second time to
// see what the file kept.
TEST_F(SiteWindowTest, ListIsEditedAndKeptBetweenRuns) {
    addTerminal("门口", "127.0.0.200", "pw1");
    addTerminal("后门", "127.0.0.201", "pw2");
    addTerminal("三号", "127.0.0.202", "pw3");
    addTerminal("bad", "127.0.0.300", "x");  // refused, nothing changes
    // The address identifies a terminal, so a second entry with the same one is refused, even
    // under another name.
    addTerminal("twice", "127.0.0.200", "x");
    EXPECT_EQ(dialogs.errors.size(), 2);
    ASSERT_EQ(table()->rowCount(), 3);

    // Selecting a row fills the edit fields from it, and saving writes them back to that row.
    // Changing one field therefore leaves the address and the password as they were.
    table()->selectRow(1);
    EXPECT_EQ(text("edtSiteName"), "后门");
    setText("edtSiteName", "后门 B");
    click("btnSiteSave");
    table()->selectRow(2);
    click("btnSiteRemove");
    // Removing asks for confirmation once. The edits before it asked nothing.
    EXPECT_EQ(siteDialogs.questions.size(), 1);
    ASSERT_EQ(table()->rowCount(), 2);

    const std::filesystem::path file = dock->siteFile().toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    open(Settings{});  // the next run of the console
    // With an intact file the dock stays hidden at the start; the test of the damaged file below
    // expects the opposite.
    EXPECT_FALSE(dockShownAtStart);
    ASSERT_EQ(table()->rowCount(), 2);
    EXPECT_EQ(dock->list().at(0), (SiteTerminal{"门口", "127.0.0.200", "pw1", ""}));
    EXPECT_EQ(dock->list().at(1), (SiteTerminal{"后门 B", "127.0.0.201", "pw2", ""}));
    EXPECT_FALSE(get<QLabel>("lblSiteProblem")->isVisible());
}

TEST_F(SiteWindowTest, SelectingATerminalPointsEveryButtonAtIt) {
    const QString a = QString::fromStdString(terminalAddress(0));
    const QString b = QString::fromStdString(terminalAddress(1));
    sim::SimulatedTerminal first, second;
    // The two terminals have different passwords, so a request that carries the wrong one would be
    // refused and show up below.
    ASSERT_TRUE(first.start(a.toStdString(), "pw-a"));
    ASSERT_TRUE(second.start(b.toStdString(), "pw-b"));
    addTerminal("a", a, "pw-a");
    addTerminal("b", b, "pw-b");

    table()->selectRow(0);
    EXPECT_EQ(text("edtIP"), a);
    EXPECT_EQ(text("edtNewPass"), "pw-a");
    // The old password field is filled too, because a password change has to send the current one.
    EXPECT_EQ(text("edtOldPass"), "pw-a");
    click("BitBtn48");
    click("BitBtn78");
    // Selecting, connecting and clicking cause one request in total.
    ASSERT_EQ(first->requestCount(), 1u);
    EXPECT_EQ(first->lastRequest().field("pass"), "pw-a");

    // With the connection open, another terminal takes it over.
    table()->selectRow(1);
    // The caption still offers to close the connection, so it stayed open while its target
    // changed. The next click must reach the second terminal without connecting again.
    EXPECT_EQ(caption("BitBtn48"), "销毁连接");
    click("BitBtn78");
    ASSERT_EQ(second->requestCount(), 1u);
    EXPECT_EQ(second->lastRequest().field("pass"), "pw-b");
    // The first terminal gets nothing more after the switch.
    EXPECT_EQ(first->requestCount(), 1u);
    // One panel line for each of the two requests, and none for the switch itself.
    EXPECT_EQ(panelLines().size(), 2);
    EXPECT_TRUE(panelLines().filter(QStringLiteral("密码错误")).isEmpty());
}

TEST_F(SiteWindowTest, StatusFollowsTheCallbacks) {
    addTerminal("门口", "127.0.0.200", "pw");
    auto now = std::chrono::system_clock::now();
    // The lambda holds a reference to now, so each change of now below moves the dock's clock.
    dock->setClock([&] { return now; });
    EXPECT_EQ(cell(0, kState), "未收到回调");

    // Calls the dock directly, without a callback server. The IPv6-mapped address must find the
    // row that was entered as plain IPv4.
    dock->observeCallback("::ffff:127.0.0.200", CallbackRoute::Heartbeat, "SN9", now);
    EXPECT_EQ(cell(0, kState), "在线");
    // The state is also given to screen readers as text, so it does not depend on colour.
    EXPECT_EQ(table()->item(0, kState)->data(Qt::AccessibleTextRole).toString(), "在线");
    EXPECT_EQ(cell(0, kSerial), "SN9");
    EXPECT_FALSE(cell(0, kLastSeen).isEmpty());
    // A serial learned from a heartbeat is written to the file at once, without a click on save.
    EXPECT_NE(contents(dock->siteFile().toStdString()).find("SN9"), std::string::npos);

    // 90 s is three default intervals of 30 s and still online. Nothing arrives to trigger an
    // update, so the test refreshes the dock itself.
    now += 90s;
    dock->refreshStatus();
    EXPECT_EQ(cell(0, kState), "在线");
    now += 1s;
    dock->refreshStatus();
    // 91 s are shown as whole minutes, rounded down to 1.
    EXPECT_EQ(cell(0, kState), "离线（1 分钟前）");
    EXPECT_NE(table()->item(0, kState)->foreground().color(), QColor(0, 110, 0));

    // A heartbeat from an address not on the list is offered in one click.
    dock->observeCallback("127.0.0.210", CallbackRoute::Heartbeat, "SN20", now);
    auto* newcomer = get<QLabel>("lblSiteNewcomer");
    ASSERT_TRUE(newcomer->isVisible());
    EXPECT_TRUE(newcomer->text().contains("127.0.0.210"));
    EXPECT_TRUE(newcomer->text().contains("SN20"));
    // The window holds no password for it: the installer is asked, and a
    // cancelled question adds nothing (no guessed password is stored).
    click("btnSiteAddNewcomer");
    // No answer was queued, which stands for a cancelled question. The offer stays visible so that
    // it can be taken up later.
    EXPECT_EQ(siteDialogs.passwordsAskedFor, QStringList{"127.0.0.210"});
    EXPECT_EQ(table()->rowCount(), 1);
    EXPECT_TRUE(newcomer->isVisible());
    siteDialogs.passwords = {"pw210"};
    click("btnSiteAddNewcomer");
    ASSERT_EQ(table()->rowCount(), 2);
    // The terminal has no name yet, so its serial is used as the name as well.
    EXPECT_EQ(dock->list().at(1), (SiteTerminal{"SN20", "127.0.0.210", "pw210", "SN20"}));
    // The heartbeat came before the terminal was listed, yet the new row is online at once: the
    // status is kept by address, whether listed or not.
    EXPECT_EQ(cell(1, kState), "在线");
    EXPECT_FALSE(newcomer->isVisible());
}

TEST_F(SiteWindowTest, CsvImportReportsBadLinesAndExportWritesTheList) {
    addTerminal("old", "127.0.0.200", "old");
    // This holds the path of site.json; the folder is its parent, as used below.
    const std::filesystem::path folder = dock->siteFile().toStdString();
    const auto csv = folder.parent_path() / "in.csv";
    std::filesystem::create_directories(folder.parent_path());
    std::ofstream(csv, std::ios::binary) << "name,ip,password\r\n"
                                            "a,127.0.0.201,p1\r\n"
                                            "b,999.0.0.1,p2\r\n"
                                            "old,127.0.0.200,new\r\n";
    siteDialogs.opened.push_back(QString::fromStdString(csv.string()));
    click("btnSiteImport");
    // Counts and bad lines come in one message, not in one per line.
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].contains("新增 1 台，更新 1 台"))
        << dialogs.messages[0].toStdString();
    EXPECT_TRUE(dialogs.messages[0].contains("第 3 行")) << dialogs.messages[0].toStdString();
    ASSERT_EQ(table()->rowCount(), 2);
    // The updated terminal keeps its row; the new one is added after it.
    EXPECT_EQ(dock->list().at(0).password, "new");

    const auto out = folder.parent_path() / "out.csv";
    siteDialogs.saved.push_back(QString::fromStdString(out.string()));
    click("btnSiteExport");
    // The file must equal the exporter's text byte for byte, so writing it may not change the line
    // endings.
    EXPECT_EQ(contents(out), exportSiteCsv(dock->list()));
    EXPECT_TRUE(dialogs.errors.isEmpty());
}

TEST_F(SiteWindowTest, DamagedSiteFileIsReportedAndKeptAside) {
    const std::filesystem::path file = dock->siteFile().toStdString();
    std::filesystem::create_directories(file.parent_path());
    // The damaged file has to be in place before the window is opened again, because the list is
    // read at the start.
    std::ofstream(file) << "{ not json";
    open(Settings{});

    EXPECT_TRUE(dockShownAtStart) << "a problem shows the dock";
    auto* problem = get<QLabel>("lblSiteProblem");
    EXPECT_TRUE(problem->isVisible());
    EXPECT_TRUE(problem->text().contains("site.json.bad-")) << problem->text().toStdString();
    // The console still starts, with an empty list.
    EXPECT_EQ(table()->rowCount(), 0);
    int aside = 0;
    for (const auto& e : std::filesystem::directory_iterator(file.parent_path())) {
        if (e.path().filename().string().starts_with("site.json.bad-")) {
            ++aside;
            EXPECT_EQ(contents(e.path()), "{ not json");
        }
    }
    // One copy was set aside, holding the original bytes. Its name has a varying ending, so the
    // loop searches by prefix.
    EXPECT_EQ(aside, 1);
}

}  // namespace
}  // namespace facedesk::test
