// "Copy as curl" and "Resend" against a real server on loopback: the curl
// program running the copied command and a resend must put on the wire what
// the console put there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "client/http_transport.h"
#include "client/reply_reader.h"
#include "exchanges/curl_command.h"
#include "exchanges/exchange_text.h"
#include "exchanges/har_export.h"
#include "exchanges/resend.h"
#include "tests/exchanges/entry_fixture.h"
#include "tests/support/canned_http_peer.h"
#include "tests/support/collecting_recorder.h"
#include "tests/support/loopback_allocator.h"

namespace facedesk {
namespace {

using test::CannedHttpPeer;
using test::CannedReply;
using test::RecordedRequest;

// An address of this process's own, so that nothing else answers there.
const char* terminalIp() {
    return test::terminalAddress(0).c_str();
}
// The port must match the one SetUp starts the server on.
std::string base() {
    return std::string("http://") + terminalIp() + ":8090";
}

using Collector = test::CollectingRecorder;

// One case for the comparison on the wire. `method` drives the transport while `methodName` is the
// text stored in the entry, so both must name the same verb.
struct Request {
    const char* what;
    ExchangeKind kind;
    HttpMethod method;
    const char* methodName;
    std::string path;  // with the query
    std::string body;
};

// The cases hold what quoting or encoding could alter: an apostrophe, which would end a shell
// quote, %20 and + signs that must arrive as written, a POST without a body and a last value that
// is empty. The order matters, as AMaskedBodyIsNoShortenedOne takes its POST by index.
const Request kRequests[] = {
    {"LAN GET with a typed time and a quote", ExchangeKind::Lan, HttpMethod::Get, "GET",
     "/findRecords?pass=12345678&personId=O'Brien&startTime=2024-05-01%2000:00:00&endTime=0", ""},
    {"LAN POST with Base64 and Chinese text", ExchangeKind::Lan, HttpMethod::Post, "POST",
     "/person/create",
     "pass=12345678&person=%7B%22name%22%3A%22%E5%BC%A0%E4%B8%89%22%7D&imgBase64=%2F9j%2B" +
         std::string(3000, 'A')},
    {"LAN POST with an empty form", ExchangeKind::Lan, HttpMethod::Post, "POST", "/restartDevice",
     ""},
    {"cloud PUT", ExchangeKind::Cloud, HttpMethod::Put, "PUT", "/v1/APP/device/K1/setting",
     "versionNo=v1&appId=APP&token=T&config=a+b"},
    {"cloud DELETE with an empty value", ExchangeKind::Cloud, HttpMethod::Delete, "DELETE",
     "/v1/APP/device?versionNo=v1&appId=APP&token=T&deviceKey=", ""},
};

// Runs a loopback server with a canned JSON reply. A test first sends a request with sendOriginal,
// then repeats it through a copied command or a resend, and compares the two as the server saw
// them.
class CurlAndResend : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes gtest skip the test body, so no test goes on to send without
        // a server.
        ASSERT_TRUE(terminal.start(terminalIp(), 8090,
                                   CannedReply::json(R"({"success":true,"result":1})")));
    }
    void TearDown() override { terminal.stop(); }

    // Sends `r` the console's way and records what reached the server as the
    // recording point would.
    ExchangeEntry sendOriginal(const Request& r) {
        HttpTransport transport;
        std::string reply;
        std::string error;
        EXPECT_TRUE(transport.perform(r.method, base() + r.path, r.body, reply, error)) << error;
        const RecordedRequest seen = terminal->lastRequest();
        ExchangeEntry e;
        e.kind = r.kind;
        e.direction = ExchangeDirection::Out;
        e.peer = std::string(terminalIp()) + ":8090";
        e.method = r.methodName;
        e.url = base() + r.path;
        // These are the headers as the server received them, so those the transport added itself
        // belong to the entry and to the later comparison.
        e.requestHeaders = seen.headers;
        // Body and size are set together because the pair tells a complete body from a shortened
        // one.
        setRecordedBody(e.requestBody, e.requestBodySize, seen.body);
        return e;
    }

    // Method, target, version and body must be equal as they stand. Headers are sorted in copies
    // first, so their order is free, but a missing, extra, repeated or changed one still fails.
    static void expectSameRequest(const RecordedRequest& a, const RecordedRequest& b) {
        EXPECT_EQ(a.method, b.method);
        EXPECT_EQ(a.target, b.target);
        EXPECT_EQ(a.version, b.version);
        EXPECT_EQ(a.body, b.body);
        auto ha = a.headers;
        auto hb = b.headers;
        std::sort(ha.begin(), ha.end());
        std::sort(hb.begin(), hb.end());
        EXPECT_EQ(ha, hb);
    }

    CannedHttpPeer terminal;
};

TEST_F(CurlAndResend, CopiedCommandMakesTheSameRequest) {
    for (const Request& r : kRequests) {
        SCOPED_TRACE(r.what);
        const ExchangeEntry entry = sendOriginal(r);
        // Kept as a copy, since after the command has run lastRequest() returns the command's
        // request.
        const RecordedRequest original = terminal->lastRequest();
        std::string command;
        std::string error;
        // Secrets are shown here; a masked command would send another password and could not match
        // the original.
        ASSERT_TRUE(curlCommand(entry, true, command, error)) << error;
        // Going through the shell puts the quoting to the test. Output is discarded, so the exit
        // status alone tells whether curl succeeded.
        ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
        // One request from sendOriginal and one from the command. The count starts from zero in
        // each round because clearRequests() ends the round before.
        ASSERT_EQ(terminal->requestCount(), 2u);
        expectSameRequest(terminal->lastRequest(), original);
        terminal->clearRequests();
    }
}

// Masking a secret changes the body's length; the body is not shortened for
// that. The command runs with *** in the secret's place, the view notes no
// cut, and the export gives the size that went on the wire.
TEST_F(CurlAndResend, AMaskedBodyIsNoShortenedOne) {
    const ExchangeEntry entry = sendOriginal(kRequests[1]);  // a POST with its password
    ASSERT_EQ(entry.requestBodySize, entry.requestBody.size());
    std::string command;
    std::string error;
    ASSERT_TRUE(curlCommand(entry, false, command, error)) << error;
    EXPECT_EQ(command.find("12345678"), std::string::npos) << command;
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
    ASSERT_EQ(terminal->requestCount(), 2u);
    // pass=12345678 has become pass=***, which makes the body five bytes shorter than the recorded
    // size.
    EXPECT_EQ(terminal->lastRequest().body.substr(0, 9), "pass=***&");
    EXPECT_EQ(requestText(entry, false).find("[shortened"), std::string::npos);

    std::string har;
    ASSERT_TRUE(writeHar({&entry}, false, [&](std::string_view piece) {
        har += piece;
        return true;
    }));
    const Json exported = Json::parse(har)["log"]["entries"][0];
    EXPECT_FALSE(exported.contains("comment")) << exported.dump();
    EXPECT_EQ(exported["request"]["bodySize"], entry.requestBodySize);

    // A body the log did shorten is still refused, masked or not.
    ExchangeEntry cut = entry;
    // Only the recorded size changes: a size above the number of bytes held is what marks a body
    // as shortened.
    cut.requestBodySize = kRecordedBodyLimit + 1;
    for (const bool show : {false, true}) {
        EXPECT_FALSE(curlCommand(cut, show, command, error));
        EXPECT_NE(error.find("shortened"), std::string::npos) << error;
        EXPECT_NE(requestText(cut, show).find("[shortened"), std::string::npos);
    }
}

TEST_F(CurlAndResend, ResendMakesTheSameRequestAndRecordsIt) {
    Collector collector;
    for (const Request& r : kRequests) {
        SCOPED_TRACE(r.what);
        const ExchangeEntry entry = sendOriginal(r);
        const RecordedRequest original = terminal->lastRequest();
        ExchangeEntry result;
        std::string error;
        ASSERT_TRUE(resendExchange(entry, &collector, {}, result, error)) << error;
        expectSameRequest(terminal->lastRequest(), original);
        EXPECT_EQ(result.responseBody, R"({"success":true,"result":1})");
        EXPECT_FALSE(result.failed);
        EXPECT_EQ(result.status, 200);
        EXPECT_EQ(result.url, entry.url);
        terminal->clearRequests();
    }
    // One entry for each resend. The originals went out through a transport that was given no
    // recorder, so they do not count.
    EXPECT_EQ(collector.entries().size(), std::size(kRequests));
}

TEST_F(CurlAndResend, ResendOfARefusedRequestIsAFailedEntry) {
    // Only /setConfig gets the error reply. The first request goes to /getDeviceKey, because
    // sendOriginal expects its request to succeed.
    terminal->setReply("/setConfig", CannedReply::html500());
    ExchangeEntry entry =
        sendOriginal({"", ExchangeKind::Lan, HttpMethod::Get, "GET", "/getDeviceKey?pass=1", ""});
    entry.method = "POST";
    entry.url = base() + "/setConfig";
    entry.requestBody = "pass=1";
    // "pass=1" is 6 bytes; a larger size would make the body count as shortened.
    entry.requestBodySize = 6;
    Collector collector;
    ExchangeEntry result;
    std::string error;
    // The error status makes resendExchange return false, yet the request did go out and is
    // therefore recorded, unlike the entries refused before sending in the test below.
    EXPECT_FALSE(resendExchange(entry, &collector, {}, result, error));
    EXPECT_NE(error.find("500"), std::string::npos) << error;
    ASSERT_EQ(collector.entries().size(), 1u);
    EXPECT_EQ(collector.entries()[0].status, 500);
    EXPECT_TRUE(collector.entries()[0].failed);
}

TEST(CurlCommand, RefusesWhatItCannotReproduce) {
    ExchangeEntry shortened = test::lanGet();
    shortened.method = "POST";
    shortened.requestBody = "pass=1&imgBase64=AAAA";
    // Only 21 bytes of the stated 200000 are held, so the request cannot be rebuilt.
    shortened.requestBodySize = 200000;
    ExchangeEntry nul = test::lanGet();
    nul.method = "POST";
    // The length of 3 keeps the NUL in the string. A command-line argument ends at a NUL, so no
    // curl command could carry this body.
    nul.requestBody = std::string("a=\0", 3);
    nul.requestBodySize = 3;
    ExchangeEntry head = test::lanGet();
    head.method = "HEAD";
    // The first three are no HTTP requests sent by the console: two came in and one is an FTP
    // fetch.
    const ExchangeEntry refused[] = {
        test::callbackIn(), test::ftpPhoto(), test::pushLine(), shortened, nul, head};
    for (const ExchangeEntry& e : refused) {
        std::string command;
        std::string error;
        EXPECT_FALSE(curlCommand(e, true, command, error)) << e.operation;
        EXPECT_FALSE(error.empty());
        ExchangeEntry result;
        // The body with a NUL is a limit of the command line alone, so resendExchange is not held
        // to refusing it.
        if (e.requestBody.find('\0') == std::string::npos) {
            Collector collector;
            EXPECT_FALSE(resendExchange(e, &collector, {}, result, error)) << e.operation;
            EXPECT_TRUE(collector.entries().empty()) << "nothing was sent, nothing recorded";
        }
    }
    // A single-quoted shell string cannot contain an apostrophe, so the quote is closed, an
    // escaped apostrophe added and a new quote opened.
    EXPECT_EQ(shellQuote("it's"), R"('it'\''s')");
}

}  // namespace
}  // namespace facedesk
