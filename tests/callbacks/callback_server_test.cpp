/*
 * Runs a real CallbackServer and talks to it over local sockets, checking both sides of a
 * callback: the reply on the wire and the line handed to the panel. Most tests build a request as
 * text, send it, compare the reply with one of the constants below once maskDate has blanked its
 * date, and then read the collected lines. Lines pile up during a test, so checks work on the
 * growth or on the whole list. The last two tests build a server of their own, to control the port
 * or the sink.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/callbacks/server_fixture.h"

namespace facedesk::test {
namespace {

using namespace std::chrono_literals;

// The date appears as the placeholder that maskDate puts in. The replies below are built from this
// string, so it has to stay above them: strings at this level are initialised in the order they
// are written.
const std::string kFull =
    "Server: IIS/6.0\r\nCache-Control: no-cache\r\nPragma: no-cache\r\nDate: <date>\r\n";
// Content-Length 27 is the length of the JSON text: 12 characters up to and including the comma,
// 15 after it. Change both together.
const std::string kAttendanceReply = "HTTP/1.1 200 OK\r\nConnection: close\r\n" + kFull +
                                     "Content-Type: text/html; charset=ISO-8859-1\r\n"
                                     "Content-Length: 27\r\n\r\n{\"result\":1,\"success\":true}";
const std::string kEmptyReply =
    "HTTP/1.1 200 OK\r\nConnection: close\r\n" + kFull + "Content-Length: 0\r\n\r\n";
// The answer to a known route whose values cannot be used, such as a time that is not a number:
// still 200, but without the headers of kFull and without a panel line.
const std::string kPlainReply = "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
const std::string kNotFoundReply =
    "HTTP/1.1 404 Not Found\r\nConnection: close\r\n" + kFull + "Content-Length: 0\r\n\r\n";
const std::string kTooLargeReply =
    "HTTP/1.1 413 Content Too Large\r\nConnection: close\r\n" + kFull + "Content-Length: 0\r\n\r\n";

// The Date value must be a well-formed HTTP date; it is then masked so that
// the rest of the reply can be compared byte for byte.
std::string maskDate(const std::string& raw) {
    // Compiled once and kept. A date that does not fit the pattern stays in the text, so the
    // comparison with the placeholder then fails.
    static const std::regex date(
        "Date: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), \\d{2} [A-Z][a-z]{2} \\d{4} \\d{2}:\\d{2}:\\d{2} "
        "GMT\r\n");
    return std::regex_replace(raw, date, "Date: <date>\r\n");
}

// Each chunk is preceded by its size in hexadecimal: "deviceKey=B&ti" has 14 characters and goes
// out under "e". An empty string in chunks would be written as size 0, which ends the body early,
// so the entries must not be empty.
std::string chunked(std::string_view target, std::string_view contentType,
                    const std::vector<std::string>& chunks) {
    std::string r = "POST " + std::string(target) +
                    " HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n"
                    "Content-Type: " +
                    std::string(contentType) + "\r\n\r\n";
    char size[32];
    for (const auto& c : chunks) {
        std::snprintf(size, sizeof size, "%zx\r\n", c.size());
        r += size + c + "\r\n";
    }
    return r + "0\r\n\r\n";
}

constexpr const char* kForm = "application/x-www-form-urlencoded";

TEST_F(CallbackServerTest, RepliesAndLinesPerRoute) {
    struct Case {
        const char* what;
        std::string request;
        std::string reply;
        const char* line;  // nullptr: nothing reaches the panel
    };
    // Times come in as milliseconds since 1970 and are shown at UTC+8: 0 becomes 08:00:00 on the
    // first day, and 1700000000000, which is 22:13:20 UTC on 14 November 2023, becomes 06:13:20 on
    // the 15th. An absent value leaves its separators in place, hence the double and trailing
    // spaces. In the heartbeat case the form has no ip, so that one still comes from the query.
    const Case cases[] = {
        {"attendance by query", getRequest("/attendance?deviceKey=K&personId=P&time=0&type=face_0"),
         kAttendanceReply, "识别记录：K P 1970-01-01 08:00:00 face_0"},
        {"attendance with empty type, upper-case path", getRequest("/ATTENDANCE?time=0&type="),
         kAttendanceReply, "识别记录：  1970-01-01 08:00:00 "},
        {"heartbeat form body wins over query",
         postRequest("/heartbeat?deviceKey=Q&ip=QIP",
                     "application/x-www-form-urlencoded; charset=UTF-8",
                     "DEVICEKEY=B&time=1700000000000&personCount=3&faceCount=4"),
         kEmptyReply, "心跳：2023-11-15 06:13:20 QIP B 3 4"},
        {"imgreg body not read without form type",
         postRequest("/Imgreg?deviceKey=Q&time=0&faceId=F&ip=I", "text/plain", "deviceKey=B"),
         kEmptyReply, "注册回调：1970-01-01 08:00:00 I Q  F  "},
        {"heartbeat without faceCount", getRequest("/heartbeat?time=0&personCount=1"), kPlainReply,
         nullptr},
        {"attendance with non-numeric time", getRequest("/attendance?time=now"), kPlainReply,
         nullptr},
        {"trailing slash", getRequest("/attendance/?time=0"), kNotFoundReply, nullptr},
        {"other document", getRequest("/attendance.html?time=0"), kNotFoundReply, nullptr},
        {"HEAD gets headers only", getRequest("/attendance?time=0&deviceKey=H", "HEAD"),
         kAttendanceReply.substr(0, kAttendanceReply.find("{")),
         "识别记录：H  1970-01-01 08:00:00 "},
        {"other method", getRequest("/attendance?time=0", "DELETE"),
         "HTTP/1.1 405 Method Not Allowed\r\nConnection: close\r\n" + kFull +
             "Allow: GET, POST, HEAD\r\nContent-Length: 0\r\n\r\n",
         nullptr},
    };
    for (const auto& c : cases) {
        // The cases share one server, so the count is taken afresh before each request.
        const auto before = lines().size();
        EXPECT_EQ(maskDate(exchange(c.request)), c.reply) << c.what;
        const auto after = lines();
        // Must stop the test on a mismatch, since back() below needs at least one line.
        ASSERT_EQ(after.size(), before + (c.line ? 1 : 0)) << c.what;
        if (c.line) {
            EXPECT_EQ(after.back(), c.line) << c.what;
        }
    }
}

TEST_F(CallbackServerTest, BodyLimits) {
    // One byte past the limit, the smallest body that has to be refused.
    const std::string big(CallbackServer::kBodyLimit + 1, 'x');
    const std::string oversizedHead =
        "POST /attendance?time=0 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        "Content-Length: " +
        std::to_string(big.size()) + "\r\n\r\n";
    // Answered on the headers alone, before any body byte is sent.
    EXPECT_EQ(maskDate(exchange(oversizedHead)), kTooLargeReply);

    const auto noLength = "POST /attendance?time=0 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    EXPECT_EQ(parseReply(exchange(noLength)).statusLine, "HTTP/1.1 411 Length Required");

    // Chunks without a length are drained past the limit, then refused.
    EXPECT_EQ(maskDate(exchange(chunked("/attendance", kForm, {"time=0&a=", big}))),
              kTooLargeReply);
    EXPECT_TRUE(lines().empty());

    // The cut falls inside the name "time", so the values can be right only if the chunks are
    // joined before the form is read. The body's deviceKey=B also replaces the Q of the query.
    EXPECT_EQ(
        maskDate(exchange(chunked("/attendance?deviceKey=Q", kForm, {"deviceKey=B&ti", "me=0"}))),
        kAttendanceReply);
    EXPECT_EQ(lines(), std::vector<std::string>{"识别记录：B  1970-01-01 08:00:00 "});
}

TEST_F(CallbackServerTest, MalformedRequestsAreRefused) {
    // In order: no request line, a length that is not a number, a header without a colon, 5 body
    // bytes where 40 were announced, and a head without its closing blank line.
    const char* requests[] = {
        "GARBAGE\r\n\r\n",
        "GET /attendance?time=0 HTTP/1.1\r\nHost: x\r\nContent-Length: 12x\r\n\r\n",
        "GET /attendance?time=0 HTTP/1.1\r\nBroken header line\r\n\r\n",
        "POST /attendance?time=0 HTTP/1.1\r\nHost: x\r\nContent-Length: 40\r\n\r\nshort",
        "GET /attendance?time=0 HTTP/1.1\r\nHost: x\r\n",
    };
    for (const char* request : requests) {
        const auto reply = parseReply(rawExchange("127.0.0.1", kPort, request, 300));
        // The search can match only at position 0, so this asks that the status line does not
        // start with 200. An empty status line passes too: closing without an answer counts as a
        // refusal.
        EXPECT_NE(reply.statusLine.rfind("HTTP/1.1 200", 0), 0u) << request;
    }
    EXPECT_TRUE(lines().empty());
    // The broken requests must not have harmed the server: a proper one is still answered.
    EXPECT_EQ(maskDate(exchange(getRequest("/attendance?time=0"))), kAttendanceReply);
}

TEST_F(CallbackServerTest, ServesIpv4AndIpv6OnOneSocket) {
    EXPECT_EQ(maskDate(exchange(getRequest("/attendance?time=0&deviceKey=v4"), "127.0.0.1")),
              kAttendanceReply);
    EXPECT_EQ(maskDate(exchange(getRequest("/attendance?time=0&deviceKey=v6"), "::1")),
              kAttendanceReply);
    EXPECT_EQ(lines(), (std::vector<std::string>{"识别记录：v4  1970-01-01 08:00:00 ",
                                                 "识别记录：v6  1970-01-01 08:00:00 "}));
}

TEST_F(CallbackServerTest, BurstKeepsArrivalOrder) {
    constexpr int kCount = 500;
    std::vector<std::string> expected;
    for (int i = 0; i < kCount; ++i) {
        const auto key = std::to_string(i);
        ASSERT_FALSE(
            exchange(getRequest("/heartbeat?time=0&personCount=0&faceCount=0&deviceKey=" + key))
                .empty());
        expected.push_back("心跳：1970-01-01 08:00:00  " + key + " 0 0");
    }
    // Comparing the whole list catches a lost, a doubled and a swapped line alike. Each exchange
    // ends before the next begins, so the order sent is the order expected.
    EXPECT_EQ(lines(), expected);
}

TEST_F(CallbackServerTest, IdleConnectionsNeitherDelayCallbacksNorStop) {
    // Below the per-address limit on both families, so every one is served;
    // each stalls inside its request line.
    std::vector<int> idle;
    for (int i = 0; i < 120; ++i) {
        // Odd numbers go over IPv4 and even ones over IPv6, 60 connections to each. Raising the
        // count to 130 would put 65 on each, past the 64 that one address is allowed.
        const int fd = connectTo(i % 2 ? "127.0.0.1" : "::1", kPort);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(send(fd, "GET /atten", 10, MSG_NOSIGNAL), 10);
        idle.push_back(fd);
    }
    // Connected but silent: the kernel keeps it until it sends.
    const int silent = connectTo("127.0.0.1", kPort);
    ASSERT_GE(silent, 0);

    EXPECT_EQ(maskDate(exchange(getRequest("/attendance?time=0"))), kAttendanceReply);

    // Not a speed figure: only that stopping does not wait for the idle
    // clients, whose time-out is 10 s.
    const auto begin = std::chrono::steady_clock::now();
    server_.stop();
    // The 2 s leave room for a slow machine and are still well below the 10 s that waiting for one
    // idle client would take.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s);
    EXPECT_FALSE(server_.listening());
    // Closed by the server: an orderly close, or a reset for one that was
    // still waiting in the listening socket's queue when the server stopped.
    char byte;
    for (const int fd : idle) {
        const ssize_t n = recv(fd, &byte, 1, 0);
        EXPECT_TRUE(n == 0 || (n < 0 && errno == ECONNRESET)) << n << " " << errno;
        close(fd);
    }
    // The silent one learns of it as soon as it sends its request.
    const std::string request = getRequest("/attendance?time=0");
    // The result is ignored on purpose: the server is gone, so the send may fail, and MSG_NOSIGNAL
    // keeps that from killing the test with SIGPIPE. The poll that follows puts a bound on the
    // wait.
    send(silent, request.data(), request.size(), MSG_NOSIGNAL);
    pollfd p{silent, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    const ssize_t n = recv(silent, &byte, 1, 0);
    EXPECT_TRUE(n == 0 || (n < 0 && errno == ECONNRESET)) << n << " " << errno;
    close(silent);
}

TEST_F(CallbackServerTest, TakenPortFailsUntilFreed) {
    LineCollector otherLines;
    CallbackServer second(kPort, otherLines.sink());
    std::string error;
    // The port is held by the fixture's server. The message has to contain the port number, so
    // that a user can tell which one is taken.
    EXPECT_FALSE(second.start(error));
    EXPECT_NE(error.find(std::to_string(kPort)), std::string::npos) << error;
    EXPECT_FALSE(second.listening());
    // The refused server took no share of the port: every callback still
    // reaches the first one.
    for (int i = 0; i < 20; ++i) EXPECT_FALSE(exchange(getRequest("/attendance?time=0")).empty());
    EXPECT_EQ(lines().size(), 20u);
    EXPECT_TRUE(otherLines.lines().empty());

    server_.stop();
    EXPECT_TRUE(exchange(getRequest("/attendance?time=0")).empty());
    // The same object that failed before has to start now, so a failed start must leave nothing
    // behind that blocks a later one.
    ASSERT_TRUE(second.start(error)) << error;
    EXPECT_EQ(maskDate(exchange(getRequest("/attendance?time=0"))), kAttendanceReply);
    EXPECT_EQ(otherLines.lines().size(), 1u);

    // Start, stop, start again on one object.
    second.stop();
    ASSERT_TRUE(server_.start(error)) << error;
    EXPECT_EQ(maskDate(exchange(getRequest("/attendance?time=0"))), kAttendanceReply);
    // The 20 lines from before plus one: the collector keeps its lines while the server stops and
    // starts again.
    EXPECT_EQ(lines().size(), 21u);
}

TEST(CallbackServerPort, TakenByAnotherProgram) {
    const int kPort = testPort();
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(kPort);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // On Linux a listening socket blocks another bind to its port even where both sides set
    // SO_REUSEADDR; one that is merely bound might not.
    ASSERT_EQ(listen(fd, 4), 0);

    CallbackServer server(kPort, nullptr);
    std::string error;
    EXPECT_FALSE(server.start(error));
    EXPECT_FALSE(error.empty());
    close(fd);
    EXPECT_TRUE(server.start(error)) << error;
}

TEST(CallbackServerSink, ThrowingSinkKeepsServing) {
    const int kPort = testPort();
    int calls = 0;
    // The count is raised before the throw, so it shows that the sink was reached. The exception
    // must neither spoil the reply nor end the serving, which is why the request is made twice.
    CallbackServer server(kPort, [&calls](std::string) {
        ++calls;
        throw std::runtime_error("window gone");
    });
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(maskDate(rawExchange("127.0.0.1", kPort, getRequest("/attendance?time=0"))),
                  kAttendanceReply);
    }
    EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace facedesk::test
