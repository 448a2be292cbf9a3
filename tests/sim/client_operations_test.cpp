// The console's own client against the simulated terminal: every operation
// of the catalogue, and the state kept between operations.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "client/lan_catalog.h"
#include "client/ovira.h"
#include "client/reply_reader.h"
#include "common/base64.h"
#include "common/time_stamps.h"
#include "sim/simulator.h"
#include "tests/sim/sim_test_support.h"
#include "tests/support/catalogue_rows.h"
#include "tests/support/loopback_allocator.h"
#include "tests/support/wait_until.h"

namespace facedesk {
namespace {

namespace fs = std::filesystem;
using sim::SimulatedTerminal;
using test::jpegBase64;
using test::jpegBytes;

// Addresses of this process's own, so that nothing else answers there.
const char* terminalIp() {
    return test::terminalAddress(0).c_str();
}
// The space makes the password depend on correct form encoding; it travels as pw+1.
constexpr const char* kPass = "pw 1";

bool callSetConfig(TOvira& o, std::string& reData) {
    // A default-constructed config is enough for the reset test, which only needs some config to
    // be stored before it is wiped.
    return o.Offline_setConfig(DeviceConfig{}, reData);
}

// Index 0 is the fixture's person 10001, index 1 the person a case has added.
const Json& person(const Json& state, std::size_t i = 0) {
    return state["persons"][i];
}

// What an operation of the catalogue is tried with and the mark it leaves.
struct RowCase {
    LanValues values;                                    // over the row's defaults
    // The default lets a case give values alone, as face/update does.
    std::function<bool(const Json& state)> effect = {};  // null: nothing to see
};

// Picture files the cases name.
struct Pictures {
    // Each string is the path of a file, not its bytes; the cases pass that path as imgBase64.
    std::string face;    // 40 x 48
    std::string update;  // 80 x 90
    std::string screen;  // 640 x 360
};

// By catalogue path; an operation without a case runs with its defaults.
std::multimap<std::string, RowCase> rowCases(const Pictures& pictures) {
    // One minute ahead of now, so that the fixture's record, stamped moments ago, falls before the
    // limit and is deleted.
    const std::string later = std::to_string(DateTimeToMs(nowLocal()) + 60000);
    return {
        {"person/createOrUpdate",
         {{{"id", "10002"}, {"name", "李四"}},
          [](const Json& s) { return s["persons"].size() == 2; }}},
        {"person/create",
         {{{"id", "10002"}, {"name", "李四"}, {"idcardNum", "C9"}},
          [](const Json& s) { return person(s, 1)["idcardNum"] == "C9"; }}},
        {"person/update",
         {{{"id", "10001"}, {"name", "王五"}},
          [](const Json& s) { return person(s)["name"] == "王五"; }}},
        {"person/delete",
         {{{"id", "10001"}},
          [](const Json& s) { return s["persons"].empty() && s["faces"].empty(); }}},
        {"face/createOrUpdate",
         {{{"faceId", "F2"}, {"imgBase64", pictures.face}},
          [](const Json& s) { return s["faces"].size() == 2; }}},
        {"face/create",
         {{{"faceId", "F2"}, {"imgBase64", pictures.face}},
          [](const Json& s) { return s["faces"].size() == 2; }}},
        {"face/update", {{{"faceId", "20002"}, {"imgBase64", pictures.update}}}},
        {"face/delete", {{{"faceId", "20002"}}, [](const Json& s) { return s["faces"].empty(); }}},
        {"face/takeImg", {{}, [](const Json& s) { return s["faces"].size() == 2; }}},
        {"face/deletePerson",
         {{}, [](const Json& s) { return s["faces"].empty() && s["persons"].size() == 1; }}},
        {"face/icCardRegist", {{}, [](const Json& s) { return person(s)["idcardNum"] != ""; }}},
        {"person/createPasstime",
         {{{"passtime1", "08:00:00,12:00:00"}, {"passtime3", "14:00:00,18:00:00"}},
          [](const Json& s) {
              // The second period is not given, and the first and third still come out joined by a
              // single comma.
              return person(s)["passtime"] == "08:00:00,12:00:00,14:00:00,18:00:00";
          }}},
        {"person/permissionsCreate",
         {{{"time", "2028-03-15 23:59:59"}},
          [](const Json& s) { return person(s)["validUntil"] == "2028-03-15 23:59:59"; }}},
        {"findICRecords",
         {{{"personId", "-1"},
           {"startTime", "2017-09-19 14:20:56"},
           {"endTime", "2099-01-01 00:00:00"}}}},
        {"deleteRecords",
         {{{"time", "2099-09-19 14:21:35"}}, [](const Json& s) { return s["records"].empty(); }}},
        {"deleteRecordsByUnixTime",
         {{{"unixTime", later}}, [](const Json& s) { return s["records"].empty(); }}},
        {"setConfig", {{}, [](const Json& s) { return s["config"]["companyName"] == "人脸识别"; }}},
        {"changeLogo",
         {{{"imgBase64", pictures.face}}, [](const Json& s) { return s["logo"] != ""; }}},
        {"changeLogo", {{{"imgBase64", "-1"}}, [](const Json& s) { return s["logo"] == ""; }}},
        {"setScreenOrt",
         {{{"orientation", "2"}}, [](const Json& s) { return s["screenOrientation"] == 2; }}},
        {"device/setScreenMode",
         {{{"screenMode", "2"}}, [](const Json& s) { return s["screenMode"] == 2; }}},
        {"device/setActScreenImg",
         {{{"imgBase64", pictures.screen}}, [](const Json& s) { return s["screenImage"] != ""; }}},
        {"setBigScreenInfo",
         {{{"info", "第一行\r\n第二行"}},
          [](const Json& s) { return s["bigScreenInfo"] == "第一行\r\n第二行"; }}},
        {"setPassWord",
         {{{"oldPass", kPass}, {"newPass", "new"}},
          [](const Json& s) { return s["password"] == "new"; }}},
        {"setNetInfo",
         {{{"isDHCPMod", "2"},
           {"ip", "192.168.1.9"},
           {"gateway", "192.168.1.1"},
           {"subnetMask", "255.255.255.0"},
           {"DNS", "114.114.114.114"}},
          [](const Json& s) { return s["network"]["ip"] == "192.168.1.9"; }}},
        {"setWifi",
         {{{"ssId", "net"},
           {"pwd", "pw"},
           {"isDHCPMod", "0"},
           {"ip", "10.0.0.9"},
           {"gateway", "10.0.0.1"},
           {"dns", "8.8.8.8"}},
          [](const Json& s) { return s["wifi"]["isDHCPMod"] == false; }}},
        {"setIdentifyCallBack",
         {{{"callbackUrl", "http://127.0.0.1:9/attendance"}},
          [](const Json& s) {
              // Only the stored address is compared, so nothing has to listen on port 9.
              return s["identifyCallbackUrl"] == "http://127.0.0.1:9/attendance";
          }}},
        {"setDeviceHeartBeat",
         {{{"url", "http://127.0.0.1:9/heartbeat"}},
          [](const Json& s) { return s["heartbeatUrl"] == "http://127.0.0.1:9/heartbeat"; }}},
        {"setImgRegCallBack",
         {{{"url", "http://127.0.0.1:9/imgreg"}},
          [](const Json& s) { return s["imgRegUrl"] == "http://127.0.0.1:9/imgreg"; }}},
        {"restartDevice", {{}, [](const Json& s) { return s["restarts"] == 1; }}},
        {"device/reset",
         {{}, [](const Json& s) { return s["persons"].empty() && s["records"].empty(); }}},
        {"device/openDoorControl", {{}, [](const Json& s) { return s["doorOpenings"] == 1; }}},
    };
}

// Gives each test a running terminal and a client that knows its password. Tests count on the
// exact starting state that restart() builds: one person, one face, one record and an empty
// request log. Changing it breaks the totals and record ids they expect.
class ClientOperations : public ::testing::Test {
protected:
    void SetUp() override { restart(); }
    void TearDown() override {
        // The directory exists only if a test downloaded something; the error code keeps a failed
        // removal from throwing.
        std::error_code ignored;
        fs::remove_all(downloads(), ignored);
    }
    // This process's own, so that test programs run side by side.
    static fs::path downloads() {
        return fs::temp_directory_path() / ("facedesk-sim-client-" + std::to_string(::getpid()));
    }

    // A fresh terminal holding person 10001 with face 20002 and one record.
    void restart() {
        ASSERT_TRUE(terminal.start(terminalIp(), kPass));
        ovira.Offline_initialize(terminalIp(), kPass);
        std::string guid, data;
        // A failed ASSERT leaves only this function, but when SetUp made the call googletest also
        // skips the test body.
        ASSERT_TRUE(ovira.Offline_personCreate("10001", "张三", "", guid, data)) << ovira.rltMsg;
        ASSERT_TRUE(ovira.Offline_faceCreate("10001", "20002", jpegBase64(), guid, data))
            << ovira.rltMsg;
        // Recognition follows enrolment, so that the record belongs to person 10001.
        terminal->recognizeNow();
        // The enrolment above made requests of its own. Dropping them lets the row tests expect a
        // count of exactly one.
        terminal->clearRequests();
    }

    std::string download(const std::string& path) {
        const fs::path dir = downloads();
        fs::create_directories(dir);
        const std::string name = path.substr(path.rfind('/') + 1);
        // One test fetches the same name several times; without this, an old copy could pass for
        // the new download.
        fs::remove(dir / name);
        if (!ovira.Offline_DownloadImg(path, name, (dir / name).string())) return {};
        std::ifstream in(dir / name, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    SimulatedTerminal terminal;
    TOvira ovira;
};

// Runs once per catalogue row, with a pointer to the row as parameter. On top of the base fixture
// it writes the picture files that the cases refer to.
class ClientRows : public ClientOperations,
                   public ::testing::WithParamInterface<const LanOperation*> {
protected:
    // The files have to be written and their paths stored before casesOf runs, because rowCases
    // copies those paths into the values.
    void SetUp() override {
        ClientOperations::SetUp();
        fs::create_directories(dir);
        const auto write = [&](const char* name, const std::string& bytes) {
            const fs::path file = dir / name;
            // The temporary stream closes at the end of this statement, so the file is complete
            // before its path is handed out.
            std::ofstream(file, std::ios::binary) << bytes;
            return file.string();
        };
        // The order is that of the fields in Pictures: face, update, screen.
        pictures = {write("face.jpg", jpegBytes()), write("update.jpg", jpegBytes(80, 90)),
                    write("screen.jpg", jpegBytes(640, 360))};
    }

    // The row's cases, or one with its defaults.
    std::vector<RowCase> casesOf(const LanOperation& row) const {
        std::vector<RowCase> found;
        // Kept in a local because the iterators below point into it.
        const auto all = rowCases(pictures);
        // Equal keys keep the order in which they were listed, so changeLogo yields first the case
        // that sets a logo and then the one that clears it.
        const auto [first, last] = all.equal_range(std::string(row.path));
        for (auto it = first; it != last; ++it) found.push_back(it->second);
        // An empty case overrides none of the row's defaults and checks no mark, only that the
        // call succeeds.
        if (found.empty()) found.push_back({});
        return found;
    }

    void TearDown() override {
        // The base class removes its download directory; the picture directory is this class's
        // own.
        ClientOperations::TearDown();
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    // This process's own, so that test programs run side by side.
    const fs::path dir =
        fs::temp_directory_path() / ("facedesk-sim-pictures-" + std::to_string(::getpid()));
    Pictures pictures;
};

TEST(ClientRowCases, EachIsAnOperationOfTheCatalogue) {
    // casesOf would never find a case under a misspelt path, and the row would quietly run with
    // its defaults instead. Only the keys matter here, so the picture paths may be empty.
    for (const auto& [path, c] : rowCases({})) EXPECT_NE(findLanOperation(path), nullptr) << path;
}

TEST_P(ClientRows, SucceedsAndLeavesItsMark) {
    const LanOperation& row = *GetParam();
    bool fresh = true;  // SetUp has started the terminal
    for (const RowCase& c : casesOf(row)) {
        // Later cases of a row get a new terminal, so that neither the mark nor the request count
        // of the previous case carries over.
        if (!fresh) restart();
        fresh = false;
        const LanCallResult result = runLanOperation(ovira, row, c.values);
        EXPECT_TRUE(result.ok) << result.message;
        // An operation must cost exactly one request; restart() has emptied the log beforehand.
        EXPECT_EQ(terminal->requestCount(), 1u);
        if (c.effect) {
            EXPECT_TRUE(c.effect(terminal->state())) << terminal->state().dump();
        }
    }
}

TEST_P(ClientRows, RefusesAWrongPassword) {
    const LanOperation& row = *GetParam();
    // Only the client changes; the terminal keeps kPass.
    ovira.Offline_initialize(terminalIp(), "wrong");
    // Taken before the loop. Refused calls must change nothing, so the cases can share one
    // terminal and a single comparison at the end covers them all.
    const Json before = terminal->state();
    for (const RowCase& c : casesOf(row)) {
        const LanCallResult result = runLanOperation(ovira, row, c.values);
        // sent without ok tells a refusal by the terminal from a request that never reached it.
        EXPECT_TRUE(result.sent) << result.message;
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.message.find("密码错误"), std::string::npos) << result.message;
    }
    EXPECT_EQ(terminal->state(), before);
}

// googletest keeps only the pointers, so the rows themselves must live until the tests have run.
INSTANTIATE_TEST_SUITE_P(Catalogue, ClientRows, ::testing::ValuesIn(test::catalogueRows(true)),
                         test::rowName);

TEST_F(ClientOperations, PersonAndFaceRoundTrip) {
    std::string guid, data;
    ASSERT_TRUE(ovira.Offline_personCreate("10002", "李四", "", guid, data)) << ovira.rltMsg;
    EXPECT_EQ(guid, "10002");
    ASSERT_TRUE(ovira.Offline_findPerson("10002", data)) << ovira.rltMsg;
    EXPECT_EQ(parseReply(data)["name"], "李四");

    // The size differs from the fixture's face, and the download below is compared byte for byte,
    // so the terminal has to serve the JPEG exactly as it was given.
    const std::string photo = jpegBytes(50, 60);
    ASSERT_TRUE(ovira.Offline_faceCreate("10002", "30003", base64Encode(photo), guid, data));
    EXPECT_EQ(guid, "30003");
    ASSERT_TRUE(ovira.Offline_findFace("10002", data)) << ovira.rltMsg;
    Json faces = parseReply(data);
    // The terminal also holds face 20002 of person 10001, so a count of one shows that the search
    // is limited to the person asked for.
    ASSERT_EQ(faces.size(), 1u);
    EXPECT_EQ(faces[0]["faceId"], "30003");
    EXPECT_EQ(faces[0]["path"], std::string("ftp://") + terminalIp() + ":8010/face/30003.jpg");
    EXPECT_EQ(download(faces[0]["path"]), photo) << ovira.rltMsg;

    // An update in the line form replaces the photo the FTP service serves.
    const std::string second = jpegBytes(70, 30);
    ASSERT_TRUE(ovira.Offline_faceUpdate("10002", "30003", base64EncodeLines(second)));
    EXPECT_EQ(download("ftp://h/face/30003.jpg"), second) << ovira.rltMsg;

    ASSERT_TRUE(ovira.Offline_deleteFace("30003"));
    ASSERT_TRUE(ovira.Offline_findFace("10002", data));
    EXPECT_EQ(data, "[]");
    // download() removed the earlier local copy, so an empty result means that the service no
    // longer has the file.
    EXPECT_EQ(download("ftp://h/face/30003.jpg"), "");

    ASSERT_TRUE(ovira.Offline_deletePerson("10002"));
    // Looking for a missing person is an error with a message, whereas a person without faces gave
    // an empty list above.
    EXPECT_FALSE(ovira.Offline_findPerson("10002", data));
    EXPECT_NE(ovira.rltMsg.find("人员不存在"), std::string::npos) << ovira.rltMsg;
}

TEST_F(ClientOperations, SetTimeMovesTheClockThatStampsRecords) {
    const std::int64_t past = DateTimeToMs(makeLocalDateTime(2020, 3, 1, 10, 0, 0));
    // The client's own call takes no time to set, so a past one is posted directly, with the
    // password already form-encoded.
    const auto set = test::httpExchange(std::string("http://") + terminalIp() + ":8090/setTime",
                                        "pass=pw+1&timestamp=" + std::to_string(past));
    ASSERT_NE(set.body.find("2020-03-01 10:00:00"), std::string::npos) << set.body;
    terminal->recognizeNow();

    std::string page;
    // The range covers only the one day in 2020. The fixture's record was stamped with the present
    // time and stays out.
    ASSERT_TRUE(
        ovira.Offline_findRecords("-1", 20, 0, "2020-03-01 00:00:00", "2020-03-02 00:00:00", page))
        << ovira.rltMsg;
    Json records = parseReply(page)["records"];
    ASSERT_EQ(records.size(), 1u) << page;
    // The record's time arrives as text holding milliseconds, the same unit as past.
    const std::int64_t stamped = std::stoll(records[0]["time"].get<std::string>());
    EXPECT_GE(stamped, past);
    // The clock runs on from the time set, so the stamp may lie a little after it; five seconds is
    // the allowance.
    EXPECT_LT(stamped, past + 5000);
    // The picture's folder is named after the terminal's day, not the real one.
    EXPECT_NE(records[0]["path"].get<std::string>().find("/record/2020-03-01/"), std::string::npos);
    QImage image;
    // The test does not know this picture's bytes, so it only requires that they decode as an
    // image.
    EXPECT_TRUE(image.loadFromData(QByteArray::fromStdString(download(records[0]["path"]))));

    // The console's own setTime brings it back to now.
    std::string reply;
    ASSERT_TRUE(ovira.Offline_SetTime(reply)) << ovira.rltMsg;
    terminal->recognizeNow();
    const std::string since = formatFullDateTime(nowLocal() - std::chrono::minutes(1));
    ASSERT_TRUE(ovira.Offline_findRecords("-1", 20, 0, since, "0", page)) << ovira.rltMsg;
    // The fixture's record and the new one; the one of 2020 lies outside.
    records = parseReply(page)["records"];
    ASSERT_EQ(records.size(), 2u) << page;
    // Ids run in order of creation: the fixture's record is 1, the one of 2020 is 2, and the
    // newest is 3 and comes last.
    EXPECT_EQ(records[1]["id"], "3");
}

TEST_F(ClientOperations, CallbacksReachALoopbackReceiver) {
    test::CallbackReceiver receiver(test::testPort());
    // The receiver has to be up before any address is registered, as the first callback is
    // triggered right after.
    ASSERT_TRUE(receiver.listening());
    const std::string serial = terminal->serial();
    std::string data;

    ASSERT_TRUE(ovira.Offline_setDeviceHeartBeat(receiver.url("/heartbeat"), data));
    terminal->heartbeatNow();
    const std::string beat = receiver.waitForLine("心跳：");
    EXPECT_NE(beat.find(std::string(" ") + terminalIp() + " " + serial + " 1 1"), std::string::npos)
        << beat;

    ASSERT_TRUE(ovira.Offline_setIdentifyCallBack(receiver.url("/attendance"), data));
    terminal->recognizeNow();
    const std::string record = receiver.waitForLine("识别记录：");
    // Only the start is compared; what follows the person id is left open.
    EXPECT_TRUE(record.starts_with("识别记录：" + serial + " 10001 ")) << record;

    ASSERT_TRUE(ovira.Offline_setImgRegCallBack(receiver.url("/imgreg"), data));
    // The picture is taken on the terminal, and its face id C1 and address come back through the
    // registration callback.
    ASSERT_TRUE(ovira.Offline_takeimgFace("10001")) << ovira.rltMsg;
    const std::string reg = receiver.waitForLine("注册回调：");
    EXPECT_NE(reg.find(serial + " 10001 C1 ftp://" + terminalIp() + ":8010/face/C1.jpg"),
              std::string::npos)
        << reg;
    QImage taken;
    EXPECT_TRUE(taken.loadFromData(QByteArray::fromStdString(download("ftp://h/face/C1.jpg"))));

    // The receiver shows a line before its answer reaches the simulator.
    test::waitUntil([&] { return terminal->callbackCounts().answered >= 3; });
    // One heartbeat, one record and one registration. The wait ends at three or more, so this line
    // also catches an extra one. The fixture's own record came before an address was set.
    EXPECT_EQ(terminal->callbackCounts().answered, 3u);
}

TEST_F(ClientOperations, RecordsPageByTypeAndPersonAndAreDeleted) {
    std::string card, page, count;
    // The card is registered before the recognitions below, which then yield card records as well
    // as face records.
    ASSERT_TRUE(ovira.Offline_icCardRegist("10001", card));
    EXPECT_EQ(card.size(), 10u) << card;
    for (int i = 0; i < 4; ++i) terminal->recognizeNow();  // one record already there

    // Pages count from 0, so this asks for the second page of two records.
    ASSERT_TRUE(ovira.Offline_findRecords("10001", 2, 1, "0", "0", page)) << ovira.rltMsg;
    const Json faces = parseReply(page);
    ASSERT_TRUE(ovira.Offline_findICRecords("10001", 20, 0, "0", "0", page)) << ovira.rltMsg;
    const Json cards = parseReply(page);
    const auto total = [](const Json& p) { return p["pageInfo"]["total"].get<int>(); };
    // One record from the fixture and four new ones, each counted as either face or card. The
    // total covers all matches, not just the page returned.
    EXPECT_EQ(total(faces) + total(cards), 5);
    EXPECT_GE(total(cards), 2);
    EXPECT_EQ(faces["pageInfo"]["index"], 1);
    // Here size is the number of records on this page, not the length asked for: three face
    // records in pages of two leave one at index 1.
    EXPECT_EQ(faces["records"].size(), faces["pageInfo"]["size"]);
    for (const Json& r : cards["records"]) EXPECT_EQ(r["type"], "card");

    // An unknown person is no error here; the search succeeds and finds nothing.
    ASSERT_TRUE(ovira.Offline_findRecords("99999", 20, 0, "0", "0", page));
    EXPECT_EQ(parseReply(page)["pageInfo"]["total"], 0);

    // One second ahead, so that records stamped just now are covered too.
    ASSERT_TRUE(ovira.Offline_deleteRecordsByUnixTime(DateTimeToMs(nowLocal()) + 1000, count));
    EXPECT_EQ(count, "5");
    EXPECT_TRUE(terminal->state()["records"].empty());
}

TEST_F(ClientOperations, AccessRulesDecideWhetherARecordLetsThePersonIn) {
    // The current wall-clock second is never inside a one-second period an hour away.
    const auto now = nowLocal();
    // Flooring to whole days gives local midnight, so second below runs from 0 to 86399.
    const auto dayStart = std::chrono::floor<std::chrono::days>(now);
    const auto second = std::chrono::duration_cast<std::chrono::seconds>(now - dayStart).count();
    const auto hhmmss = [](long long s) {
        char text[16];
        // Hours, minutes and seconds are split off by division: 3661 gives 01:01:01.
        std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
        return std::string(text);
    };
    // The remainder is at most 86398, so away + 1 never passes 23:59:59. At 23:30:00, 84600 + 3600
    // = 88200 leaves 1801, the period from 00:30:01 to 00:30:02.
    const long long away = (second + 3600) % 86399;
    // New records are appended, so the last one is from the latest recognition. State 1 means let
    // in, 2 means refused.
    const auto lastState = [&] { return terminal->state()["records"].back()["state"].get<int>(); };
    ASSERT_EQ(lastState(), 1);

    ASSERT_TRUE(
        ovira.Offline_createPasstime("10001", hhmmss(away) + "," + hhmmss(away + 1), "", ""))
        << ovira.rltMsg;
    terminal->recognizeNow();
    EXPECT_EQ(lastState(), 2);
    // The period is lifted and state 1 confirmed first, so the refusal at the end can only come
    // from the expired permission.
    ASSERT_TRUE(ovira.Offline_deletePasstime("10001"));
    terminal->recognizeNow();
    EXPECT_EQ(lastState(), 1);

    ASSERT_TRUE(ovira.Offline_createPermissions("10001", "2020-01-01 00:00:00"));
    terminal->recognizeNow();
    EXPECT_EQ(lastState(), 2);
}

TEST_F(ClientOperations, PasswordChangeAndResetAsATerminalDoes) {
    std::string data;
    ASSERT_TRUE(ovira.Offline_setPassword(kPass, "next", data)) << ovira.rltMsg;
    // The client goes on sending the old password after the change, so it is refused until it is
    // initialized again.
    EXPECT_FALSE(ovira.Offline_getDeviceKey(data));
    ovira.Offline_initialize(terminalIp(), "next");
    ASSERT_TRUE(ovira.Offline_getDeviceKey(data));
    EXPECT_EQ(data, terminal->serial());
    // The request itself carries the right password; only the old one named in it is wrong, which
    // has a message of its own.
    EXPECT_FALSE(ovira.Offline_setPassword("not the old one", "x", data));
    EXPECT_NE(ovira.rltMsg.find("原密码错误"), std::string::npos) << ovira.rltMsg;

    // A config and a heartbeat address are stored first, otherwise finding them empty after the
    // reset would prove nothing.
    ASSERT_TRUE(callSetConfig(ovira, data));
    ASSERT_TRUE(ovira.Offline_setDeviceHeartBeat("http://127.0.0.1:9/heartbeat", data));
    ASSERT_TRUE(ovira.Offline_reset(data)) << ovira.rltMsg;
    const Json state = terminal->state();
    EXPECT_TRUE(state["persons"].empty() && state["faces"].empty() && state["records"].empty());
    EXPECT_TRUE(state["config"].is_null());
    EXPECT_EQ(state["heartbeatUrl"], "");
    // Serial and password stay, so the console still reaches the terminal.
    ASSERT_TRUE(ovira.Offline_getDeviceKey(data));
    EXPECT_EQ(data, terminal->serial());
}

}  // namespace
}  // namespace facedesk
