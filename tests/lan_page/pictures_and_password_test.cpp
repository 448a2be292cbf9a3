// Picture senders (unbroken vs line form, missing picture), set parameters,
// and the password change re-initialising the client.
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <nlohmann/json.hpp>

#include "common/base64.h"
#include "tests/lan_page/lan_window_fixture.h"

namespace facedesk::test {
namespace {

// Returns the raw bytes, embedded zeros included, so a result can go straight into base64Encode().
// A file that does not open marks the test as failed but does not stop it; the caller then works
// on an empty string.
std::string fileBytes(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll().toStdString();
}

// A picture file of a few hundred bytes: well over 57, so its Base64 breaks.
QString writePicture(const char* name, const char* format) {
    // The format argument picks the encoder, not the file name's extension, so name and format
    // have to be kept in step by the caller. JPEG is lossy, which is why the tests compare with
    // the bytes read back from the file and not with this image.
    QImage image(16, 12, QImage::Format_RGB32);
    image.fill(QColor(200, 40, 40));
    const QString path = QString::fromLatin1(name);
    EXPECT_TRUE(image.save(path, format));
    return path;
}

// The texts under data and msg differ, so the panel line tells which of them a button shows:
// create takes "guid-1", update takes "M".
const std::string kOk = R"({"success":true,"data":"guid-1","msg":"M"})";

TEST_F(LanWindowTest, FacePhotoIsSentUnbrokenOnCreateAndInLinesOnUpdate) {
    const QString bmp = writePicture("face.bmp", "BMP");
    const std::string bytes = fileBytes(bmp);
    // Base64 turns 57 bytes into 57 / 3 * 4 = 76 characters, one full line. Only a longer file
    // makes base64Encode() and base64EncodeLines() differ, so without this check the comparisons
    // below could pass for the wrong form.
    ASSERT_GT(bytes.size(), 57u);
    // The file dialog is answered from this list, so the name has to be in place before the button
    // is clicked.
    dialogs.files.push_back(bmp);
    click("BitBtn47");
    // The list holds one entry per opened dialog, so this also checks that the click opened
    // exactly one.
    EXPECT_EQ(dialogs.filters, QStringList{QStringLiteral("图片|*.jpg;*.jpeg;*.bmp")});
    EXPECT_FALSE(control<QLabel>("imgFace")->pixmap().isNull());

    terminal().queueReply("/face/create", CannedReply::json(kOk));
    click("BitBtn32");
    auto request = onlyRequest();
    EXPECT_EQ(request.fieldNames(),
              (std::vector<std::string>{"pass", "personId", "faceId", "imgBase64"}));
    // A whole BMP file, headers included, as one unbroken text.
    EXPECT_EQ(request.field("imgBase64"), base64Encode(bytes));
    // The text file ends with a CR LF that the sent field does not have; the Base64 text itself is
    // the same in both.
    EXPECT_EQ(fileBytes("faceBase64.txt"), base64Encode(bytes) + "\r\n");
    EXPECT_EQ(panelLines().last(), "guid-1");

    // The create request has to go first, because the next check expects a single recorded
    // request.
    terminal().clearRequests();
    terminal().queueReply("/face/update", CannedReply::json(kOk));
    // No file is chosen again: update sends the picture loaded for create, so the same bytes are
    // seen in both forms.
    click("BitBtn80");
    request = onlyRequest();
    EXPECT_EQ(request.field("imgBase64"), base64EncodeLines(bytes));
    EXPECT_NE(request.field("imgBase64").find("\r\n"), std::string::npos);
    EXPECT_EQ(panelLines().last(), "M");
}

// With no data in a successful reply there is no new face id to show, and the panel falls back to
// msg. The first test covers the other branch, where data is present and wins over msg.
TEST_F(LanWindowTest, CreateFaceWithoutDataShowsTheReplyText) {
    dialogs.files.push_back(writePicture("face.jpg", "JPG"));
    click("BitBtn47");
    terminal().queueReply("/face/create", CannedReply::json(R"({"success":true,"msg":"done"})"));
    click("BitBtn32");
    EXPECT_EQ(panelLines(), QStringList{"done"});
}

TEST_F(LanWindowTest, LogoUnbrokenBackgroundInLines) {
    const QString jpg = writePicture("logo.jpg", "JPG");
    const std::string bytes = fileBytes(jpg);
    // Both buttons get the same file, one name per click in list order. Any difference between the
    // two sent texts therefore comes from the sender and not from the picture.
    dialogs.files = {jpg, jpg};
    click("BitBtn45");
    click("BitBtn75");

    terminal().queueReply("/changeLogo", CannedReply::json(R"({"success":true})"));
    click("BitBtn36");
    EXPECT_EQ(onlyRequest().field("imgBase64"), base64Encode(bytes));

    terminal().clearRequests();
    terminal().queueReply("/device/setActScreenImg", CannedReply::json(R"({"success":false})"));
    click("BitBtn76");
    EXPECT_EQ(onlyRequest().field("imgBase64"), base64EncodeLines(bytes));
    // Both senders put the whole reply in the panel, whether success is true or false, unlike face
    // create and update, which pick out one member.
    EXPECT_EQ(panelLines(), (QStringList{R"({"success":true})", R"({"success":false})"}));
}

TEST_F(LanWindowTest, SendersWithoutAPictureAskForOneAndSendNothing) {
    dialogs.files.push_back(QString());  // the dialog is cancelled
    click("BitBtn47");
    for (const char* button : {"BitBtn32", "BitBtn80", "BitBtn36", "BitBtn76"}) click(button);
    // The order follows the clicks: create and update share the face picture and so its message,
    // then come logo and background. Each slot is checked on its own, so one empty slot is
    // reported per click.
    EXPECT_EQ(dialogs.messages, (QStringList{"请加载人脸照片！", "请加载人脸照片！",
                                             "请加载Logo图片！", "请加载背景图片！"}));
    EXPECT_EQ(terminal().requestCount(), 0u);
    EXPECT_TRUE(panelLines().isEmpty());
}

TEST_F(LanWindowTest, AFileThatIsNoPictureKeepsTheEarlierOne) {
    const QString good = writePicture("good.jpg", "JPG");
    QFile bad(QStringLiteral("bad.jpg"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a picture");
    bad.close();
    // The first click loads a real picture, the second a file whose content cannot be decoded
    // despite its extension. The second must report one error and leave the stored bytes of the
    // first alone, which the update request then proves.
    dialogs.files = {good, QStringLiteral("bad.jpg")};
    click("BitBtn47");
    click("BitBtn47");
    ASSERT_EQ(dialogs.errors.size(), 1);
    dialogs.errors.clear();

    terminal().queueReply("/face/update", CannedReply::json(kOk));
    click("BitBtn80");
    EXPECT_EQ(onlyRequest().field("imgBase64"), base64EncodeLines(fileBytes(good)));
}

// Each case changes some controls, sends the configuration and compares the whole JSON object, so
// a control wired to the wrong key shows up twice: once where it is missing and once where it
// lands.
TEST_F(LanWindowTest, SetParametersReadsEveryControl) {
    struct Case {
        const char* name;
        std::function<void(LanWindowTest&)> setup;
        // An ordered_json object keeps its keys in insertion order and compares them in that
        // order, so the expected values also fix the order in which the keys are sent.
        nlohmann::ordered_json expected;
    };
    // What an untouched window sends. Types count as well as values: recStrangerTimesThreshold and
    // ttsModStrangerType are strings, while their neighbours such as recStrangerType are numbers.
    const nlohmann::ordered_json defaults = nlohmann::ordered_json::parse(R"({
        "companyName":"人脸识别","identifyDistance":0,"ttsMod":1,"serialPortMod":1,
        "showNameMod":"{name}","identifyScores":80,"saveIdentifyTime":0,"isReboot":true,
        "ttsModType":2,"ttsModContent":"{name}","displayModType":1,"displayModContent":"{name}",
        "comModType":1,"comModContent":"#WG{idcardNum}#","slogan":"","intro":"",
        "recStrangerType":1,"recStrangerTimesThreshold":"3","ttsModStrangerType":"1",
        "ttsModStrangerContent":"注意陌生人","multiplayerDetection":1,"recRank":1,
        "wg":"#WG{idcardNum}#","delayTimeForCloseDoor":500})");
    // Works on a copy of the defaults. Assigning to an existing key replaces the value in place,
    // so the key order still matches; a misspelt key would be appended and make the comparison
    // fail.
    auto with = [&](std::initializer_list<std::pair<const char*, nlohmann::ordered_json>> changes) {
        auto v = defaults;
        for (const auto& [key, value] : changes) v[key] = value;
        return v;
    };
    auto combo = [](LanWindowTest& t, const char* name, int index) {
        t.control<QComboBox>(name)->setCurrentIndex(index);
    };
    const Case cases[] = {
        {"defaults", [](LanWindowTest&) {}, defaults},
        {"custom modes, liveness, WG34 id",
         [&](LanWindowTest& t) {
             // These lists do not simply send their index. In cbbComType index 4 becomes 100,
             // while index 3 in the next case becomes 4; index 1 of cbbRecRank becomes 3, and
             // index 9 of cbbStrangerTimes becomes the string "10".
             combo(t, "cbbTTSType", 2);
             combo(t, "cbbDisplayType", 1);
             combo(t, "cbbComType", 4);
             combo(t, "cbbttsModStrangerType", 2);
             combo(t, "cbbRecRank", 1);
             combo(t, "cbbwg", 3);
             combo(t, "cbbStrangerTimes", 9);
         },
         with({{"ttsModType", 100},
               {"displayModType", 100},
               {"comModType", 100},
               {"ttsModStrangerType", "100"},
               {"recRank", 3},
               {"wg", "#34WG{id}#"},
               {"recStrangerTimesThreshold", "10"}})},
        {"index-based lists and hidden controls",
         [&](LanWindowTest& t) {
             // cbbidentifyDistance sends its index unchanged, 6 for 6, while the other numeric
             // lists here send index + 1, for example 2 for index 1 of cbbttsMod. ComboBox1 turns
             // index 0 into the boolean false.
             combo(t, "cbbidentifyDistance", 6);
             combo(t, "cbbStrangerType", 1);
             combo(t, "cbbmultiplayerDetection", 1);
             combo(t, "ComboBox1", 0);
             combo(t, "cbbttsMod", 1);
             combo(t, "cbbserialPortMod", 2);
             combo(t, "cbbComType", 3);
             // A negative delay is passed on as it was typed, as the number -1.
             t.setText("edtDelayTime", "-1");
         },
         with({{"identifyDistance", 6},
               {"recStrangerType", 2},
               {"multiplayerDetection", 2},
               {"isReboot", false},
               {"ttsMod", 2},
               {"serialPortMod", 3},
               {"comModType", 4},
               {"delayTimeForCloseDoor", -1}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework has already run SetUp() once for the test; running it again per case keeps
        // the control changes and panel lines of one case out of the next.
        SetUp();
        c.setup(*this);
        terminal().queueReply("/setConfig",
                              CannedReply::json(R"({"success":true,"data":{"ok":1}})"));
        click("BitBtn35");
        const auto request = onlyRequest();
        EXPECT_EQ(request.fieldNames(), (std::vector<std::string>{"pass", "config"}));
        // Parsing first makes the check independent of spacing in the sent text, but not of key
        // order.
        EXPECT_EQ(nlohmann::ordered_json::parse(request.field("config")), c.expected);
        EXPECT_EQ(panelLines(), QStringList{R"({"ok":1})"});
    }
}

// The typed text ends in the letter o, not a zero. The conversion has to fail before anything is
// sent, and the error has to quote the text so that the user can find the field.
TEST_F(LanWindowTest, SetParametersStopsOnABadNumberBeforeSending) {
    setText("edtidentifyScores", "8o");
    click("BitBtn35");
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_TRUE(dialogs.errors.front().contains("8o"));
    dialogs.errors.clear();
    EXPECT_EQ(terminal().requestCount(), 0u);
}

TEST_F(LanWindowTest, PasswordChangeSwitchesTheClientOnlyOnSuccess) {
    // A second terminal at another address with the new password. It only sees a request if the
    // client has taken over both the address and the password.
    sim::SimulatedTerminal moved;
    ASSERT_TRUE(moved.start(terminalAddress(1), "87654321"));
    setText("edtNewPass", "87654321");

    terminal().queueReply("/setPassWord", CannedReply::json(R"({"success":false,"msg":"no"})"));
    click("BitBtn38");
    // The request is still authorised with the current password, so pass and oldPass carry the
    // same value.
    EXPECT_EQ(onlyRequest().fields,
              (NameValues{{"pass", "12345678"}, {"oldPass", "12345678"}, {"newPass", "87654321"}}));
    terminal().clearRequests();
    // The door button serves as a probe: the password in its request shows which one the client
    // holds after the refused change.
    click("BitBtn78");
    EXPECT_EQ(onlyRequest().field("pass"), "12345678");

    // Success also moves the client to the address now in edtIP.
    setText("edtIP", QString::fromStdString(terminalAddress(1)));
    terminal().clearRequests();
    terminal().queueReply("/setPassWord", CannedReply::json(R"({"success":true,"data":"ok"})"));
    click("BitBtn38");
    // The change itself still goes to the first terminal although edtIP already names the second;
    // the client moves only after the successful reply.
    EXPECT_EQ(onlyRequest().path, "/setPassWord");
    moved->setReply("/device/openDoorControl", CannedReply::json(R"({"success":true})"));
    click("BitBtn78");
    ASSERT_EQ(moved->requestCount(), 1u);
    EXPECT_EQ(moved->lastRequest().field("pass"), "87654321");
    // The second line is compared with itself, because the reply to the first door request was not
    // set here and its text does not matter. The comparison still fixes that there are exactly
    // four lines.
    EXPECT_EQ(panelLines(), (QStringList{R"({"success":false,"msg":"no"})", panelLines()[1], "ok",
                                         R"({"success":true})"}));
    moved.stop();
}

}  // namespace
}  // namespace facedesk::test
