// The command line sends what the window sends: the real window, offscreen,
// clicks a button against a simulated terminal, the program runs the same
// operation with the same values as fields, and the terminal's request log
// must hold the same bytes twice.
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <deque>
#include <functional>

#include "app/dialogs.h"
#include "app/main_window.h"
#include "tests/cli/cli_fixture.h"

namespace facedesk::test {
namespace {

// Collects messages and errors instead of showing them, so no dialog waits for a user. The file
// chooser answers from a queue that the test fills beforehand.
class PictureDialogs : public Dialogs {
public:
    void message(QWidget*, const QString& text) override { messages << text; }
    void error(QWidget*, const QString& text) override { errors << text; }
    QString openFile(QWidget*, const QString&) override {
        // An empty queue gives a null QString; front() on an empty deque would be undefined
        // behaviour.
        if (files.empty()) return {};
        QString file = files.front();
        files.pop_front();
        return file;
    }
    QStringList messages;
    QStringList errors;
    // Each name is handed out once, in the order pushed, so a case queues its file before clicking
    // the button that asks for one.
    std::deque<QString> files;
};

// One window lives through the whole test, so a text set for one case stays in its edit until a
// later case overwrites it.
class WindowParityTest : public OneTerminalTest {
protected:
    void SetUp() override {
        OneTerminalTest::SetUp();
        window = std::make_unique<TfrmFaceOpenDemo>(dialogs);
        text("edtIP", terminalIp());
        text("edtNewPass", kPassword);
        // Clicked only once address and password are filled in. Whatever request this may cause is
        // dropped by the clearRequests() that opens each case.
        click("BitBtn48");
    }
    void TearDown() override {
        // The window goes first, so that an error reported while it is being destroyed is still in
        // the list checked next. One collected error from any case fails the test.
        window.reset();
        EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('\n').toStdString();
    }

public:  // for the table's fill functions
    void text(const char* edit, const std::string& value) {
        auto* widget = window->findChild<QLineEdit*>(QString::fromLatin1(edit));
        // A missing widget fails the test but returns only from this helper; the calling case runs
        // on with the edit unfilled.
        ASSERT_NE(widget, nullptr) << edit;
        widget->setText(QString::fromStdString(value));
    }
    void memo(const char* name, const std::string& value) {
        auto* widget = window->findChild<QPlainTextEdit*>(QString::fromLatin1(name));
        ASSERT_NE(widget, nullptr) << name;
        widget->setPlainText(QString::fromStdString(value));
    }
    void click(const char* button) {
        auto* widget = window->findChild<QPushButton*>(QString::fromLatin1(button));
        ASSERT_NE(widget, nullptr) << button;
        // Qt ignores click() on a disabled button. The test counts requests straight after the
        // clicks, so the request must be complete when this returns.
        widget->click();
    }

    // Declared before the window, which is constructed with it: members are destroyed in reverse
    // order, so the window never outlives its dialogs.
    PictureDialogs dialogs;
    std::unique_ptr<TfrmFaceOpenDemo> window;
};

TEST_F(WindowParityTest, SameRequestBytesAsTheWindow) {
    const std::string picture = writeJpeg("face.jpg");
    struct Case {
        const char* what;
        std::function<void(WindowParityTest&)> fillWindow;
        // Clicked in order, and the whole sequence must cause exactly one request, also where two
        // buttons are listed.
        std::vector<const char*> buttons;
        std::vector<std::string> cli;  // operation and fields
    };
    // The order matters: the parameter set with defaults has to run before the case that changes
    // those texts, because the window is not reset in between.
    const std::vector<Case> cases = {
        {"person with characters the form encodes",
         [](WindowParityTest& t) {
             t.text("edtPersonID", "20001");
             // In form encoding & separates fields, = ends a name, + stands for a space and %
             // starts an escape, so any of them left raw would change the body's meaning.
             t.text("edtname", "李 四&=+%/");
             t.text("edtIdCadNum", " 7~");
         },
         {"BitBtn29"},
         {"person/create", "--field", "id=20001", "--field", "name=李 四&=+%/", "--field",
          "idcardNum= 7~"}},
        {"parameter set with the window's defaults",
         [](WindowParityTest&) {},
         {"BitBtn35"},
         {"setConfig"}},
        {"parameter set with texts changed",
         [](WindowParityTest& t) {
             // Only three texts differ from the defaults, and the command line names only these
             // three; every other parameter has to come out the same on both sides by default.
             t.text("edtcompanyName", "大门 A&B");
             t.text("edtsloganContent", "欢迎\"光临\"");
             t.text("edtDelayTime", "1500");
         },
         {"BitBtn35"},
         {"setConfig", "--field", "companyName=大门 A&B", "--field", "slogan=欢迎\"光临\"",
          "--field", "delayTimeForCloseDoor=1500"}},
        {"periods with an empty middle one",
         [](WindowParityTest& t) {
             t.text("edtPersonID", "20001");
             t.text("MaskEdit1", "08:00:00");
             // MaskEdit1 and MaskEdit2 correspond to passtime1, MaskEdit5 and MaskEdit6 to
             // passtime3. Nothing is typed for the middle period and passtime2 is left off the
             // command line, yet the bytes must agree.
             t.text("MaskEdit2", "12:00:00");
             t.text("MaskEdit5", "14:00:00");
             t.text("MaskEdit6", "18:00:00");
         },
         {"BitBtn70"},
         {"person/createPasstime", "--field", "personId=20001", "--field",
          "passtime1=08:00:00,12:00:00", "--field", "passtime3=14:00:00,18:00:00"}},
        {"record page as a query",
         [](WindowParityTest& t) {
             t.text("edtRecPerID", "30003");
             t.text("edtPageLen", "7");
             t.text("edtPage", "2");
         },
         {"BitBtn43"},
         {"findRecords", "--field", "personId=30003", "--field", "length=7", "--field", "index=2"}},
        {"face photo from a file",
         [&picture](WindowParityTest& t) {
             t.text("edtPersonID", "20002");
             t.text("edtFaceID", "9");
             // The command line gets this same path as the value of imgBase64, not the encoded
             // photo.
             t.dialogs.files.push_back(QString::fromStdString(picture));
         },
         {"BitBtn47", "BitBtn32"},
         {"face/create", "--field", "personId=20002", "--field", "faceId=9", "--field",
          "imgBase64=" + picture}},
        {"face photo in lines",
         [&picture](WindowParityTest& t) {
             t.text("edtPersonID", "20002");
             t.text("edtFaceID", "9");
             t.dialogs.files.push_back(QString::fromStdString(picture));
         },
         {"BitBtn47", "BitBtn80"},
         {"face/update", "--field", "personId=20002", "--field", "faceId=9", "--field",
          "imgBase64=" + picture}},
        {"big-screen text of two lines",
         [](WindowParityTest& t) { t.memo("Memo2", "第一行\n第二行"); },
         {"BitBtn42"},
         {"setBigScreenInfo", "--field", "info=第一行\n第二行"}},
        {"callback URL default", [](WindowParityTest&) {}, {"BitBtn39"}, {"setIdentifyCallBack"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The log is cleared before each side's turn, so a count of one belongs to that side
        // alone.
        terminal()->clearRequests();
        c.fillWindow(*this);
        for (const char* button : c.buttons) click(button);
        ASSERT_EQ(terminal()->requestCount(), 1u);
        // A copy, because the log is cleared before the program runs.
        const sim::RecordedRequest fromWindow = terminal()->lastRequest();

        terminal()->clearRequests();
        std::vector<std::string> args{"--ip", terminalIp(), "--password", kPassword};
        args.insert(args.end(), c.cli.begin(), c.cli.end());
        const CliResult r = runCli(args);
        // Other statuses are accepted: the test compares what was sent, not how the reply was
        // judged.
        EXPECT_NE(r.status, 2) << r.err;
        ASSERT_EQ(terminal()->requestCount(), 1u);
        const sim::RecordedRequest fromCli = terminal()->lastRequest();

        EXPECT_EQ(fromCli.method, fromWindow.method);
        EXPECT_EQ(fromCli.target, fromWindow.target);
        EXPECT_EQ(fromCli.body, fromWindow.body);
        EXPECT_EQ(fromCli.header("Content-Type"), fromWindow.header("Content-Type"));
    }
}

}  // namespace
}  // namespace facedesk::test
