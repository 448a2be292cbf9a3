// Every fault mode as it reaches the wire, limited to its operation, and how
// the console's client takes the ones it must report.
#include <gtest/gtest.h>

#include <curl/curl.h>

#include <algorithm>
#include <cctype>

#include "client/ftp_download.h"
#include "client/ovira.h"
#include "client/reply_reader.h"
#include "sim/field_checks.h"
#include "sim/simulator.h"
#include "tests/sim/sim_test_support.h"
#include "tests/support/loopback_allocator.h"

namespace facedesk {
namespace {

using sim::Fault;
using sim::FaultKind;
using test::HttpResult;

// An address of this process's own, so that nothing else answers there.
const char* terminalIp() {
    // Each caller joins this with port 8090 or hands it to the client, so the index 0 here and the
    // address given to start() in SetUp have to stay the same one.
    return test::terminalAddress(0).c_str();
}
std::string keyUrl() {
    return std::string("http://") + terminalIp() + ":8090/getDeviceKey?pass=pw";
}

// One row of the table below: a fault as parseFault reads it, and what the single exchange made
// under it must look like.
struct FaultCase {
    const char* mode;
    std::function<void(const HttpResult&)> check;
};

// Matches the name without regard to case and wants a colon straight after it, so "Content-Length"
// doesn't match "Content-Length-X: 1". The size test comes first because it keeps both the index
// and std::equal inside the string. Used to show that a header is absent, where there is no value
// to compare.
bool hasHeaderNamed(const HttpResult& r, std::string_view name) {
    return std::any_of(r.headers.begin(), r.headers.end(), [&](const std::string& h) {
        return h.size() > name.size() && h[name.size()] == ':' &&
               std::equal(name.begin(), name.end(), h.begin(),
                          [](char a, char b) { return std::tolower(a) == std::tolower(b); });
    });
}

// Parses the mode and then narrows it to one operation. A bad mode is reported with EXPECT, since
// ASSERT can't be used in a function that returns a value.
Fault fault(const char* mode, const char* op) {
    Fault f;
    std::string error;
    EXPECT_TRUE(sim::parseFault(mode, f, error)) << error;
    // A bare name gets its leading slash here. Tests that want the fault on whatever call they
    // make pass an empty op.
    f.op = sim::normaliseFaultOp(op);
    return f;
}

class FaultModes : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so the tests can use the terminal
    // without checking it. The password has to match the one in keyUrl.
    void SetUp() override { ASSERT_TRUE(terminal.start(terminalIp(), "pw")); }
    sim::SimulatedTerminal terminal;
};

// Puts one fault at a time on getDeviceKey, checks that exchange, then calls another operation
// while the fault is still set.
TEST_F(FaultModes, EachModeMisbehavesOnItsOperationOnly) {
    const FaultCase cases[] = {
        {"slow=1",
         [](const HttpResult& r) {
             // The delay comes on top of an otherwise normal answer, so both the time and the
             // content are checked.
             EXPECT_GE(r.seconds, 1.0);
             EXPECT_NE(r.body.find("\"success\":true"), std::string::npos);
         }},
        {"trickle=40",
         [](const HttpResult& r) {
             // About 80 bytes at 40 bytes per second, whole in the end.
             EXPECT_GE(r.seconds, 1.2);
             // 80 bytes at 40 a second come to 2 seconds; the lower bound of 1.2 leaves room for
             // uneven pacing.
             EXPECT_EQ(r.curlCode, CURLE_OK);
             EXPECT_NE(r.body.find("\"success\":true"), std::string::npos);
         }},
        {"huge=1000000",
         [](const HttpResult& r) {
             // The argument is the size of the whole body. The data string must fill nearly all of
             // it, leaving fewer than 100 bytes for the JSON around it, and the body must still
             // parse.
             EXPECT_EQ(r.body.size(), 1000000u);
             EXPECT_GT(Json::parse(r.body)["data"].get<std::string>().size(), 999900u);
         }},
        {"nested=5000",
         [](const HttpResult& r) {
             EXPECT_EQ(r.curlCode, CURLE_OK);
             // The depth is one more than the argument, 5001 for 5000.
             EXPECT_EQ(sim::jsonDepth(r.body), 5001);
         }},
        {"html500",
         [](const HttpResult& r) {
             EXPECT_EQ(r.status, 500);
             EXPECT_TRUE(r.hasHeader("Content-Type: text/html; charset=ISO-8859-1"));
         }},
        {"truncated",
         [](const HttpResult& r) {
             // curl gives this code when the connection ends before the announced length has
             // arrived, so the reply must promise more than it sends, yet send something.
             EXPECT_EQ(r.curlCode, CURLE_PARTIAL_FILE);
             EXPECT_FALSE(r.body.empty());
         }},
        {"reset",
         [](const HttpResult& r) {
             // A reset, not an orderly end of the stream (which curl calls "got nothing").
             EXPECT_EQ(r.curlCode, CURLE_RECV_ERROR);
             // The error alone would also fit a reset halfway through; the empty body shows that
             // it came before any of the body.
             EXPECT_TRUE(r.body.empty());
         }},
        {"empty",
         [](const HttpResult& r) {
             // This is valid HTTP, so a client notices the fault only when it looks at the body.
             EXPECT_EQ(r.status, 200);
             EXPECT_TRUE(r.body.empty());
         }},
        {"close",
         [](const HttpResult& r) {
             EXPECT_TRUE(r.hasHeader("Connection: close"));
             EXPECT_NE(r.body.find("\"success\":true"), std::string::npos);
         }},
        {"chunked",
         [](const HttpResult& r) {
             // A chunked reply must not carry a Content-Length as well. CURLE_OK shows that the
             // closing chunk arrived, as curl would otherwise report a partial file.
             EXPECT_TRUE(r.hasHeader("Transfer-Encoding: chunked"));
             EXPECT_FALSE(hasHeaderNamed(r, "Content-Length"));
             EXPECT_EQ(r.curlCode, CURLE_OK);
             EXPECT_NE(r.body.find("\"success\":true"), std::string::npos);
         }},
        {"untilclose",
         [](const HttpResult& r) {
             // With neither header the end of the connection marks the end of the body, which curl
             // accepts as a complete reply.
             EXPECT_FALSE(hasHeaderNamed(r, "Content-Length"));
             EXPECT_FALSE(hasHeaderNamed(r, "Transfer-Encoding"));
             EXPECT_EQ(r.curlCode, CURLE_OK);
             EXPECT_NE(r.body.find("\"success\":true"), std::string::npos);
         }},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.mode);
        // setFaults replaces the earlier set, so the cases don't add up.
        terminal->setFaults({fault(c.mode, "getDeviceKey")});
        c.check(test::httpExchange(keyUrl()));
        // Other operations answer as ever.
        const HttpResult other = test::httpExchange(
            std::string("http://") + terminalIp() + ":8090/device/openDoorControl", "pass=pw",
            true);
        // The whole body is compared, so a fault that leaked to this path in part would show as
        // well.
        EXPECT_EQ(other.body, R"({"success":true,"result":1,"msg":"开门成功"})");
    }
}

// How a reply is delivered combines with whatever it holds.
TEST_F(FaultModes, DeliveryModesCombineWithTheAnswer) {
    terminal->setFaults({fault("huge=300000", ""), fault("untilclose", "")});
    // The counter runs on over the terminal's life, so only the difference belongs to this
    // exchange. It counts body bytes without headers, hence exactly 300000.
    const std::uint64_t before = terminal->httpBodyBytesSent();
    HttpResult r = test::httpExchange(keyUrl());
    EXPECT_EQ(r.curlCode, CURLE_OK);
    EXPECT_EQ(r.body.size(), 300000u);
    EXPECT_FALSE(hasHeaderNamed(r, "Content-Length"));
    EXPECT_EQ(terminal->httpBodyBytesSent() - before, 300000u);

    // Three faults on one call: one sets the time, one the answer and one the framing, and none
    // may hide another.
    terminal->setFaults({fault("slow=1", ""), fault("html500", ""), fault("chunked", "")});
    r = test::httpExchange(keyUrl());
    EXPECT_EQ(r.status, 500);
    EXPECT_GE(r.seconds, 1.0);
    EXPECT_TRUE(r.hasHeader("Transfer-Encoding: chunked"));
}

TEST_F(FaultModes, BadPhotoNamesAreRefusedByTheConsole) {
    terminal->setFaults({fault("badphotoname", "")});
    for (int i = 0; i < 5; ++i) terminal->recognizeNow();
    TOvira ovira;
    ovira.Offline_initialize(terminalIp(), "pw");
    std::string page;
    ASSERT_TRUE(ovira.Offline_findRecords("-1", 20, 0, "0", "0", page)) << ovira.rltMsg;
    const Json records = parseReply(page)["records"];
    // Without this count an empty page would pass, because the loop below would check nothing.
    ASSERT_EQ(records.size(), 5u);
    for (const Json& r : records) {
        const std::string path = r["path"];
        // For a path without a slash, rfind gives npos and npos + 1 wraps to 0, so the whole path
        // is taken as the name.
        const std::string name = path.substr(path.rfind('/') + 1);
        EXPECT_FALSE(isPlainFileName(name)) << path;
        EXPECT_FALSE(ovira.Offline_DownloadImg(path, name, "./" + name));
        EXPECT_NE(ovira.rltMsg.find("Refused"), std::string::npos) << ovira.rltMsg;
    }
    // The refusal has to come before any FTP traffic: the terminal has not seen a single command.
    EXPECT_TRUE(terminal->ftpCommands().empty());
}

TEST_F(FaultModes, TheConsoleReportsEveryBrokenReply) {
    TOvira ovira;
    ovira.Offline_initialize(terminalIp(), "pw");
    // These modes leave no usable answer. Modes such as chunked or close are left out because the
    // whole answer still arrives under them.
    for (const char* mode : {"html500", "truncated", "reset", "empty", "nested=100000"}) {
        SCOPED_TRACE(mode);
        terminal->setFaults({fault(mode, "")});
        // Set afresh in each round, to show that a failed call leaves the caller's value alone.
        std::string key = "old";
        EXPECT_FALSE(ovira.Offline_getDeviceKey(key));
        EXPECT_EQ(key, "old");
    }
    // The same client must work again once the faults are gone, so a broken reply may not leave it
    // in a bad state.
    terminal->setFaults({});
    std::string key;
    EXPECT_TRUE(ovira.Offline_getDeviceKey(key)) << ovira.rltMsg;
}

TEST(FaultSpecs, ArgumentsAreCheckedAndDefaulted) {
    // One Fault is reused throughout, so every successful parse must overwrite what the previous
    // one left.
    Fault f;
    std::string error;
    ASSERT_TRUE(sim::parseFault("slow", f, error));
    EXPECT_EQ(f.arg, 10);
    ASSERT_TRUE(sim::parseFault("nested=7", f, error));
    EXPECT_EQ(f.kind, FaultKind::Nested);
    EXPECT_EQ(f.arg, 7);
    ASSERT_TRUE(sim::parseFault("ftpsize", f, error));
    EXPECT_EQ(f.kind, FaultKind::FtpSize);
    EXPECT_EQ(f.arg, 1LL << 30);
    // The text includes the argument even when it came from the default: "ftpsize" comes back as
    // "ftpsize=1073741824", which is 1 << 30.
    EXPECT_EQ(sim::faultText(f), "ftpsize=1073741824");
    ASSERT_TRUE(sim::parseFault("chunked", f, error));
    EXPECT_EQ(sim::faultText(f), "chunked");
    // Covers values out of range, text that is no number, nothing after the equals sign, an
    // argument for a mode that takes none, an unknown mode and a rate of zero.
    for (const char* bad : {"slow=-1", "slow=3601", "slow=x", "slow=", "html500=1", "melt",
                            "ftpnodata=1", "ftptrickle=0"}) {
        EXPECT_FALSE(sim::parseFault(bad, f, error)) << bad;
        EXPECT_FALSE(error.empty());
    }
    // The slash is added only where it is missing, so normalising a full path changes nothing.
    EXPECT_EQ(sim::normaliseFaultOp("findRecords"), "/findRecords");
    EXPECT_EQ(sim::normaliseFaultOp("/device/reset"), "/device/reset");
}

}  // namespace
}  // namespace facedesk
