// The batch dialog over terminals of the dock: it runs without blocking the
// window, fills its table, retries only the failures, exports the table, and
// a password change reaches the site list.
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/batch_dialog.h"
#include "tests/site_window/site_window_fixture.h"
#include "tests/support/loopback_allocator.h"
#include "tests/support/terminal_fleet.h"

namespace facedesk::test {
namespace {

// Columns of the dialog's result table, in display order.
enum { kName, kIp, kOutcome, kMessage, kDuration };

// Addresses of this process's own: a accepting, b absent, c with another password.
const char* ipA() {
    // The pointer is used after this function returns, so terminalAddress must hand out a string
    // that lives on.
    return terminalAddress(0).c_str();
}
const char* ipB() {
    return terminalAddress(1).c_str();
}
const char* ipC() {
    return terminalAddress(2).c_str();
}

// Opens the batch dialog on three terminals that answer, stay away and refuse. They are added in
// the order a, b, c, so rows 0, 1 and 2 mean the same terminals in the dock and in the result
// table.
class BatchDialogTest : public SiteWindowTest {
protected:
    void SetUp() override {
        SiteWindowTest::SetUp();
        ASSERT_TRUE(fleet.start(
            {{ipA(), Mood::Accepting}, {ipB(), Mood::Absent}, {ipC(), Mood::WrongPassword}}));
        // All three get the password from passwordFor. The simulated terminal c holds a different
        // one, so its refusal comes from a real comparison.
        addTerminal("a", ipA(), passwordOf(ipA()));
        addTerminal("b", ipB(), passwordOf(ipB()));
        addTerminal("c", ipC(), passwordOf(ipC()));
        // The dialog works on the selected rows, so the selection has to be made before the button
        // is clicked.
        table()->selectAll();
        click("btnSiteBatch");
        // The click returns while the dialog is open, so it can be looked up among the window's
        // children.
        dialog = window->findChild<BatchDialog*>();
        ASSERT_NE(dialog, nullptr);
    }

    static QString passwordOf(const char* ip) {
        return QString::fromStdString(TerminalFleet::passwordFor(ip));
    }
    template <typename T = QWidget>
    T* inDialog(const char* name) {
        T* widget = dialog->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // A cell without an item reads as an empty string, so a missing result shows up as a failed
    // comparison.
    QString result(int row, int column) {
        auto* item = inDialog<QTableWidget>("tblBatchResults")->item(row, column);
        return item ? item->text() : QString();
    }
    // Clicks a button of the dialog and waits until the run it starts is over.
    void runBy(const char* button) {
        inDialog<QPushButton>(button)->click();
        // The run must still be going when the click returns. This is the check that the work does
        // not block the window.
        ASSERT_TRUE(dialog->running());
        ASSERT_TRUE(waitFor([&] { return !dialog->running(); }));
    }

    TerminalFleet fleet;
    BatchDialog* dialog = nullptr;
};

TEST_F(BatchDialogTest, RunsRetriesAndExports) {
    EXPECT_EQ(inDialog<QLabel>("lblBatchTargets")->text(), "终端：3 台");
    // The enum value serves as the index, so the entries of the box must stand in the order of the
    // enum.
    inDialog<QComboBox>("cbbBatchOperation")->setCurrentIndex(BatchDialog::SetClock);
    runBy("btnBatchRun");
    EXPECT_EQ(siteDialogs.questions.size(), 1);

    // The three outcomes stay distinct: done, no connection, and reached but refused.
    EXPECT_EQ(result(0, kOutcome), "成功");
    EXPECT_EQ(result(1, kOutcome), "无法连接");
    EXPECT_EQ(result(2, kOutcome), "被拒绝");
    // For a refusal the message cell shows the terminal's reply unchanged.
    EXPECT_EQ(result(2, kMessage), R"({"success":false,"result":0,"msg":"密码错误"})");
    // The bar counts finished terminals, failed ones included, so it ends at 3 although one
    // succeeded.
    EXPECT_EQ(inDialog<QProgressBar>("prgBatch")->value(), 3);
    EXPECT_EQ(inDialog<QLabel>("lblBatchSummary")->text(), "完成：成功 1，失败 2，取消 0");
    EXPECT_TRUE(cell(2, 5).startsWith("被拒绝"))
        << cell(2, 5).toStdString();  // the dock's last result

    // The installer corrects the password in the list; the retry uses it and
    // leaves the terminal that succeeded alone.
    const std::string right = fleet.terminal(ipC())->password();
    table()->selectRow(2);
    setText("edtSitePassword", QString::fromStdString(right));
    click("btnSiteSave");
    runBy("btnBatchRetry");
    EXPECT_EQ(fleet.requests(ipC()).back().field("pass"), right);
    // One request from the first run and none from the retry. Terminal c has two, one from each.
    EXPECT_EQ(fleet.requestCount(ipA()), 1u);
    EXPECT_EQ(fleet.requestCount(ipC()), 2u);
    EXPECT_EQ(result(2, kOutcome), "成功");
    // b was retried too and is still absent; its row keeps showing the failure.
    EXPECT_EQ(result(1, kOutcome), "无法连接");

    const auto file =
        std::filesystem::path(dock->siteFile().toStdString()).parent_path() / "results.csv";
    // The answer to the file dialog is queued before the click that asks for it.
    siteDialogs.saved.push_back(QString::fromStdString(file.string()));
    inDialog<QPushButton>("btnBatchExport")->click();
    std::ifstream in(file);
    std::string header;
    std::getline(in, header);
    // getline removes the line feed but not the carriage return, which shows that the lines end in
    // CRLF.
    EXPECT_EQ(header, "name,ip,outcome,message,duration_ms\r");
    std::string line;
    std::getline(in, line);
    // The file uses fixed English outcome words where the table shows Chinese ones. The duration
    // varies between runs and is not compared.
    EXPECT_TRUE(line.starts_with(std::string("a,") + ipA() + ",success,")) << line;
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('\n').toStdString();
}

TEST_F(BatchDialogTest, PasswordChangeReachesTheSiteList) {
    inDialog<QComboBox>("cbbBatchOperation")->setCurrentIndex(BatchDialog::SetPassword);
    // The value is checked before the run starts, so an empty password gives one error and no run.
    inDialog<QPushButton>("btnBatchRun")->click();  // no new password yet: refused
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_FALSE(dialog->running());
    dialogs.errors.clear();

    inDialog<QLineEdit>("fld_newPass")->setText("87654321");
    runBy("btnBatchRun");
    EXPECT_EQ(fleet.requests(ipA()).at(0).field("oldPass"), TerminalFleet::passwordFor(ipA()));
    EXPECT_EQ(fleet.terminal(ipA())->password(), "87654321");
    // A success changes the password on the terminal and in the list together. If the list kept
    // the old one, the next request to this terminal would be refused.
    EXPECT_EQ(dock->list().at(0).password, "87654321");
    // Unreachable and refused: unchanged.
    EXPECT_EQ(dock->list().at(1).password, TerminalFleet::passwordFor(ipB()));
    EXPECT_EQ(dock->list().at(2).password, TerminalFleet::passwordFor(ipC()));
    // Opens the window again from the saved file, which proves that the new password was written
    // and not just held in memory.
    open(Settings{});
    EXPECT_EQ(dock->list().at(0).password, "87654321");
}

TEST_F(BatchDialogTest, FieldsComeFromTheOperationAndBadValuesStopTheRun) {
    // Choosing an operation creates its input fields, named fld_ and the parameter name. They can
    // be looked up only after this call.
    inDialog<QComboBox>("cbbBatchOperation")->setCurrentIndex(BatchDialog::SetConfig);
    EXPECT_EQ(inDialog<QLineEdit>("fld_companyName")->text(), "人脸识别");
    // The second character is the letter o, so this is not a number.
    inDialog<QLineEdit>("fld_identifyScores")->setText("8o");
    inDialog<QPushButton>("btnBatchRun")->click();
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_TRUE(dialogs.errors[0].contains("8o"));
    EXPECT_FALSE(dialog->running());
    // All values are checked before anything is sent; one bad field keeps the whole batch from
    // starting.
    EXPECT_EQ(fleet.requestCount(ipA()), 0u);
    dialogs.errors.clear();

    inDialog<QLineEdit>("fld_identifyScores")->setText("90");
    runBy("btnBatchRun");
    const auto request = fleet.requests(ipA()).at(0);
    EXPECT_EQ(request.path, "/setConfig");
    // The score is sent as a JSON number: there are no quotes around 90, although it was typed as
    // text.
    EXPECT_NE(request.field("config").find(R"("identifyScores":90)"), std::string::npos);
}

}  // namespace
}  // namespace facedesk::test
