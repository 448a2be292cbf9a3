// The catalogue of LAN operations: its rows are well formed and cover every
// operation of the client, and running a row sends its parameters in order,
// with typed-in values parsed (or refused before anything goes out). A
// simulated terminal on a loopback address of this process's own, answering
// with canned replies so every operation succeeds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

#include "client/lan_catalog.h"
#include "client/ovira.h"
#include "client/reply_reader.h"
#include "common/base64.h"
#include "common/time_stamps.h"
#include "sim/simulator.h"
#include "tests/support/catalogue_rows.h"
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
    // A file that cannot be opened yields an empty string and no error, so callers must notice by
    // themselves that nothing was found in it.
    std::ifstream in(std::string(FACEDESK_SOURCE_DIR) + "/" + relative);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The parameters a field is made of, in order.
std::vector<std::string_view> sourcesOf(const LanField& field) {
    std::vector<std::string_view> sources;
    // A plain field is its own parameter. A member without a from list reads the parameter of its
    // own name; one with a list is built from those parameters instead.
    if (field.encoding == LanEncoding::Param) sources.push_back(field.name);
    for (const LanMember& m : field.members) {
        if (m.from.empty()) sources.push_back(m.name);
        sources.insert(sources.end(), m.from.begin(), m.from.end());
    }
    return sources;
}

TEST(LanCatalog, RowsAreWellFormed) {
    std::set<std::string_view> paths;
    for (const LanOperation& op : lanOperations()) {
        SCOPED_TRACE(std::string(op.path));
        EXPECT_TRUE(paths.insert(op.path).second) << "path given twice";
        EXPECT_FALSE(op.summary.empty());
        EXPECT_EQ(op.summary.find("Offline_"), std::string_view::npos);
        std::set<std::string_view> params;
        for (const LanParam& p : op.params) {
            EXPECT_TRUE(params.insert(p.name).second) << p.name << " given twice";
            EXPECT_FALSE(p.help.empty()) << p.name;
            // These three checks are implications, written as "not the first, or the second": a
            // number may be narrow, but a parameter that defaults to now must be a wide number,
            // since a millisecond stamp does not fit in 32 bits.
            EXPECT_TRUE(!p.nowWhenEmpty || (p.kind == LanParamKind::Number && p.wide)) << p.name;
            EXPECT_TRUE(!p.lines || p.kind == LanParamKind::PictureFile) << p.name;
            EXPECT_TRUE(!p.crlf || p.kind == LanParamKind::Text) << p.name;
        }
        if (op.verb == LanVerb::Ftp) {
            // An FTP row describes no request fields or reply data, so the field checks below do
            // not apply to it.
            EXPECT_TRUE(op.fields.empty() && op.yields.empty());
            continue;
        }
        // Every field is made of parameters the row has, and every parameter
        // reaches the wire: none is dropped silently.
        std::set<std::string_view> sent;
        std::set<std::string_view> used;
        for (const LanField& f : op.fields) {
            EXPECT_TRUE(sent.insert(f.name).second) << f.name << " sent twice";
            for (const auto source : sourcesOf(f)) {
                EXPECT_EQ(params.count(source), 1u) << f.name << " reads " << source;
                used.insert(source);
            }
        }
        // A row without fields sends its parameters directly under their own names, so there is no
        // mapping to compare. Otherwise the two sets must be equal: a parameter missing from used
        // would be asked for and then never sent.
        if (!op.fields.empty()) {
            EXPECT_EQ(used, params);
        }
    }
}

TEST(LanCatalog, EveryClientMethodIsARow) {
    // Each Offline_ method of the client but the two without an exchange of
    // their own (initialize, the FTP download) is a call of one row.
    const std::string header = sourceFile("client/ovira.h");
    const std::regex method(R"(bool (Offline_\w+)\()");
    int methods = 0;
    for (std::sregex_iterator it(header.begin(), header.end(), method), end; it != end; ++it)
        ++methods;
    // Catches a header that could not be read or no longer matches the pattern, before the counts
    // are compared.
    ASSERT_GT(methods, 35);

    // Finds only calls with the path written as a literal right after the parenthesis. A path
    // passed in a variable would be missed, and the count at the end would no longer match.
    const std::regex call(R"re(lanCall\("([^"]+)")re");
    std::set<std::string> called;
    for (const auto& file : std::filesystem::directory_iterator(FACEDESK_SOURCE_DIR "/client")) {
        if (file.path().extension() != ".cpp") continue;
        const std::string text = sourceFile("client/" + file.path().filename().string());
        for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it) {
            const LanOperation* op = findLanOperation((*it)[1].str());
            EXPECT_TRUE(op != nullptr && op->verb != LanVerb::Ftp) << (*it)[1];
            // Two methods that share a row would make the totals agree by accident while another
            // row went unused, so a repeated path is an error.
            EXPECT_TRUE(called.insert((*it)[1]).second) << (*it)[1] << " called twice";
        }
    }
    // The download counts among the methods but makes no lanCall, hence the one added.
    EXPECT_EQ(int(called.size()) + 1, methods);  // + Offline_DownloadImg
}

class LanCatalogRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(terminal.start(terminalIp(), "pw"));
        // Address and password must match those the terminal was started with just above.
        ovira.Offline_initialize(terminalIp(), "pw");
        // The process id keeps test processes that run side by side from overwriting or removing
        // each other's picture.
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
    // A GET carries its values in the query and the other requests in form fields; both are
    // brought into the same list of pairs.
    NameValues sent = r.method == "GET" ? r.queryPairs : r.fields;
    // Dropped only from the front. A password sent anywhere else stays in the list and makes the
    // comparison with the expected names fail.
    if (!sent.empty() && sent.front().first == "pass") sent.erase(sent.begin());
    // A lone value that starts with a brace is the packed object, so a person field holding id and
    // name becomes those two pairs. Values that are not strings are written as JSON text, 3 as
    // "3", which is how numbers and flags are expected.
    if (sent.size() == 1 && sent.front().second.starts_with("{")) {
        NameValues members;
        const Json object = parseReply(sent.front().second);
        for (const auto& [name, value] : object.items())
            members.emplace_back(name, value.is_string() ? value.get<std::string>() : value.dump());
        return members;
    }
    return sent;
}

class LanCatalogRows : public LanCatalogRun,
                       public ::testing::WithParamInterface<const LanOperation*> {};

// What the row sends after "pass", by name, with the value wherever it is a
// parameter's own (an example value per parameter); the other encodings are
// held to their exact bytes by the client's wire tests.
using Expected = std::vector<std::pair<std::string, std::optional<std::string>>>;

TEST_P(LanCatalogRows, SendsItsParametersInOrder) {
    const LanOperation& op = *GetParam();
    terminal->setDefaultReply(
        CannedReply::json(R"({"success":true,"result":1,"data":{"id":"7"}})"));
    LanValues values;
    std::map<std::string_view, std::string> wire;
    for (std::size_t i = 0; i < op.params.size(); ++i) {
        const LanParam& p = op.params[i];
        // Each parameter gets a value of its own, v0, v1 and so on or its position plus one for
        // numbers, so two that were swapped would be noticed. Flags are typed as 1 to show that
        // they go out as true.
        std::string value = "v" + std::to_string(i);
        std::string sent = value;
        if (p.kind == LanParamKind::Number) value = sent = std::to_string(i + 1);
        if (p.kind == LanParamKind::Flag) value = "1", sent = "true";
        if (p.kind == LanParamKind::PictureFile) {
            value = picture.string();
            // The same bytes that SetUp wrote to the picture; the typed value is the path, and the
            // encoded content is what must arrive.
            const std::string bytes(100, '\xAB');
            sent = p.lines ? base64EncodeLines(bytes) : base64Encode(bytes);
        }
        values[std::string(p.name)] = value;
        wire[p.name] = sent;
    }
    Expected expected;
    if (op.fields.empty()) {
        for (const LanParam& p : op.params) expected.emplace_back(p.name, wire[p.name]);
    }
    for (const LanField& f : op.fields) {
        // Any field that is not an object stays one entry. Its value is known here only if it is a
        // plain parameter; for other encodings just the name and position are compared.
        if (f.encoding != LanEncoding::Object) {
            expected.emplace_back(f.name, f.encoding == LanEncoding::Param
                                              ? std::optional(wire[f.name])
                                              : std::nullopt);
            continue;
        }
        // An object is listed member by member, matching the way sentAfterPass unpacks it.
        for (const LanMember& m : f.members) {
            expected.emplace_back(m.name, m.as == LanJson::AsParam && m.from.empty()
                                              ? std::optional(wire[m.name])
                                              : std::nullopt);
        }
    }

    const LanCallResult result = runLanOperation(ovira, op, values);
    EXPECT_TRUE(result.sent && result.ok) << result.message;
    ASSERT_EQ(terminal->requestCount(), 1u);
    const auto request = terminal->lastRequest();
    EXPECT_EQ(request.path, "/" + std::string(op.path));
    EXPECT_EQ(request.method, lanVerbName(op.verb));
    const NameValues sent = sentAfterPass(request);
    // Fatal, because the loop below indexes both lists by the same position.
    ASSERT_EQ(sent.size(), expected.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].first, expected[i].first);
        if (expected[i].second) {
            EXPECT_EQ(sent[i].second, *expected[i].second) << sent[i].first;
        }
    }
    EXPECT_EQ(result.message, ovira.rltMsg);
    // Data comes back exactly for the rows that declare what they yield, although the canned reply
    // carries data every time.
    EXPECT_EQ(!result.data.empty(), !op.yields.empty());
}

INSTANTIATE_TEST_SUITE_P(Catalogue, LanCatalogRows, ::testing::ValuesIn(test::catalogueRows(true)),
                         test::rowName);

TEST_F(LanCatalogRun, DefaultsAreTheConsolesOwn) {
    // The parameter set's defaults: what "设置参数" sends with untouched controls.
    terminal->setReply("/setConfig", CannedReply::json(R"({"success":true,"data":{}})"));
    // The row is run without any values and the client's method with an untouched DeviceConfig.
    // Equal config fields mean that the catalogue's defaults and those of the struct have not
    // drifted apart.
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
    // Growing an empty file sets its size to one byte over the limit without writing the content.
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
    // Counted once after all the cases, so a single request from any of them fails the test.
    EXPECT_EQ(terminal->requestCount(), 0u);
    std::filesystem::remove(big);
}

TEST_F(LanCatalogRun, ClearingTheLogoAndTheStampOfNow) {
    terminal->setDefaultReply(CannedReply::json(R"({"success":true,"data":1})"));
    // The value -1 is passed on as it stands and not taken for the path of a picture file.
    ASSERT_TRUE(runLanOperation(ovira, *findLanOperation("changeLogo"), {{"imgBase64", "-1"}}).ok);
    EXPECT_EQ(terminal->lastRequest().field("imgBase64"), "-1");

    // An empty stamp means now, as the button "删除记录（当前时间戳前）" sends it.
    const std::int64_t before = DateTimeToMs(nowLocal());
    ASSERT_TRUE(runLanOperation(ovira, *findLanOperation("deleteRecordsByUnixTime"), {}).ok);
    const std::int64_t sent = std::stoll(terminal->lastRequest().field("unixTime"));
    // The exact moment cannot be predicted, so the stamp is held between the clock read before the
    // call and the clock read after it.
    EXPECT_GE(sent, before);
    EXPECT_LE(sent, DateTimeToMs(nowLocal()));
}

}  // namespace
}  // namespace facedesk
