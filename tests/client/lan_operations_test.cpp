// Every LAN operation of the catalogue on the wire: an example per operation
// (method, path, fields in order, success member, rltMsg rule, out-parameters,
// called through its TOvira method), then the edge cases of each group.
// Simulated terminal on a loopback address of this process's own, port 8090.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "client/lan_catalog.h"
#include "client/ovira.h"
#include "client/reply_reader.h"
#include "common/time_stamps.h"
#include "sim/simulator.h"
#include "tests/support/catalogue_rows.h"
#include "tests/support/loopback_allocator.h"

namespace facedesk {
namespace {

using sim::CannedReply;
using sim::NameValues;
using sim::SimulatedTerminal;

// An address of this process's own, so that nothing else answers there.
const char* terminalIp() {
    return test::terminalAddress(0).c_str();
}
// Contains a space so that the encoding shows: forms carry it as pw+1, and the terminal's decoded
// fields give back the original text.
constexpr const char* kPass = "pw 1";
// Stands in for the clock value on both sides of the comparison, since the real stamp differs from
// run to run.
const std::string kAnyStamp = "<clock stamp>";

// Which member of the reply decides: "success" being true, or "result" being 1. A reply that
// carries only the other one is a failure for the operation.
enum class By { Success, Result };
// What rltMsg holds after a reply that parsed: the whole reply in compact form, or just its "msg"
// text, which is empty when the reply has none.
enum class Rlt { Reply, Msg };
using Yield = LanYield;

// The two start texts differ, so a test can tell an untouched parameter from one that was written,
// and also from one that got its neighbour's value.
struct Outs {
    std::string a = "untouched a";
    std::string b = "untouched b";
};

// One operation as the terminal sees it, plus the call that triggers it. FollowsItsRow runs the
// same five checks on each, whether it was written by hand in examples() or derived from the
// catalogue by fromRow().
struct OpCase {
    std::string name;
    std::string method;
    std::string path;
    NameValues fields;  // after "pass", in order (query pairs for GET)
    By by;
    Rlt rlt;
    std::vector<Yield> yields;  // for Outs::a, Outs::b
    // Gets the client and both outputs for every operation; a method with fewer out-parameters
    // simply ignores the rest, and the checks then expect those to be untouched.
    std::function<bool(TOvira&, Outs&)> call;
};

const std::string kPerson = R"({"id":"10001","name":"张三","idcardNum":"C9"})";
// Compared as text, so the order of the members and the type of each value count. Thirteen of the
// 24 values are set by callSetConfig; the others, such as identifyScores 80 or wg, are what
// DeviceConfig starts with.
const std::string kConfig =
    R"({"companyName":"公司","identifyDistance":0,"ttsMod":1,"serialPortMod":2,)"
    R"("showNameMod":"{name}","identifyScores":80,"saveIdentifyTime":3,"isReboot":true,)"
    R"("ttsModType":100,"ttsModContent":"{name}欢迎","displayModType":100,)"
    R"("displayModContent":"{id}","comModType":100,"comModContent":"#{idcardNum}#",)"
    R"("slogan":"","intro":"简介","recStrangerType":1,"recStrangerTimesThreshold":"3",)"
    R"("ttsModStrangerType":"100","ttsModStrangerContent":"陌生人","multiplayerDetection":1,)"
    R"("recRank":2,"wg":"#WG{idcardNum}#","delayTimeForCloseDoor":500})";

// Sets part of the fields and leaves the rest at their defaults, so a changed default in
// DeviceConfig shows up as a difference from kConfig.
bool callSetConfig(TOvira& o, std::string& reData) {
    DeviceConfig c;
    c.companyName = "公司";
    c.serialPortMod = 2;
    c.saveIdentifyTime = 3;
    c.ttsModType = 100;
    c.ttsModContent = "{name}欢迎";
    c.displayModType = 100;
    c.displayModContent = "{id}";
    c.comModType = 100;
    c.comModContent = "#{idcardNum}#";
    c.intro = "简介";
    c.ttsModStrangerType = "100";
    c.ttsModStrangerContent = "陌生人";
    c.recRank = 2;
    return o.Offline_setConfig(c, reData);
}

// The wire as the terminal defines it, one example per operation; the
// catalogue must agree with each.
std::vector<OpCase> examples() {
    using Y = Yield;
    // Builds a fresh list on every call, which is why FollowsItsRow may move an entry out of it.
    return {
        // Core
        {"getDeviceKey",
         "GET",
         "/getDeviceKey",
         {},
         By::Success,
         Rlt::Reply,
         {Y::Data},
         [](TOvira& o, Outs& x) { return o.Offline_getDeviceKey(x.a); }},
        // Persons and faces
        {"createPerson",
         "POST",
         "/person/createOrUpdate",
         {{"person", kPerson}},
         By::Success,
         Rlt::Reply,
         {Y::IdOfData, Y::DataAsJson},
         [](TOvira& o, Outs& x) {
             // The order of the outputs follows the yields: the id taken from "data" goes to the
             // first, the whole "data" as JSON text to the second.
             return o.Offline_createPerson("10001", "张三", "C9", x.a, x.b);
         }},
        {"personCreate",
         "POST",
         "/person/create",
         {{"person", kPerson}},
         By::Success,
         Rlt::Msg,
         {Y::IdOfData, Y::DataAsJson},
         [](TOvira& o, Outs& x) {
             // Sends the same person as createPerson but to another path, and differs in rltMsg:
             // here it is the "msg" text and not the reply.
             return o.Offline_personCreate("10001", "张三", "C9", x.a, x.b);
         }},
        {"personUpdate",
         "POST",
         "/person/update",
         {{"person", kPerson}},
         By::Success,
         Rlt::Msg,
         {},
         [](TOvira& o, Outs&) { return o.Offline_personUpdate("10001", "张三", "C9"); }},
        {"deletePerson",
         "POST",
         "/person/delete",
         {{"id", "10001"}},
         By::Success,
         Rlt::Reply,
         {},
         [](TOvira& o, Outs&) { return o.Offline_deletePerson("10001"); }},
        {"findPerson",
         "GET",
         "/person/find",
         {{"id", "10001"}},
         By::Success,
         Rlt::Reply,
         {Y::DataAsJson},
         [](TOvira& o, Outs& x) { return o.Offline_findPerson("10001", x.a); }},
        {"createFace",
         "POST",
         "/face/createOrUpdate",
         {{"personId", "10001"}, {"faceId", "20002"}, {"imgBase64", "QUJD+/="}},
         By::Result,
         Rlt::Reply,
         {Y::Data, Y::Data},
         [](TOvira& o, Outs& x) {
             // Decided by "result", while faceCreate with the same three fields is decided by
             // "success". Both outputs receive the same "data" text. The + / and = in the image
             // would change the form if they were sent unescaped.
             return o.Offline_createFace("10001", "20002", "QUJD+/=", x.a, x.b);
         }},
        {"faceCreate",
         "POST",
         "/face/create",
         {{"personId", "10001"}, {"faceId", "20002"}, {"imgBase64", "QUJD+/="}},
         By::Success,
         Rlt::Msg,
         {Y::Data, Y::Data},
         [](TOvira& o, Outs& x) {
             return o.Offline_faceCreate("10001", "20002", "QUJD+/=", x.a, x.b);
         }},
        {"faceUpdate",
         "POST",
         "/face/update",
         {{"personId", "10001"}, {"faceId", "20002"}, {"imgBase64", "QUJD\r\nREVG"}},
         By::Success,
         Rlt::Msg,
         {},
         [](TOvira& o, Outs&) { return o.Offline_faceUpdate("10001", "20002", "QUJD\r\nREVG"); }},
        {"deleteFace",
         "POST",
         "/face/delete",
         {{"faceId", "20002"}},
         By::Success,
         Rlt::Reply,
         {},
         [](TOvira& o, Outs&) { return o.Offline_deleteFace("20002"); }},
        {"takeimgFace",
         "POST",
         "/face/takeImg",
         {{"personId", "10001"}},
         By::Success,
         Rlt::Reply,
         {},
         [](TOvira& o, Outs&) { return o.Offline_takeimgFace("10001"); }},
        {"findFace",
         "POST",
         "/face/find",
         {{"personId", "10001"}},
         By::Success,
         Rlt::Reply,
         {Y::Data},
         [](TOvira& o, Outs& x) { return o.Offline_findFace("10001", x.a); }},
        {"ClearFace",
         "POST",
         "/face/deletePerson",
         {{"personId", "10001"}},
         By::Success,
         Rlt::Reply,
         {},
         [](TOvira& o, Outs&) { return o.Offline_ClearFace("10001"); }},
        {"icCardRegist",
         "POST",
         "/face/icCardRegist",
         {{"personId", "10001"}},
         By::Success,
         Rlt::Reply,
         {Y::Data},
         [](TOvira& o, Outs& x) { return o.Offline_icCardRegist("10001", x.a); }},
        // Access times
        {"createPasstime",
         "POST",
         "/person/createPasstime",
         {{"passtime", R"({"personId":"10001","passtime":"08:00:00,12:00:00,14:00:00,18:00:00"})"}},
         By::Result,
         Rlt::Reply,
         {},
         [](TOvira& o, Outs&) {
             // The empty second period is skipped without leaving a comma of its own, so the first
             // and third are joined directly.
             return o.Offline_createPasstime("10001", "08:00:00,12:00:00", "", "14:00:00,18:00:00");
         }},
        {"deletePasstime",
         "POST",
         "/person/deletePasstime",
         {{"personId", "10001"}},
         By::Success,
         Rlt::Reply,
         {},
         [](TOvira& o, Outs&) { return o.Offline_deletePasstime("10001"); }},
        {"createPermissions",
         "POST",
         "/person/permissionsCreate",
         {{"personId", "10001"}, {"time", "2028-03-15 23:59:59"}},
         By::Result,
         Rlt::Reply,
         {},
         [](TOvira& o, Outs&) {
             return o.Offline_createPermissions("10001", "2028-03-15 23:59:59");
         }},
        {"deletePermissions",
         "POST",
         "/person/permissionsDelete",
         {{"personId", "10001"}},
         By::Result,
         Rlt::Reply,
         {},
         [](TOvira& o, Outs&) { return o.Offline_deletePermissions("10001"); }},
        // Records
        {"findRecords",
         "GET",
         "/findRecords",
         {{"personId", "10001"},
          {"length", "20"},
          {"index", "0"},
          {"startTime", "0"},
          {"endTime", "0"}},
         By::Success,
         Rlt::Reply,
         {Y::DataAsJson},
         [](TOvira& o, Outs& x) { return o.Offline_findRecords("10001", 20, 0, "0", "0", x.a); }},
        {"findICRecords",
         "GET",
         "/findICRecords",
         {{"personId", "10001"},
          {"length", "20"},
          {"index", "0"},
          {"startTime", "0"},
          {"endTime", "0"}},
         By::Success,
         Rlt::Reply,
         {Y::DataAsJson},
         [](TOvira& o, Outs& x) { return o.Offline_findICRecords("10001", 20, 0, "0", "0", x.a); }},
        {"deleteRecords",
         "POST",
         "/deleteRecords",
         {{"time", "2017-09-19 14:20:56"}},
         By::Success,
         Rlt::Reply,
         {Y::Data},
         [](TOvira& o, Outs& x) { return o.Offline_deleteRecords("2017-09-19 14:20:56", x.a); }},
        {"deleteRecordsByUnixTime",
         "POST",
         "/deleteRecordsByUnixTime",
         {{"unixTime", "1505802056000"}},
         By::Success,
         Rlt::Reply,
         {Y::Data},
         [](TOvira& o, Outs& x) {
             // The value is far beyond a 32-bit integer, so the parameter has to be 64 bits wide
             // for the digits to arrive whole.
             return o.Offline_deleteRecordsByUnixTime(1505802056000LL, x.a);
         }},
        // Configuration
        {"setConfig",
         "POST",
         "/setConfig",
         {{"config", kConfig}},
         By::Success,
         Rlt::Reply,
         {Y::DataAsJson},
         [](TOvira& o, Outs& x) { return callSetConfig(o, x.a); }},
        {"changeLogo",
         "POST",
         "/changeLogo",
         {{"imgBase64", "-1"}},
         By::Success,
         Rlt::Reply,
         {},
         [](TOvira& o, Outs&) { return o.Offline_changeLogo("-1"); }},
        {"setScreenOrt",
         "POST",
         "/setScreenOrt",
         {{"orientation", "2"}},
         By::Success,
         Rlt::Reply,
         {Y::Reply},
         [](TOvira& o, Outs& x) { return o.Offline_setScreenOrt(2, x.a); }},
        {"setScreenMode",
         "POST",
         "/device/setScreenMode",
         {{"screenMode", "2"}},
         By::Success,
         Rlt::Reply,
         {},
         [](TOvira& o, Outs&) { return o.Offline_setScreenMode(2); }},
        {"setActScreenImg",
         "POST",
         "/device/setActScreenImg",
         {{"imgBase64", "QUJD"}},
         By::Success,
         Rlt::Reply,
         {},
         [](TOvira& o, Outs&) { return o.Offline_setActScreenImg("QUJD"); }},
        {"setBigScreenInfo",
         "POST",
         "/setBigScreenInfo",
         {{"info", "第一行\r\nline 2"}},
         By::Success,
         Rlt::Reply,
         {},
         [](TOvira& o, Outs&) { return o.Offline_setBigScreenInfo("第一行\r\nline 2"); }},
        // Administration
        {"setPassword",
         "POST",
         "/setPassWord",
         {{"oldPass", "old"}, {"newPass", "new"}},
         By::Success,
         Rlt::Reply,
         {Y::Data},
         [](TOvira& o, Outs& x) { return o.Offline_setPassword("old", "new", x.a); }},
        {"setNetInfo",
         "POST",
         "/setNetInfo",
         {{"isDHCPMod", "1"},
          {"ip", "192.168.1.9"},
          {"gateway", "192.168.1.1"},
          {"subnetMask", "255.255.255.0"},
          {"DNS", "114.114.114.114"}},
         By::Success,
         Rlt::Reply,
         {},  // reData is never written
         [](TOvira& o, Outs& x) {
             // The empty yields make the checks expect x.a untouched, although the method takes it
             // as an output and the reply carries a "data".
             return o.Offline_setNetInfo(1, "192.168.1.9", "192.168.1.1", "255.255.255.0",
                                         "114.114.114.114", x.a);
         }},
        {"setWifi",
         "POST",
         "/setWifi",
         {{"wifiMsg",
           R"({"ssId":"net","pwd":"pw","isDHCPMod":true,"ip":"10.0.0.9","gateway":"10.0.0.1","dns":"8.8.8.8"})"}},
         By::Success,
         Rlt::Reply,
         {},
         [](TOvira& o, Outs&) {
             // The mode is a number in the call but a boolean in the JSON: 2 is sent as true here,
             // and SetWifiModeZeroIsFalse shows that 0 is sent as false.
             return o.Offline_setWifi("net", "pw", 2, "10.0.0.9", "10.0.0.1", "8.8.8.8");
         }},
        {"setIdentifyCallBack",
         "POST",
         "/setIdentifyCallBack",
         {{"callbackUrl", "http://192.168.1.188:9901/attendance"}},
         By::Success,
         Rlt::Reply,
         {Y::Data},
         [](TOvira& o, Outs& x) {
             // This address travels in a field called callbackUrl, while the heartbeat and image
             // registration calls use url. A mix-up would still look like a valid form, so the
             // names are checked here.
             return o.Offline_setIdentifyCallBack("http://192.168.1.188:9901/attendance", x.a);
         }},
        {"setDeviceHeartBeat",
         "POST",
         "/setDeviceHeartBeat",
         {{"url", "http://192.168.1.188:9901/heartbeat"}},
         By::Success,
         Rlt::Reply,
         {Y::Data},
         [](TOvira& o, Outs& x) {
             return o.Offline_setDeviceHeartBeat("http://192.168.1.188:9901/heartbeat", x.a);
         }},
        {"setImgRegCallBack",
         "POST",
         "/setImgRegCallBack",
         {{"url", "http://192.168.1.188:9901/imgreg"}},
         By::Success,
         Rlt::Reply,
         {Y::Data},
         [](TOvira& o, Outs& x) {
             return o.Offline_setImgRegCallBack("http://192.168.1.188:9901/imgreg", x.a);
         }},
        {"restartDevice",
         "POST",
         "/restartDevice",
         {},
         By::Success,
         Rlt::Reply,
         {},
         [](TOvira& o, Outs&) { return o.Offline_restartDevice(); }},
        {"SetTime",
         "POST",
         "/setTime",
         {{"timestamp", kAnyStamp}},
         By::Success,
         Rlt::Reply,
         {Y::Reply},
         [](TOvira& o, Outs& x) { return o.Offline_SetTime(x.a); }},
        {"reset",
         "POST",
         "/device/reset",
         {{"delete", "false"}},
         By::Success,
         Rlt::Reply,
         {Y::ReplyWhatever},
         [](TOvira& o, Outs& x) { return o.Offline_reset(x.a); }},
        {"openDoor",
         "POST",
         "/device/openDoorControl",
         {},
         By::Success,
         Rlt::Reply,
         {},
         [](TOvira& o, Outs&) { return o.Offline_openDoor(); }},
    };
}

// Like the fixture of the core tests but without standing replies: each test sets the reply for
// the path it calls. The base of LanWire too, so the catalogue tests get the same terminal and
// client.
class LanOperations : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(terminal.start(terminalIp()));
        ovira.Offline_initialize(terminalIp(), kPass);
    }
    // Frees the address and port, which the SetUp of the next test needs again.
    void TearDown() override { terminal.stop(); }

    SimulatedTerminal terminal;
    TOvira ovira;
};

// Both members say success; "data" is an object with an "id".
const std::string kBoth =
    R"({ "success": true, "result": 1, "msg": "好", "data": { "id": "g1", "n": [1, "二"] } })";
const std::string kBothCompact =
    R"({"success":true,"result":1,"msg":"好","data":{"id":"g1","n":[1,"二"]}})";
// The "data" member alone, printed the same way. As it is an object, Data and DataAsJson give the
// same text; they differ once "data" is itself a text.
const std::string kDataCompact = R"({"id":"g1","n":[1,"二"]})";
// Only the member that the other kind of operation reads says success.
const std::string kOnlySuccess = R"({"success":true,"msg":"m","data":{"id":"g1"}})";
// Here "success" is missing, not false, so the tests also cover how a missing member is read.
const std::string kOnlyResult = R"({"result":1,"msg":"m","data":{"id":"g1"}})";

// The text that each kind of output must hold after the reply kBoth. For this reply Reply and
// ReplyWhatever agree; the difference shows on failure, where just the latter is still written.
std::string expectedOut(Yield y) {
    switch (y) {
        case Yield::Data:
        case Yield::DataAsJson:
            return kDataCompact;
        case Yield::IdOfData:
            return "g1";
        case Yield::Reply:
        case Yield::ReplyWhatever:
            return kBothCompact;
    }
    // Reached by a kind that has no case above; it needs one before a row that uses it can be
    // checked properly.
    return {};
}

// Parses an empty set of values, so each argument gets the default its row declares. A row whose
// defaults do not parse is reported here with the parser's text.
LanArgs defaults(const LanOperation& row) {
    LanArgs args;
    std::string error;
    EXPECT_TRUE(parseLanValues(row, {}, args, error)) << error;
    return args;
}

// What the row itself says, called with its defaults: how an operation new to
// the catalogue is held to its own rules until it has an example.
OpCase fromRow(const LanOperation& row) {
    // The path in a row has no leading slash, while requests and replies use one, so it is added
    // here. The fields stay empty because without an example they are not compared.
    OpCase c{std::string(row.path),
             std::string(lanVerbName(row.verb)),
             "/" + std::string(row.path),
             {},
             row.success == LanSuccess::Success ? By::Success : By::Result,
             row.message == LanMessage::Msg ? Rlt::Msg : Rlt::Reply,
             row.yields,
             {}};
    // Keeps a reference to the row, not a copy, so the row has to live as long as the OpCase. The
    // test passes rows that it gets by pointer as its parameter.
    c.call = [&row](TOvira& o, Outs& x) {
        std::vector<std::string*> outs{&x.a, &x.b};
        // Passes as many outputs as the row yields: none, a, or a and b. The minimum matters
        // because resizing beyond two would append null pointers.
        outs.resize(std::min(outs.size(), row.yields.size()));
        return o.lanCall(row, defaults(row), outs);
    };
    return c;
}

// Holds the examples against the catalogue in one direction: an example whose path is unknown
// fails here. The other direction needs no check, because an operation without an example is
// tested from its row.
TEST(LanWireExamples, EachIsAnOperationOfTheCatalogue) {
    const auto all = examples();
    EXPECT_EQ(all.size(), 38u);  // every HTTP operation; the FTP download has its own tests
    for (const OpCase& c : all) {
        // Drops the leading slash again, since the catalogue looks its paths up without it.
        const LanOperation* row = findLanOperation(c.path.substr(1));
        // The null check comes first, so an unknown path is reported by name and the loop goes on
        // to the next example.
        EXPECT_TRUE(row != nullptr && row->verb != LanVerb::Ftp) << c.path;
    }
}

// One instance per catalogue operation sent over HTTP.
class LanWire : public LanOperations, public ::testing::WithParamInterface<const LanOperation*> {};

// Runs one operation through five replies in turn, changing just the reply between the calls. Each
// call gets new Outs, so a value written by an earlier step cannot hide a missing or unwanted
// write in a later one.
TEST_P(LanWire, FollowsItsRow) {
    const LanOperation& row = *GetParam();
    std::optional<OpCase> example;
    for (OpCase& c : examples()) {
        // Matched by path and not by name: the names in examples() follow the methods of the
        // client, and a row made by fromRow() is named after its path.
        if (c.path == "/" + std::string(row.path)) example = std::move(c);
    }
    if (example) {
        // The catalogue says what the example shows.
        SCOPED_TRACE(example->name);
        // Compares row and example before anything is sent, so a wrong row shows up as such and
        // not just as an odd request.
        EXPECT_EQ(lanVerbName(row.verb), example->method);
        EXPECT_EQ(row.success == LanSuccess::Success, example->by == By::Success);
        EXPECT_EQ(row.message == LanMessage::Msg, example->rlt == Rlt::Msg);
        EXPECT_EQ(row.yields, example->yields);
    }
    const OpCase op = example ? *example : fromRow(row);
    SCOPED_TRACE(op.name);
    terminal->clearRequests();

    // 1. Success: request on the wire, rltMsg, out-parameters.
    terminal->setReply(op.path, CannedReply::json(kBoth));
    Outs outs;
    EXPECT_TRUE(op.call(ovira, outs)) << ovira.rltMsg;
    // Exactly one request per call, so no retry and no extra query beforehand. It is fatal because
    // the lines below read that request.
    ASSERT_EQ(terminal->requestCount(), 1u);
    const auto req = terminal->lastRequest();
    EXPECT_EQ(req.method, op.method);
    EXPECT_EQ(req.path, op.path);
    // The password comes first in every request. The operation's own fields follow, and as the
    // lists are compared as a whole, a wrong order, an extra field or a repeated one fails too.
    NameValues expected{{"pass", kPass}};
    expected.insert(expected.end(), op.fields.begin(), op.fields.end());
    // A GET carries its values in the query and a POST in the body; the checks below make sure
    // that the other place is empty.
    NameValues sent = op.method == "GET" ? req.queryPairs : req.fields;
    if (op.method == "GET") {
        EXPECT_TRUE(req.body.empty());
    } else {
        EXPECT_FALSE(req.hasQuery);
        EXPECT_EQ(req.header("Content-Type"), "application/x-www-form-urlencoded");
    }
    for (auto& [name, value] : sent) {
        // Replaces the real stamp in what was sent. An example with kAnyStamp then matches, while
        // a missing timestamp field still fails.
        if (name == "timestamp") value = kAnyStamp;  // checked in SetTimeSendsTheClockStamp
    }
    if (example) {
        EXPECT_EQ(sent, expected);
    } else {
        // Its fields are checked with the catalogue's own tests.
        ASSERT_FALSE(sent.empty());
        // Without an example just the leading password is checked, which holds for any operation.
        EXPECT_EQ(sent.front(), expected.front());
    }
    // The text 好 is the "msg" of kBoth. In the other case the reply must come back whole and
    // compact, not as it was received.
    EXPECT_EQ(ovira.rltMsg, op.rlt == Rlt::Msg ? "好" : kBothCompact);
    // An output beyond the number of yields must keep its start text, so a method that writes more
    // than its row promises fails here.
    EXPECT_EQ(outs.a, op.yields.size() > 0 ? expectedOut(op.yields[0]) : "untouched a");
    EXPECT_EQ(outs.b, op.yields.size() > 1 ? expectedOut(op.yields[1]) : "untouched b");

    // 2. The other kind's success member alone is failure; out-parameters
    //    stay (Offline_reset excepted).
    const std::string& other = op.by == By::Success ? kOnlyResult : kOnlySuccess;
    // For an operation decided by "success" this reply says "result":1 and nothing else, and the
    // reverse for the others. Accepting either member would pass step 1 and fail here.
    terminal->setReply(op.path, CannedReply::json(other));
    Outs failed;
    EXPECT_FALSE(op.call(ovira, failed));
    EXPECT_EQ(ovira.rltMsg, op.rlt == Rlt::Msg ? "m" : other);
    // Looks at the first output alone, which is where Offline_reset has its reply.
    const bool writesWhatever = !op.yields.empty() && op.yields[0] == Yield::ReplyWhatever;
    EXPECT_EQ(failed.a, writesWhatever ? other : "untouched a");
    EXPECT_EQ(failed.b, "untouched b");

    // 3. The success member of the row alone is success.
    const std::string& own = op.by == By::Success ? kOnlySuccess : kOnlyResult;
    terminal->setReply(op.path, CannedReply::json(own));
    // The mirror image of step 2: it shows that the operation does not ask for both members, which
    // step 1 alone could not tell.
    Outs mine;
    EXPECT_TRUE(op.call(ovira, mine)) << ovira.rltMsg;

    // 4. A success reply without "msg": the "msg" operations leave rltMsg empty.
    terminal->setReply(op.path,
                       CannedReply::json(op.by == By::Success ? R"({"success":true,"data":{}})"
                                                              : R"({"result":1,"data":{}})"));
    Outs noMsg;
    EXPECT_TRUE(op.call(ovira, noMsg)) << ovira.rltMsg;
    // The empty text also shows that "m" from the step before has been cleared and that the whole
    // reply is not used in place of a missing "msg".
    if (op.rlt == Rlt::Msg) {
        EXPECT_EQ(ovira.rltMsg, "");
    } else {
        EXPECT_FALSE(ovira.rltMsg.empty());
    }

    // 5. An empty body: false, rltMsg empty, out-parameters untouched.
    terminal->setReply(op.path, CannedReply::emptyBody());
    // Even Offline_reset writes nothing here, as there is no reply that it could hand over.
    Outs empty;
    EXPECT_FALSE(op.call(ovira, empty));
    EXPECT_EQ(ovira.rltMsg, "");
    EXPECT_EQ(empty.a, "untouched a");
    EXPECT_EQ(empty.b, "untouched b");
}

// The instances come from the catalogue and not from examples(), so a new HTTP operation is tested
// as soon as it has a row.
INSTANTIATE_TEST_SUITE_P(Catalogue, LanWire, ::testing::ValuesIn(test::catalogueRows(true)),
                         test::rowName);

// --- Persons and faces ---------------------------------------------------------

TEST_F(LanOperations, PersonCreateWithEmptyCardNumberKeepsTheMember) {
    terminal->setReply("/person/create",
                       CannedReply::json(R"({"success":true,"msg":"ok","data":{"id":"10001"}})"));
    std::string guid, reData;
    // An empty value is left out of a form, but inside the person JSON the member stays with an
    // empty text. The terminal therefore receives an idcardNum and can tell it from one not given.
    ASSERT_TRUE(ovira.Offline_personCreate("10001", "张三", "", guid, reData));
    EXPECT_EQ(terminal->lastRequest().field("person"),
              R"({"id":"10001","name":"张三","idcardNum":""})");
    EXPECT_EQ(guid, "10001");
    EXPECT_EQ(reData, R"({"id":"10001"})");
    EXPECT_EQ(ovira.rltMsg, "ok");
}

// A terminal may send "data" as an object or as a text that contains JSON. The second reply has
// spaces inside that text, so equal outputs show that it was parsed and printed again, and that
// the id is found in both forms.
TEST_F(LanOperations, DataAsJsonStringAndObjectGiveTheSameOutParameter) {
    terminal->queueReply("/person/createOrUpdate",
                         CannedReply::json(R"({"success":true,"data":{"id":"7","n":"张"}})"));
    terminal->queueReply(
        "/person/createOrUpdate",
        CannedReply::json(R"({"success":true,"data":"{\"id\": \"7\", \"n\": \"张\"}"})"));
    std::string guid1, data1, guid2, data2;
    ASSERT_TRUE(ovira.Offline_createPerson("7", "n", "", guid1, data1));
    ASSERT_TRUE(ovira.Offline_createPerson("7", "n", "", guid2, data2));
    EXPECT_EQ(guid1, "7");
    EXPECT_EQ(guid2, "7");
    EXPECT_EQ(data1, R"({"id":"7","n":"张"})");
    EXPECT_EQ(data2, data1);
}

TEST_F(LanOperations, FaceUpdateWithEmptyImageSendsNoImageField) {
    terminal->setReply("/face/update", CannedReply::json(R"({"success":true})"));
    // Checks the names alone: the image field must be absent, not present with an empty value.
    ASSERT_TRUE(ovira.Offline_faceUpdate("10001", "20002", ""));
    EXPECT_EQ(terminal->lastRequest().fieldNames(),
              (std::vector<std::string>{"pass", "personId", "faceId"}));
}

TEST_F(LanOperations, FindPersonQuery) {
    // Sets a password without a space, so that the query below can be compared letter by letter
    // with no escaping in it.
    ovira.Offline_initialize(terminalIp(), "12345678");
    terminal->setReply("/person/find", CannedReply::json(R"({"success":true,"data":{}})"));
    std::string reData;
    ASSERT_TRUE(ovira.Offline_findPerson("10001", reData));
    EXPECT_EQ(terminal->lastRequest().target, "/person/find?pass=12345678&id=10001");
    EXPECT_EQ(reData, "{}");
}

TEST_F(LanOperations, FindFaceEmptyListIsEmptyArrayText) {
    terminal->setReply("/face/find", CannedReply::json(R"({"success":true,"data":[ ]})"));
    std::string reData;
    // An empty list is a success and gives the two characters [], so a caller can tell "no faces"
    // from an output that was not written.
    ASSERT_TRUE(ovira.Offline_findFace("10001", reData));
    EXPECT_EQ(reData, "[]");
}

// --- Access times --------------------------------------------------------------

TEST_F(LanOperations, PasstimeJoiningOnTheWire) {
    terminal->setReply("/person/createPasstime", CannedReply::json(R"({"result":1})"));
    // The first period is taken as it is, and each later one is added after a comma if it is not
    // empty. That is why an empty second leaves no trace, while an empty first leaves the comma at
    // the front, as in the last case.
    struct {
        const char *p1, *p2, *p3, *joined;
    } cases[] = {
        {"00:00:00,23:59:59", "", "", "00:00:00,23:59:59"},
        {"08:00:00,12:00:00", "", "14:00:00,18:00:00", "08:00:00,12:00:00,14:00:00,18:00:00"},
        {"", "08:00:00,12:00:00", "", ",08:00:00,12:00:00"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(ovira.Offline_createPasstime("10001", c.p1, c.p2, c.p3));
        EXPECT_EQ(terminal->lastRequest().field("passtime"),
                  std::string(R"({"personId":"10001","passtime":")") + c.joined + "\"}");
    }
}

TEST_F(LanOperations, PermissionsWithEmptyTimeSendsNoTimeField) {
    terminal->setReply("/person/permissionsCreate", CannedReply::json(R"({"result":1})"));
    // The operation succeeds without a time; the field is dropped from the form instead of being
    // sent empty.
    ASSERT_TRUE(ovira.Offline_createPermissions("10001", ""));
    EXPECT_EQ(terminal->lastRequest().fieldNames(), (std::vector<std::string>{"pass", "personId"}));
}

TEST_F(LanOperations, ResultTextOneCountsAsOne) {
    terminal->setReply("/person/permissionsDelete", CannedReply::json(R"({"result":"1"})"));
    // The text "1" counts like the number 1. The 2 below fails, so the test is for exactly one and
    // not for anything but zero.
    EXPECT_TRUE(ovira.Offline_deletePermissions("10001"));
    terminal->setReply("/person/permissionsDelete", CannedReply::json(R"({"result":2})"));
    EXPECT_FALSE(ovira.Offline_deletePermissions("10001"));
}

// --- Records -------------------------------------------------------------------

TEST_F(LanOperations, RecordQueriesExactQuery) {
    ovira.Offline_initialize(terminalIp(), "12345678");
    terminal->setReply("/findRecords", CannedReply::json(R"({"success":true,"data":{}})"));
    terminal->setReply("/findICRecords", CannedReply::json(R"({"success":true,"data":{}})"));
    std::string reData;
    // Pins the order of the query and shows that zeros are sent as values and not treated as
    // empty.
    ASSERT_TRUE(ovira.Offline_findRecords("10001", 20, 0, "0", "0", reData));
    EXPECT_EQ(terminal->lastRequest().target,
              "/findRecords?pass=12345678&personId=10001&length=20&index=0&startTime=0&endTime=0");
    ASSERT_TRUE(ovira.Offline_findICRecords("10001", 20, 0, "0", "0", reData));
    EXPECT_EQ(
        terminal->lastRequest().target,
        "/findICRecords?pass=12345678&personId=10001&length=20&index=0&startTime=0&endTime=0");
}

TEST_F(LanOperations, RecordRangeReachesTheTerminalAsTyped) {
    terminal->setReply("/findRecords", CannedReply::json(R"({"success":true,"data":"{}"})"));
    std::string reData;
    // Takes the unusual values together: no person, a length of -1 and times with spaces and
    // colons. In a query the space becomes %20 and the colon %3A, while a form would send the
    // space as +.
    ASSERT_TRUE(
        ovira.Offline_findRecords("", -1, 3, "2017-09-19 14:20:56", "2017-09-19 14:21:35", reData));
    const auto req = terminal->lastRequest();
    // Percent-encoded on the wire; the terminal decodes exactly the typed text.
    EXPECT_NE(req.query.find("&startTime=2017-09-19%2014%3A20%3A56&"), std::string::npos)
        << req.query;
    EXPECT_EQ(req.queryValue("startTime"), "2017-09-19 14:20:56");
    EXPECT_EQ(req.queryValue("endTime"), "2017-09-19 14:21:35");
    EXPECT_EQ(req.queryNames(), (std::vector<std::string>{"pass", "personId", "length", "index",
                                                          "startTime", "endTime"}));
    // The empty personId keeps its name in the query, in line with how a GET treats an empty
    // password.
    EXPECT_EQ(req.queryValue("personId"), "");
    EXPECT_EQ(req.queryValue("length"), "-1");
    EXPECT_EQ(reData, "{}");
}

// Whatever the installer types stays one value: "&", "=", "+", "#" and "?"
// inside it do not split or end the query.
TEST_F(LanOperations, QueryValuesReachTheTerminalExactlyAsTyped) {
    terminal->setReply("/person/find", CannedReply::json(R"({"success":true,"data":{}})"));
    // The %25 is part of the typed text, so its percent sign has to be escaped again and travel as
    // %2525. Sent as it is, the terminal would decode it to a bare percent sign.
    const std::string typed = "a&id=b+c d/#?%25张";
    std::string reData;
    ASSERT_TRUE(ovira.Offline_findPerson(typed, reData)) << ovira.rltMsg;
    const auto req = terminal->lastRequest();
    EXPECT_EQ(req.path, "/person/find");
    // The typed text contains &id=b, which would show up as a second id if the & were not escaped.
    EXPECT_EQ(req.queryNames(), (std::vector<std::string>{"pass", "id"}));
    EXPECT_EQ(req.queryValue("id"), typed);
}

TEST_F(LanOperations, AnAddressCurlCannotUseSaysTheRequestWasNotSent) {
    // The space makes the host part of the address unusable, so the request fails before any
    // connection is made. The fixed start of the message lets a caller tell this from a failure on
    // the line.
    ovira.Offline_initialize(std::string(terminalIp()) + " x", "12345678");
    std::string key = "old";
    EXPECT_FALSE(ovira.Offline_getDeviceKey(key));
    EXPECT_TRUE(ovira.rltMsg.starts_with("Request not sent: ")) << ovira.rltMsg;
    EXPECT_EQ(key, "old");
    EXPECT_EQ(terminal->requestCount(), 0u);
}

TEST_F(LanOperations, RecordPageAsString) {
    // Here "data" is a text with escaped quotes. The output must be the JSON inside it, without
    // the outer quotes and backslashes.
    terminal->setReply(
        "/findRecords",
        CannedReply::json(
            R"({"success":true,"data":"{\"pageInfo\":{\"index\":0,\"length\":20,\"total\":1,\"size\":1},\"records\":[]}"})"));
    std::string reData;
    ASSERT_TRUE(ovira.Offline_findRecords("10001", 20, 0, "0", "0", reData));
    EXPECT_EQ(reData, R"({"pageInfo":{"index":0,"length":20,"total":1,"size":1},"records":[]})");
}

TEST_F(LanOperations, DeleteRecordsByUnixTimeSendsPlainDigits) {
    terminal->setReply("/deleteRecordsByUnixTime",
                       CannedReply::json(R"({"success":true,"data":3})"));
    std::string reData;
    // Thirteen digits must go out without grouping or an exponent. The number 3 in "data" comes
    // back as the text 3, so the output is usable for replies that are not text.
    ASSERT_TRUE(ovira.Offline_deleteRecordsByUnixTime(1700000000123LL, reData));
    EXPECT_EQ(terminal->lastRequest().body, "pass=pw+1&unixTime=1700000000123");
    EXPECT_EQ(reData, "3");
}

// --- Configuration -------------------------------------------------------------

TEST_F(LanOperations, ConfigObjectTypes) {
    terminal->setReply("/setConfig", CannedReply::json(R"({"success":true,"data":{}})"));
    std::string reData;
    ASSERT_TRUE(callSetConfig(ovira, reData));
    // Reads the field back as JSON, so the types can be checked apart from the text comparison in
    // the example.
    const Json config = parseReply(terminal->lastRequest().field("config"));
    ASSERT_EQ(config.size(), 24u);
    EXPECT_TRUE(config["isReboot"].is_boolean());
    // These two look like numbers but are sent as text, while delayTimeForCloseDoor is a true
    // integer; the quotes are part of what the terminal is sent.
    EXPECT_EQ(config["recStrangerTimesThreshold"], "3");
    EXPECT_EQ(config["ttsModStrangerType"], "100");
    EXPECT_EQ(config["slogan"], "");
    EXPECT_EQ(config["wg"], "#WG{idcardNum}#");
    EXPECT_TRUE(config["delayTimeForCloseDoor"].is_number_integer());
}

TEST_F(LanOperations, SetScreenOrtGivesTheSameTextInReDataAndRltMsg) {
    terminal->setReply("/setScreenOrt", CannedReply::json(R"({ "success" : true })"));
    std::string reData;
    // The output is the whole reply here, not its "data", so it equals rltMsg, and both have lost
    // the spaces of the original.
    ASSERT_TRUE(ovira.Offline_setScreenOrt(1, reData));
    EXPECT_EQ(reData, R"({"success":true})");
    EXPECT_EQ(ovira.rltMsg, reData);
}

TEST_F(LanOperations, BigScreenTextLineBreakIsPercentEncoded) {
    terminal->setReply("/setBigScreenInfo", CannedReply::json(R"({"success":true})"));
    // The carriage return and the line feed are escaped one by one as %0D%0A; neither is dropped
    // or turned into the other.
    ASSERT_TRUE(ovira.Offline_setBigScreenInfo("a b\r\nc"));
    EXPECT_EQ(terminal->lastRequest().body, "pass=pw+1&info=a+b%0D%0Ac");
}

TEST_F(LanOperations, EmptyImageAndTextLeaveTheFieldOut) {
    terminal->setReply("/changeLogo", CannedReply::json(R"({"success":true})"));
    terminal->setReply("/setBigScreenInfo", CannedReply::json(R"({"success":true})"));
    // With the only field empty, the body is reduced to the password. Taking a logo away therefore
    // needs another value than an empty text; the example sends -1.
    ASSERT_TRUE(ovira.Offline_changeLogo(""));
    EXPECT_EQ(terminal->lastRequest().body, "pass=pw+1");
    ASSERT_TRUE(ovira.Offline_setBigScreenInfo(""));
    EXPECT_EQ(terminal->lastRequest().body, "pass=pw+1");
}

// --- Administration ------------------------------------------------------------

TEST_F(LanOperations, SetNetInfoNeverWritesReData) {
    terminal->setReply("/setNetInfo", CannedReply::json(R"({"success":true,"data":"x"})"));
    std::string reData = "kept";
    // The reply does carry a "data", so the kept text shows that it is ignored and not merely
    // missing.
    ASSERT_TRUE(ovira.Offline_setNetInfo(1, "a", "b", "c", "d", reData));
    EXPECT_EQ(reData, "kept");
    // The client goes on using the old address. If the terminal moves to the new one, the caller
    // has to call Offline_initialize again.
    EXPECT_EQ(ovira.OfflineUrl, std::string("http://") + terminalIp() + ":8090/");
}

TEST_F(LanOperations, SetWifiModeZeroIsFalse) {
    terminal->setReply("/setWifi", CannedReply::json(R"({"success":true})"));
    // Like the person JSON, the Wi-Fi message keeps its empty members, and the order of all six is
    // fixed by the text compared below.
    ASSERT_TRUE(ovira.Offline_setWifi("n", "", 0, "", "", ""));
    EXPECT_EQ(terminal->lastRequest().field("wifiMsg"),
              R"({"ssId":"n","pwd":"","isDHCPMod":false,"ip":"","gateway":"","dns":""})");
}

TEST_F(LanOperations, SetTimeSendsTheClockStamp) {
    terminal->setReply("/setTime", CannedReply::json(R"({"success":true})"));
    std::string reData;
    // The stamp is enclosed by two readings made with the same functions, so the test needs no
    // tolerance: before, then the one sent, then after.
    const std::int64_t before = DateTimeToMs(nowLocal());
    ASSERT_TRUE(ovira.Offline_SetTime(reData));
    const std::int64_t after = DateTimeToMs(nowLocal());
    const std::string sent = terminal->lastRequest().field("timestamp");
    // Fatal, because std::stoll throws on an empty text.
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.find_first_not_of("0123456789"), std::string::npos) << sent;
    const std::int64_t stamp = std::stoll(sent);
    EXPECT_GE(stamp, before);
    EXPECT_LE(stamp, after);
    EXPECT_EQ(reData, R"({"success":true})");
}

TEST_F(LanOperations, ResetWritesTheReplyOnFailureButNotOnEmptyBodyOrError) {
    terminal->queueReply("/device/reset", CannedReply::json(R"({"success":false,"msg":"no"})"));
    terminal->queueReply("/device/reset", CannedReply::emptyBody());
    terminal->queueReply("/device/reset", CannedReply::html500());
    // The three queued replies are used up in order: a readable failure, an empty body, a server
    // error. Only the first gives the client a reply to hand over, and that one is written
    // although the call returns false.
    std::string reData = "old";
    EXPECT_FALSE(ovira.Offline_reset(reData));
    EXPECT_EQ(terminal->lastRequest().body, "pass=pw+1&delete=false");
    EXPECT_EQ(reData, R"({"success":false,"msg":"no"})");
    // Put back because the first call has changed it. The second leaves it alone, so the third can
    // start from the same text.
    reData = "old";
    EXPECT_FALSE(ovira.Offline_reset(reData));
    EXPECT_EQ(reData, "old");
    EXPECT_FALSE(ovira.Offline_reset(reData));
    EXPECT_EQ(reData, "old");
}

TEST_F(LanOperations, RestartAndOpenDoorWithEmptyPasswordSendEmptyBody) {
    // With no password and no fields of their own, these two requests have nothing to send; the
    // body must be empty and not a bare pass=.
    ovira.Offline_initialize(terminalIp(), "");
    terminal->setReply("/restartDevice", CannedReply::json(R"({"success":true})"));
    terminal->setReply("/device/openDoorControl", CannedReply::json(R"({"success":true})"));
    ASSERT_TRUE(ovira.Offline_restartDevice());
    EXPECT_EQ(terminal->lastRequest().body, "");
    ASSERT_TRUE(ovira.Offline_openDoor());
    EXPECT_EQ(terminal->lastRequest().body, "");
}

}  // namespace
}  // namespace facedesk
