// The terminal's answers to malformed or refused requests, straight from the
// model: every one is the terminal's error reply, and none changes the state.
#include <gtest/gtest.h>

#include "common/base64.h"
#include "sim/terminal_model.h"
#include "tests/sim/sim_test_support.h"

namespace facedesk::sim {
namespace {

// One request and the refusal expected for it. The status defaults to 200 because most refusals
// are told in the JSON body alone; only a wrong method (405) and an unknown path (404) set it.
struct BadCase {
    const char* method;
    const char* path;
    NameValues fields;  // "pass" is added
    const char* msg;    // part of the reply's "msg"
    int status = 200;
};

// SetUp stores this very person, so creating it again is the duplicate case, and id 10001 serves
// wherever a case needs a person that exists. Id 7 is never stored and stands for a missing one.
const std::string kPerson = R"({"id":"10001","name":"张三","idcardNum":""})";

// Returns a full configuration as JSON text with one member altered, so that a refusal can be
// blamed on that member. `value` is itself JSON text: 3 gives a number, while a 3 in escaped
// quotes gives a string. The type matters, as the threshold is held as the string "3" and the
// number 3 is among the refused cases.
std::string config(const std::string& member, const std::string& value) {
    Json c = {{"companyName", "x"},
              {"identifyDistance", 0},
              {"ttsMod", 1},
              {"serialPortMod", 1},
              {"showNameMod", "{name}"},
              {"identifyScores", 80},
              {"saveIdentifyTime", 0},
              {"isReboot", true},
              {"ttsModType", 2},
              {"ttsModContent", ""},
              {"displayModType", 1},
              {"displayModContent", ""},
              {"comModType", 1},
              {"comModContent", ""},
              {"slogan", ""},
              {"intro", ""},
              {"recStrangerType", 1},
              {"recStrangerTimesThreshold", "3"},
              {"ttsModStrangerType", "1"},
              {"ttsModStrangerContent", ""},
              {"multiplayerDetection", 1},
              {"recRank", 1},
              {"wg", ""},
              {"delayTimeForCloseDoor", 500}};
    // The marker is not valid JSON, so it cannot be mistaken for a value to parse. It takes the
    // member out, for the case where a required one is absent.
    if (value == "<none>") {
        c.erase(member);
    } else {
        // Replaces the member or, if the name is new, adds it; the case with "extra" relies on the
        // latter to send a member the terminal does not know.
        c[member] = Json::parse(value);
    }
    return c.dump();
}

// The table of refusals, run in order against one model. A case usually keeps its other fields
// acceptable, so that the expected message can only come from the field meant. When adding one,
// make sure it is really refused: an accepted request would change the state for the cases after
// it and fail the final comparison.
std::vector<BadCase> badRequests() {
    // Forty arrays inside each other, 41 levels once placed in the person object. The brackets
    // balance, so the text is well-formed JSON and its refusal is not one of syntax.
    const std::string deep = std::string(40, '[') + std::string(40, ']');
    return {
        {"POST", "/person/create", {}, "缺少参数person"},
        {"POST", "/person/create", {{"person", "not json"}}, "参数person无效"},
        {"POST", "/person/create", {{"person", "[1]"}}, "参数person无效"},
        {"POST",
         "/person/create",
         {{"person", R"({"id":"a/b","name":"x","idcardNum":""})"}},
         "参数person.id无效"},
        {"POST",
         "/person/create",
         {{"person", R"({"id":"1","name":"","idcardNum":""})"}},
         "参数person.name无效"},
        {"POST",
         "/person/create",
         {{"person", R"({"id":"1","name":"x"})"}},
         "参数person.idcardNum无效"},
        {"POST",
         "/person/create",
         {{"person", R"({"id":1,"name":"x","idcardNum":""})"}},
         "参数person.id无效"},
        {"POST",
         "/person/create",
         {{"person", R"({"id":"1","name":"x","idcardNum":"","n":)" + deep + "}"}},
         "参数person无效"},
        {"POST", "/person/create", {{"person", kPerson}}, "人员ID已存在"},
        {"POST",
         "/person/update",
         {{"person", R"({"id":"7","name":"x","idcardNum":""})"}},
         "人员不存在"},
        {"POST", "/person/delete", {{"id", "7"}}, "人员不存在"},
        {"GET", "/person/find", {{"id", ""}}, "缺少参数id"},
        {"POST", "/face/create", {{"personId", "10001"}, {"faceId", "9"}}, "缺少参数imgBase64"},
        {"POST",
         "/face/create",
         {{"personId", "10001"}, {"faceId", "9"}, {"imgBase64", "!!not base64!!"}},
         "图片不是有效的Base64编码"},
        {"POST",
         "/face/create",
         {{"personId", "10001"}, {"faceId", "9"}, {"imgBase64", base64Encode("plain text")}},
         "图片无法解码"},
        {"POST",
         "/face/create",
         {{"personId", "7"}, {"faceId", "9"}, {"imgBase64", test::jpegBase64()}},
         "人员不存在"},
        {"POST",
         "/face/create",
         {{"personId", "10001"}, {"faceId", "../x"}, {"imgBase64", test::jpegBase64()}},
         "参数faceId无效"},
        {"POST",
         "/face/update",
         {{"personId", "10001"}, {"faceId", "9"}, {"imgBase64", test::jpegBase64()}},
         "人脸不存在"},
        {"POST", "/face/delete", {{"faceId", "9"}}, "人脸不存在"},
        {"POST", "/face/takeImg", {{"personId", "7"}}, "人员不存在"},
        {"POST",
         "/person/createPasstime",
         {{"passtime", R"({"personId":"10001","passtime":"08:00:00"})"}},
         "参数passtime.passtime无效"},
        {"POST",
         "/person/createPasstime",
         {{"passtime", R"({"personId":"10001","passtime":",08:00:00,12:00:00"})"}},
         "参数passtime.passtime无效"},
        {"POST",
         "/person/createPasstime",
         {{"passtime", R"({"personId":"10001","passtime":"12:00:00,08:00:00"})"}},
         "参数passtime.passtime无效"},
        {"POST",
         "/person/createPasstime",
         {{"passtime", R"({"personId":"10001","passtime":"24:00:00,25:00:00"})"}},
         "参数passtime.passtime无效"},
        {"POST",
         "/person/permissionsCreate",
         {{"personId", "10001"}, {"time", "2028-02-30 00:00:00"}},
         "参数time无效"},
        {"POST", "/person/permissionsCreate", {{"personId", "10001"}}, "缺少参数time"},
        {"GET",
         "/findRecords",
         {{"personId", "-1"},
          {"length", "0"},
          {"index", "0"},
          {"startTime", "0"},
          {"endTime", "0"}},
         "参数length无效"},
        {"GET",
         "/findRecords",
         {{"personId", "-1"},
          {"length", "20"},
          {"index", "-1"},
          {"startTime", "0"},
          {"endTime", "0"}},
         "参数index无效"},
        {"GET",
         "/findRecords",
         {{"personId", "-1"},
          {"length", "20"},
          {"index", "0"},
          {"startTime", "yesterday"},
          {"endTime", "0"}},
         "参数startTime无效"},
        {"GET",
         "/findRecords",
         {{"personId", "-1"},
          {"length", "20"},
          {"index", "0"},
          {"startTime", "2020-01-02 00:00:00"},
          {"endTime", "2020-01-01 00:00:00"}},
         "开始时间晚于结束时间"},
        {"GET", "/findRecords", {{"personId", "-1"}, {"length", "20"}}, "缺少参数index"},
        {"POST", "/deleteRecordsByUnixTime", {{"unixTime", "12ab"}}, "参数unixTime无效"},
        {"POST", "/setConfig", {{"config", config("wg", "<none>")}}, "参数config.wg无效"},
        {"POST",
         "/setConfig",
         {{"config", config("isReboot", "\"true\"")}},
         "参数config.isReboot无效"},
        {"POST",
         "/setConfig",
         {{"config", config("ttsModType", "3")}},
         "参数config.ttsModType无效"},
        {"POST",
         "/setConfig",
         {{"config", config("recStrangerTimesThreshold", "3")}},
         "参数config.recStrangerTimesThreshold无效"},
        {"POST", "/setConfig", {{"config", config("extra", "1")}}, "参数config.extra无效"},
        {"POST", "/changeLogo", {{"imgBase64", "QUJD"}}, "图片无法解码"},
        {"POST",
         "/device/setActScreenImg",
         {{"imgBase64", base64Encode(test::jpegBytes(1921, 10))}},
         "背景图不能大于1920×1080"},
        {"POST", "/setScreenOrt", {{"orientation", "3"}}, "参数orientation无效"},
        {"POST", "/setPassWord", {{"oldPass", "pw"}, {"newPass", "a b"}}, "参数newPass无效"},
        {"POST", "/setPassWord", {{"oldPass", "other"}, {"newPass", "ab"}}, "原密码错误"},
        {"POST", "/setNetInfo", {{"isDHCPMod", "2"}, {"gateway", "1.1.1.1"}}, "缺少参数ip"},
        {"POST",
         "/setNetInfo",
         {{"isDHCPMod", "2"},
          {"ip", "10.0.0.2"},
          {"gateway", "10.0.0.1"},
          {"subnetMask", "255.0.255.0"},
          {"DNS", "8.8.8.8"}},
         "参数subnetMask无效"},
        {"POST", "/setNetInfo", {{"isDHCPMod", "1"}, {"ip", "10.0.0.256"}}, "参数ip无效"},
        {"POST",
         "/setWifi",
         {{"wifiMsg", R"({"ssId":"","pwd":"","isDHCPMod":true,"ip":"","gateway":"","dns":""})"}},
         "参数wifiMsg.ssId无效"},
        {"POST",
         "/setWifi",
         {{"wifiMsg", R"({"ssId":"n","pwd":"","isDHCPMod":false,"ip":"","gateway":"","dns":""})"}},
         "参数wifiMsg.ip无效"},
        {"POST",
         "/setIdentifyCallBack",
         {{"callbackUrl", "ftp://127.0.0.1/x"}},
         "参数callbackUrl无效"},
        {"POST", "/setDeviceHeartBeat", {{"url", "http://127.0.0.1:99999/x"}}, "参数url无效"},
        {"POST", "/setImgRegCallBack", {{"url", "http://a b/"}}, "参数url无效"},
        {"POST", "/setTime", {{"timestamp", "-5"}}, "参数timestamp无效"},
        {"POST", "/device/reset", {{"delete", "maybe"}}, "参数delete无效"},
        {"GET", "/person/create", {{"person", kPerson}}, "请求方法错误", 405},
        {"POST", "/getDeviceKey", {}, "请求方法错误", 405},
        {"POST", "/no/such/operation", {}, "接口不存在", 404},
    };
}

// Drives a TerminalModel by direct calls, with no socket between. Each test starts with a newly
// opened model that holds one person, and reads replies and callbacks from the returned answer.
class TerminalModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(model.open("SERIAL", "pw", "", error)) << error;
        // Checks the reply's text because a refusal would also come with status 200; without the
        // person, many later cases would fail for the wrong reason.
        ASSERT_NE(
            call("POST", "/person/create", {{"person", kPerson}}).body.find("\"success\":true"),
            std::string::npos);
    }
    LanAnswer call(const char* method, const char* path, NameValues fields,
                   const char* pass = "pw") {
        // Puts the password in front of the other fields. A null `pass` leaves the field out
        // altogether, which differs from sending it empty. `fields` is a copy, so the caller's
        // table stays as it was.
        if (pass != nullptr) fields.insert(fields.begin(), {"pass", pass});
        return model.handle({method, path, std::move(fields)});
    }

    TerminalModel model{ModelSettings{"127.0.3.9", 8010, {}, {}}};
};

TEST_F(TerminalModelTest, BadFieldsGetTheTerminalsErrorReplyAndChangeNothing) {
    // Compared once, after all cases. A mismatch there does not name the case, but one wrongly
    // accepted should already have failed its own checks in the loop.
    const Json before = stateToJson(model.state());
    for (const BadCase& c : badRequests()) {
        // Names the path and the first field's value in a failure message; cases without fields
        // are guarded, as they have no first element.
        SCOPED_TRACE(std::string(c.path) + " " + (c.fields.empty() ? "" : c.fields[0].second));
        const LanAnswer a = call(c.method, c.path, c.fields);
        EXPECT_EQ(a.status, c.status);
        const Json reply = Json::parse(a.body);
        EXPECT_EQ(reply["success"], false);
        EXPECT_EQ(reply["result"], 0);
        // Looks for a part of the message, so the terminal may add detail around it.
        EXPECT_NE(reply["msg"].get<std::string>().find(c.msg), std::string::npos) << a.body;
        // A refused request must not trigger a callback either.
        EXPECT_TRUE(a.callbacks.empty());
    }
    EXPECT_EQ(stateToJson(model.state()), before);
}

TEST_F(TerminalModelTest, PasswordIsCheckedBeforeAnythingElse) {
    // Empty, wrong case, trailing space, and no field at all. The element type is spelled out
    // because it cannot be deduced from a list that mixes string literals with nullptr.
    for (const char* pass : std::initializer_list<const char*>{"", "PW", "pw ", nullptr}) {
        const LanAnswer a = call("POST", "/person/delete", {{"id", "10001"}}, pass);
        // Streaming a null char pointer is not allowed, hence the replacement text.
        EXPECT_EQ(Json::parse(a.body)["msg"], "密码错误") << (pass ? pass : "no pass field");
    }
    // Person 10001 exists, so the deletion would have worked with the right password; the count
    // proves that none of the four attempts got that far.
    EXPECT_EQ(model.state().persons.size(), 1u);
}

TEST_F(TerminalModelTest, RepliesCarryBothSuccessMembersAndTheData) {
    const Json key = Json::parse(call("GET", "/getDeviceKey", {}).body);
    // Compares the whole reply, so a missing or an additional member fails as well as a wrong
    // value.
    EXPECT_EQ(key, Json::parse(R"({"success":true,"result":1,"msg":"操作成功","data":"SERIAL"})"));
    const Json all = Json::parse(call("GET", "/person/find", {{"id", "-1"}}).body);
    // Id -1 returns a list of the stored persons, here just the one from SetUp.
    EXPECT_EQ(all["data"], Json::parse(R"([{"id":"10001","name":"张三","idcardNum":""}])"));
}

TEST_F(TerminalModelTest, RecordsBeyondTheCapDropTheOldest) {
    // A model of its own, since the fixture's one is built without these limits. The last number,
    // 3, is the cap on records.
    TerminalModel small{ModelSettings{"127.0.3.9", 8010, {}, StateLimits{10, 10, 3}}};
    std::string error;
    ASSERT_TRUE(small.open("S", "pw", "", error));
    for (int i = 0; i < 5; ++i) small.recognize();
    ASSERT_EQ(small.state().records.size(), 3u);
    // Five recognitions get ids 1 to 5. With room for three, 1 and 2 are dropped and 3, 4 and 5
    // stay, so ids go on counting and are not reused.
    EXPECT_EQ(small.state().records.front().id, 3);
    EXPECT_EQ(small.state().records.back().id, 5);
}

TEST_F(TerminalModelTest, CallbacksCarryTheCallbackServersFields) {
    // Three different URLs, so that a callback can be traced to the setting it came from. The
    // model returns callbacks as data, so nothing has to listen on port 1.
    ASSERT_NE(
        call("POST", "/setIdentifyCallBack", {{"callbackUrl", "http://127.0.0.1:1/attendance"}})
            .body.find("\"success\":true"),
        std::string::npos);
    call("POST", "/setDeviceHeartBeat", {{"url", "http://127.0.0.1:1/heartbeat"}});
    call("POST", "/setImgRegCallBack", {{"url", "http://127.0.0.1:1/imgreg"}});
    // Reduces a form body to its field names in the order sent. The comparisons below therefore
    // fix the order too, not just the set of names.
    const auto names = [](const std::string& body) {
        std::vector<std::string> out;
        for (const auto& [name, value] : splitPairs(body, true)) out.push_back(name);
        return out;
    };
    const auto record = model.recognize();
    // Asserted before record[0] is read, which would be out of bounds on an empty list.
    ASSERT_EQ(record.size(), 1u);
    EXPECT_EQ(names(record[0].body),
              (std::vector<std::string>{"deviceKey", "personId", "time", "type"}));
    const auto beat = model.heartbeat();
    ASSERT_EQ(beat.size(), 1u);
    EXPECT_EQ(names(beat[0].body),
              (std::vector<std::string>{"deviceKey", "time", "ip", "personCount", "faceCount"}));
    // This callback comes with the answer to the request, whereas the two above are returned by
    // recognize and heartbeat directly.
    const auto taken = call("POST", "/face/takeImg", {{"personId", "10001"}}).callbacks;
    ASSERT_EQ(taken.size(), 1u);
    // Shows that the picture URL was used and not the recognition one, though both are set.
    EXPECT_EQ(taken[0].url, "http://127.0.0.1:1/imgreg");
    EXPECT_EQ(names(taken[0].body), (std::vector<std::string>{"deviceKey", "personId", "time", "ip",
                                                              "imgPath", "faceId", "featureKey"}));
}

}  // namespace
}  // namespace facedesk::sim
