// Buttons that read a few controls, call one operation and write one panel
// line: which request each sends and which text lands in the panel.
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QPlainTextEdit>
#include <functional>

#include "common/time_stamps.h"
#include "tests/lan_page/lan_window_fixture.h"

namespace facedesk::test {
namespace {

// Three different texts, so the panel shows which part of a reply a button picks: "D" for data,
// "M" for msg, or the whole reply.
const std::string kOk = R"({"success":true,"result":1,"data":"D","msg":"M"})";
// Has no data member. A button that shows msg on failure gives "E"; one that shows the reply gives
// this whole text.
const std::string kFail = R"({"success":false,"msg":"E"})";
const std::string kAny = "\x01any";  // a field whose value the case does not fix

// Takes the window itself because the setup functions in the table get no fixture. The result is
// null when no child has both this name and this type, and the setups use it unchecked, so name
// and type have to match the form.
template <typename T>
T* find(TfrmFaceOpenDemo& w, const char* name) {
    return w.findChild<T*>(QString::fromLatin1(name));
}

// One row of the table: what to prepare, which button to click, the one request expected and the
// one panel line expected. Rows are filled by position, so a new member has to be added to every
// row or placed at the end with a default.
struct ButtonCase {
    const char* name;
    const char* button;
    std::function<void(TfrmFaceOpenDemo&)> setup;
    // Also decides where the sent values are looked up: in the query string for "GET", in the form
    // fields otherwise.
    std::string method;
    // Serves twice, as the path the prepared reply is queued under and as the path the recorded
    // request must have.
    std::string path;
    NameValues sent;  // form fields, or query pairs of a GET, in order
    std::string reply;
    std::string panel;
};

// For rows that send the controls just as a new window shows them.
const auto none = [](TfrmFaceOpenDemo&) {};
const std::string kPass = "12345678";
// Compared as text, so key order and the absence of spaces count. An empty card number is sent as
// an empty string, not left out.
const std::string kPerson = R"({"id":"10001","name":"张三","idcardNum":""})";

// The table is built when the test calls this, so terminalIp() runs then and not during static
// initialisation. Rows do not depend on each other, since each one gets its own window; their
// order is free.
std::vector<ButtonCase> cases() {
    return {
        // Network, clock, power, door.
        {"set IP, manual mode",
         "BitBtn41",
         [](TfrmFaceOpenDemo& w) { find<QComboBox>(w, "cbbdhcp")->setCurrentIndex(1); },
         "POST",
         "/setNetInfo",
         {{"pass", kPass},
          {"isDHCPMod", "2"},
          {"ip", terminalIp()},
          {"gateway", "192.168.1.1"},
          {"subnetMask", "255.255.255.0"},
          {"DNS", "114.114.114.114"}},
         kOk,
         kOk},  // the reply even on success
        {"set IP, DHCP mode fails",
         "BitBtn41",
         none,
         "POST",
         "/setNetInfo",
         {{"pass", kPass},
          {"isDHCPMod", "1"},
          {"ip", terminalIp()},
          {"gateway", "192.168.1.1"},
          {"subnetMask", "255.255.255.0"},
          {"DNS", "114.114.114.114"}},
         kFail,
         kFail},
        {"restart", "BitBtn63", none, "POST", "/restartDevice", {{"pass", kPass}}, kOk, kOk},
        {"set time",
         "BitBtn68",
         none,
         "POST",
         "/setTime",
         {{"pass", kPass}, {"timestamp", kAny}},
         kOk,
         kOk},
        {"reset fails",
         "BitBtn67",
         none,
         "POST",
         "/device/reset",
         {{"pass", kPass}, {"delete", "false"}},
         kFail,
         kFail},
        {"open door",
         "BitBtn78",
         none,
         "POST",
         "/device/openDoorControl",
         {{"pass", kPass}},
         kFail,
         kFail},
        // Screen and logo.
        {"portrait",
         "BitBtn40",
         [](TfrmFaceOpenDemo& w) { find<QComboBox>(w, "cbbScreenOrt")->setCurrentIndex(1); },
         "POST",
         "/setScreenOrt",
         {{"pass", kPass}, {"orientation", "2"}},
         kOk,
         kOk},
        {"custom screen mode",
         "BitBtn74",
         [](TfrmFaceOpenDemo& w) { find<QComboBox>(w, "cbbScreenMode")->setCurrentIndex(1); },
         "POST",
         "/device/setScreenMode",
         {{"pass", kPass}, {"screenMode", "2"}},
         kOk,
         kOk},
        {"clear logo without a picture",
         "btnClearLogo",
         none,
         "POST",
         "/changeLogo",
         {{"pass", kPass}, {"imgBase64", "-1"}},
         kFail,
         kFail},
        {"big-screen text keeps CR LF",
         "BitBtn42",
         [](TfrmFaceOpenDemo& w) {
             // The control holds its lines separated by a bare LF; the request has to carry CR LF,
             // as the expected value of this row shows.
             find<QPlainTextEdit>(w, "Memo2")->setPlainText(QStringLiteral("第一行\n第二行"));
         },
         "POST",
         "/setBigScreenInfo",
         {{"pass", kPass}, {"info", "第一行\r\n第二行"}},
         kOk,
         kOk},
        // Persons.
        {"create person",
         "BitBtn29",
         none,
         "POST",
         "/person/create",
         {{"pass", kPass}, {"person", kPerson}},
         R"({"success":true,"data":{"id":"10001"},"msg":"M"})",
         R"({"id":"10001"})"},
        {"create person fails",
         "BitBtn29",
         none,
         "POST",
         "/person/create",
         {{"pass", kPass}, {"person", kPerson}},
         kFail,
         "E"},
        {"update person",
         "BitBtn79",
         [](TfrmFaceOpenDemo& w) { find<QLineEdit>(w, "edtIdCadNum")->setText("IC7"); },
         "POST",
         "/person/update",
         {{"pass", kPass}, {"person", R"({"id":"10001","name":"张三","idcardNum":"IC7"})"}},
         kOk,
         "M"},
        {"delete person fails: reply shown",
         "BitBtn30",
         none,
         "POST",
         "/person/delete",
         {{"pass", kPass}, {"id", "10001"}},
         kFail,
         kFail},
        {"delete person",
         "BitBtn30",
         none,
         "POST",
         "/person/delete",
         {{"pass", kPass}, {"id", "10001"}},
         kOk,
         kOk},
        {"find person",
         "BitBtn31",
         none,
         "GET",
         "/person/find",
         {{"pass", kPass}, {"id", "10001"}},
         R"({"success":true,"data":{"id":"10001","name":"张三"}})",
         R"({"id":"10001","name":"张三"})"},
        {"clear faces",
         "BitBtn69",
         none,
         "POST",
         "/face/deletePerson",
         {{"pass", kPass}, {"personId", "10001"}},
         kOk,
         kOk},
        {"delete face",
         "BitBtn33",
         [](TfrmFaceOpenDemo& w) { find<QLineEdit>(w, "edtFaceID")->setText("F9"); },
         "POST",
         "/face/delete",
         {{"pass", kPass}, {"faceId", "F9"}},
         kFail,
         kFail},
        {"take photo",
         "BitBtn34",
         none,
         "POST",
         "/face/takeImg",
         {{"pass", kPass}, {"personId", "10001"}},
         kOk,
         kOk},
        // Time periods and validity.
        {"default periods",
         "BitBtn70",
         none,
         "POST",
         "/person/createPasstime",
         {{"pass", kPass}, {"passtime", R"({"personId":"10001","passtime":"00:00:00,23:59:59"})"}},
         kOk,
         kOk},
        {"half period dropped, third kept",
         "BitBtn70",
         [](TfrmFaceOpenDemo& w) {
             // Only one end of the second period is filled in. A period needs both ends, so this
             // one is left out of the sent list, while the first keeps its default
             // 00:00:00,23:59:59.
             find<QLineEdit>(w, "MaskEdit3")->setText("08:00:00");
             // The third period is complete and must follow the first directly: the dropped one
             // leaves neither an empty entry nor an extra comma, giving four times in all.
             find<QLineEdit>(w, "MaskEdit5")->setText("14:00:00");
             find<QLineEdit>(w, "MaskEdit6")->setText("18:00:00");
         },
         "POST",
         "/person/createPasstime",
         {{"pass", kPass},
          {"passtime", R"({"personId":"10001","passtime":"00:00:00,23:59:59,14:00:00,18:00:00"})"}},
         kOk,
         kOk},
        {"delete periods",
         "BitBtn71",
         none,
         "POST",
         "/person/deletePasstime",
         {{"pass", kPass}, {"personId", "10001"}},
         kFail,
         kFail},
        {"validity",
         "BitBtn72",
         none,
         "POST",
         "/person/permissionsCreate",
         {{"pass", kPass}, {"personId", "10001"}, {"time", "2028-03-15 23:59:59"}},
         kOk,
         kOk},
        {"delete validity",
         "BitBtn73",
         none,
         "POST",
         "/person/permissionsDelete",
         {{"pass", kPass}, {"personId", "10001"}},
         kOk,
         kOk},
        // Callback addresses.
        {"recognition callback",
         "BitBtn39",
         none,
         "POST",
         "/setIdentifyCallBack",
         {{"pass", kPass}, {"callbackUrl", "http://192.168.1.188:9901/attendance"}},
         kOk,
         "D"},
        {"heartbeat callback fails",
         "BitBtn64",
         none,
         "POST",
         "/setDeviceHeartBeat",
         {{"pass", kPass}, {"url", "http://192.168.1.188:9901/heartbeat"}},
         kFail,
         kFail},
        {"registration callback",
         "BitBtn65",
         none,
         "POST",
         "/setImgRegCallBack",
         {{"pass", kPass}, {"url", "http://192.168.1.188:9901/imgreg"}},
         kOk,
         "D"},
        // Record deletion: always the end picker, in the form CheckBox1 picks.
        {"delete records up to the end picker",
         "BitBtn44",
         [](TfrmFaceOpenDemo& w) {
             // Moves the start picker far away from the end picker. The sent time stays 2017-09-19
             // 14:21:35, which shows that the start picker has no part in a deletion.
             find<QDateTimeEdit>(w, "dtpStart")->setDate(QDate(2001, 1, 1));
         },
         "POST",
         "/deleteRecords",
         {{"pass", kPass}, {"time", "2017-09-19 14:21:35"}},
         kOk,
         "D"},
        {"delete records, old firmware form",
         "BitBtn44",
         [](TfrmFaceOpenDemo& w) { find<QCheckBox>(w, "CheckBox1")->setChecked(true); },
         "POST",
         "/deleteRecords",
         {{"pass", kPass}, {"time", "2017-09-19-00-00-00"}},
         kFail,
         kFail},
        {"delete records before now",
         "BitBtn66",
         none,
         "POST",
         "/deleteRecordsByUnixTime",
         {{"pass", kPass}, {"unixTime", kAny}},
         kOk,
         "D"},
    };
}

// Runs every row through the same steps: new window, address, setup, click, then request and
// panel. The rows share the terminal and the dialogs, so what the terminal recorded has to be
// cleared between them.
TEST_F(LanWindowTest, SimpleButtonsSendTheirControlsAndShowTheOutcome) {
    // The loop keeps the returned vector alive until it ends, so the references to its rows stay
    // valid.
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        // A new window per row brings all controls back to their defaults and empties the panel;
        // otherwise a setup would leak into later rows and the single-line check at the end would
        // fail.
        window = std::make_unique<TfrmFaceOpenDemo>(dialogs);
        // The new window has to be pointed at the simulated terminal before the button under test
        // is used. Setting the field comes first, because the click on BitBtn48 is what takes it
        // over.
        setText("edtIP", QString::fromLatin1(terminalIp()));
        click("BitBtn48");
        c.setup(*window);
        // Comes after the connect click, so that whatever was recorded up to here is not counted
        // as the request of the button under test.
        terminal().clearRequests();
        terminal().queueReply(c.path, CannedReply::json(c.reply));

        click(c.button);

        const RecordedRequest request = onlyRequest();
        EXPECT_EQ(request.method, c.method);
        EXPECT_EQ(request.path, c.path);
        // Refers into the recorded request, which is why that is held in a local for the rest of
        // the iteration.
        const NameValues& sent = c.method == "GET" ? request.queryPairs : request.fields;
        // Has to stop the test on a mismatch: the loop below indexes both lists with the same
        // counter. The rows after a mismatch are then not run.
        ASSERT_EQ(sent.size(), c.sent.size());
        for (std::size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i].first, c.sent[i].first);
            // Skips only the value; the field's name and position are still checked. The rows that
            // use this send the current time, whose range is checked by the test on stamps below.
            if (c.sent[i].second != kAny) {
                EXPECT_EQ(sent[i].second, c.sent[i].second);
            }
        }
        // Exactly one line is expected. Deleting a person shows the whole reply either way, while
        // creating one shows the data on success and "E", the msg, on failure.
        EXPECT_EQ(panelLines(), QStringList{QString::fromStdString(c.panel)});
    }
}

// An empty text must not be mistaken for "nothing to show" or for an empty panel that the next
// line may fill. Two empty outcomes and one reply therefore give three lines, the first two empty.
TEST_F(LanWindowTest, AnEmptyOutcomeIsALineOfItsOwnEvenWhenItComesFirst) {
    // Success without data: the data text is empty and still takes a line.
    terminal().queueReply("/setIdentifyCallBack", CannedReply::json(R"({"success":true})"));
    click("BitBtn39");
    terminal().queueReply("/setDeviceHeartBeat", CannedReply::json(R"({"success":true})"));
    click("BitBtn64");
    terminal().queueReply("/device/openDoorControl", CannedReply::json(kFail));
    click("BitBtn78");
    // Were empty lines dropped, only the reply would remain; were the first one swallowed by the
    // empty panel, there would be two lines.
    EXPECT_EQ(panelLines(), (QStringList{"", "", QString::fromStdString(kFail)}));
}

TEST_F(LanWindowTest, StampsAreMillisecondsOfTheLocalClockFromTheBase) {
    // Milliseconds from 1970-01-01 08:00:00 on the local clock, whatever the zone.
    const auto stampNow = [] { return DateTimeToMs(nowLocal()); };
    // No reply is queued, because only the sent stamp is looked at here.
    for (const char* button : {"BitBtn66", "BitBtn68"}) {
        terminal().clearRequests();
        // Reading the same clock before and after the click brackets the stamp, so the test needs
        // no fixed time.
        const long long before = stampNow();
        click(button);
        const long long after = stampNow();
        const auto request = onlyRequest();
        // The stamp is the second field, after the password. The size check keeps the index in
        // range, and any other count ends as an empty text.
        const std::string stamp = request.fields.size() == 2 ? request.fields[1].second : "";
        // Must stop here on an empty text, since std::stoll throws when there is no number to
        // read.
        ASSERT_FALSE(stamp.empty()) << button;
        // The second of slack leaves room for a stamp cut to whole seconds: one taken at 56.700
        // and sent as 56.000 lies 700 ms before the first reading.
        EXPECT_GE(std::stoll(stamp), before - 1000) << button;
        EXPECT_LE(std::stoll(stamp), after + 1000) << button;
    }
}

}  // namespace
}  // namespace facedesk::test
