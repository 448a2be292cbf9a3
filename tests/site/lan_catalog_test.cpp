// The registry of LAN operations: it covers every operation of the client, and
// running an entry sends what the client method sends, with typed-in values
// parsed (or refused before anything goes out). A simulated terminal on
// loopback, answering with canned replies so every operation succeeds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "client/lan_catalog.h"
#include "client/ovira.h"
#include "client/reply_reader.h"
#include "common/base64.h"
#include "common/time_stamps.h"
#include "sim/simulator.h"
#include "tests/support/loopback_allocator.h"

namespace facedesk {
namespace {

using sim::CannedReply;
using sim::NameValues;

// An address of this process's own, so that nothing else answers there.
const char* terminalIp() {
    return test::terminalAddress(0).c_str();
}

std::string sourceFile(const std::string& relative) {
    std::ifstream in(std::string(FACEDESK_SOURCE_DIR) + "/" + relative);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(LanCatalog, CoversEveryOperationOfTheClient) {
    // Every Offline_ method declared by the client...
    const std::string header = sourceFile("client/ovira.h");
    const std::regex method(R"(bool (Offline_\w+)\()");
    std::set<std::string> methods;
    for (std::sregex_iterator it(header.begin(), header.end(), method), end; it != end; ++it)
        methods.insert((*it)[1]);
    ASSERT_GT(methods.size(), 35u);
    for (const auto& m : methods) EXPECT_NE(findLanOperation(m), nullptr) << m;
    EXPECT_EQ(lanOperations().size(), methods.size());

    // ... and every terminal path the client sends to, with its verb.
    const std::regex declared(R"re(LanOp k\w+\{"([^"]+)", (?:LanVerb::)?(Get|Post))re");
    int paths = 0;
    for (const auto& file : std::filesystem::directory_iterator(FACEDESK_SOURCE_DIR "/client")) {
        if (file.path().extension() != ".cpp") continue;
        const std::string text = sourceFile("client/" + file.path().filename().string());
        for (std::sregex_iterator it(text.begin(), text.end(), declared), end; it != end; ++it) {
            ++paths;
            const LanOperation* op = findLanOperation((*it)[1].str());
            ASSERT_NE(op, nullptr) << (*it)[1];
            EXPECT_EQ(op->verb, (*it)[2] == "Get" ? "GET" : "POST") << (*it)[1];
        }
    }
    EXPECT_EQ(paths + 1, int(lanOperations().size()));  // + the FTP download
}

class LanCatalogRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(terminal.start(terminalIp(), "pw"));
        ovira.Offline_initialize(terminalIp(), "pw");
        picture = std::filesystem::temp_directory_path() /
                  ("facedesk_catalog_" + std::to_string(::getpid()) + ".jpg");
        std::ofstream(picture, std::ios::binary) << std::string(100, '\xAB');
    }
    void TearDown() override {
        terminal.stop();
        std::filesystem::remove(picture);
    }

    sim::SimulatedTerminal terminal;
    TOvira ovira;
    std::filesystem::path picture;
};

// The names and values a request carried after "pass": form fields, query
// pairs, or the members of the one JSON object some operations pack them in.
NameValues sentAfterPass(const sim::RecordedRequest& r) {
    NameValues sent = r.method == "GET" ? r.queryPairs : r.fields;
    if (!sent.empty() && sent.front().first == "pass") sent.erase(sent.begin());
    if (sent.size() == 1 && sent.front().second.starts_with("{")) {
        NameValues members;
        const Json object = parseReply(sent.front().second);
        for (const auto& [name, value] : object.items())
            members.emplace_back(name, value.is_string() ? value.get<std::string>() : value.dump());
        return members;
    }
    return sent;
}

TEST_F(LanCatalogRun, EachOperationSendsItsParametersInOrder) {
    // Operations whose wire form is not one value per parameter (setTime's
    // stamp comes from the clock: its own test is in the client's tests).
    const std::map<std::string, NameValues> packed = {
        {"device/reset", {{"delete", "false"}}},
        {"person/createPasstime", {{"personId", "v0"}, {"passtime", "v1,v2,v3"}}},
        {"setWifi",
         {{"ssId", "v0"},
          {"pwd", "v1"},
          {"isDHCPMod", "true"},
          {"ip", "v3"},
          {"gateway", "v4"},
          {"dns", "v5"}}},
    };
    terminal->setDefaultReply(
        CannedReply::json(R"({"success":true,"result":1,"data":{"id":"7"}})"));
    for (const LanOperation& op : lanOperations()) {
        if (op.verb == "FTP") continue;
        SCOPED_TRACE(std::string(op.path));
        LanValues values;
        NameValues expected;
        for (std::size_t i = 0; i < op.params.size(); ++i) {
            const LanParam& p = op.params[i];
            std::string value = "v" + std::to_string(i);
            std::string wire = value;
            if (p.kind == LanParamKind::Number) value = wire = std::to_string(i + 1);
            if (p.kind == LanParamKind::Flag) value = "1", wire = "true";
            if (p.kind == LanParamKind::PictureFile) {
                value = picture.string();
                const std::string bytes(100, '\xAB');
                wire = p.lines ? base64EncodeLines(bytes) : base64Encode(bytes);
            }
            values[std::string(p.name)] = value;
            expected.emplace_back(p.name, wire);
        }
        if (const auto it = packed.find(std::string(op.path)); it != packed.end())
            expected = it->second;

        terminal->clearRequests();
        const LanCallResult result = runLanOperation(ovira, op, values);
        EXPECT_TRUE(result.sent && result.ok) << result.message;
        ASSERT_EQ(terminal->requestCount(), 1u);
        const auto request = terminal->lastRequest();
        EXPECT_EQ(request.path, "/" + std::string(op.path));
        EXPECT_EQ(request.method, op.verb);
        NameValues sent = sentAfterPass(request);
        if (op.path == "setTime" && sent.size() == 1 && sent[0].first == "timestamp") sent.clear();
        EXPECT_EQ(sent, expected);
        EXPECT_EQ(result.message, ovira.rltMsg);
        EXPECT_EQ(!result.data.empty(), op.yieldsData);
    }
}

TEST_F(LanCatalogRun, DefaultsAreTheConsolesOwn) {
    // The parameter set's defaults: what "设置参数" sends with untouched controls.
    terminal->setReply("/setConfig", CannedReply::json(R"({"success":true,"data":{}})"));
    ASSERT_TRUE(runLanOperation(ovira, *findLanOperation("setConfig"), {}).ok);
    std::string reData;
    ASSERT_TRUE(ovira.Offline_setConfig(DeviceConfig{}, reData));
    const auto requests = terminal->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].field("config"), requests[1].field("config"));

    terminal->setReply("/findRecords", CannedReply::json(R"({"success":true,"data":{}})"));
    ASSERT_TRUE(runLanOperation(ovira, *findLanOperation("findRecords"), {}).ok);
    EXPECT_EQ(terminal->lastRequest().query,
              "pass=pw&personId=10001&length=20&index=0&startTime=0&endTime=0");
}

TEST_F(LanCatalogRun, BadValuesAreRefusedBeforeAnythingIsSent) {
    const std::filesystem::path big = picture.string() + ".big";
    std::ofstream(big).close();
    std::filesystem::resize_file(big, kLanPictureFileLimit + 1);
    const struct {
        const char* op;
        LanValues values;
        const char* reason;
    } cases[] = {
        {"setScreenOrt", {{"orientation", "8o"}}, "\"8o\" is not a whole number"},
        {"setScreenOrt", {{"orientation", " 1"}}, "not a whole number"},
        {"findRecords", {{"length", "2147483648"}}, "32-bit"},
        {"setConfig", {{"isReboot", "yes"}}, "neither true nor false"},
        {"setTime", {{"timestamp", "1"}}, "setTime has no field \"timestamp\""},
        {"face/create", {{"imgBase64", "/nonexistent/face.jpg"}}, "cannot read"},
        {"face/create", {{"imgBase64", "/tmp"}}, "is not a file"},
        {"face/create", {{"imgBase64", big.string()}}, "larger than 8 MiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op);
        const LanCallResult result = runLanOperation(ovira, *findLanOperation(c.op), c.values);
        EXPECT_FALSE(result.sent);
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.message.find(c.reason), std::string::npos) << result.message;
    }
    EXPECT_EQ(terminal->requestCount(), 0u);
    std::filesystem::remove(big);
}

TEST_F(LanCatalogRun, ClearingTheLogoAndTheStampOfNow) {
    terminal->setDefaultReply(CannedReply::json(R"({"success":true,"data":1})"));
    ASSERT_TRUE(runLanOperation(ovira, *findLanOperation("changeLogo"), {{"imgBase64", "-1"}}).ok);
    EXPECT_EQ(terminal->lastRequest().field("imgBase64"), "-1");

    // An empty stamp means now, as the button "删除记录（当前时间戳前）" sends it.
    const std::int64_t before = DateTimeToMs(nowLocal());
    ASSERT_TRUE(runLanOperation(ovira, *findLanOperation("deleteRecordsByUnixTime"), {}).ok);
    const std::int64_t sent = std::stoll(terminal->lastRequest().field("unixTime"));
    EXPECT_GE(sent, before);
    EXPECT_LE(sent, DateTimeToMs(nowLocal()));
}

}  // namespace
}  // namespace facedesk
