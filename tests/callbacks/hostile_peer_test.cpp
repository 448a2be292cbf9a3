// The callback server against peers that break HTTP on purpose or try to
// wear it down: bad framing, forged panel lines, slow and greedy clients.
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "exchanges/exchange_entry.h"
#include "tests/callbacks/server_fixture.h"
#include "tests/support/wait_until.h"

namespace facedesk::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kForm = "application/x-www-form-urlencoded";

// Each entry in headers must bring its own line end, since the last "\r\n" added here is the blank
// line that closes the head. A body is appended by the caller.
std::string head(std::string_view requestLine, std::string_view headers = "") {
    return std::string(requestLine) + "\r\nHost: 127.0.0.1\r\n" + std::string(headers) + "\r\n";
}

TEST_F(CallbackServerTest, FramingAndRequestLineChecks) {
    struct Case {
        const char* what;
        std::string request;
        const char* status;
        const char* line;  // nullptr: nothing reaches the panel
    };
    // 9216 bytes exceed the limit of 8 KiB (8192) by themselves. The 7168 below stay under it even
    // with the request line, Host and the header's name added.
    const std::string bigHeader(9 * 1024, 'a');
    const std::string fittingHeader(7 * 1024, 'a');
    // A transfer coding other than plain chunked gives 501, while contradictory framing, where two
    // readers could disagree on the end of the body, gives 400. Two equal lengths do not
    // contradict each other and pass. For an absolute target the path alone picks the route, so
    // one without a path gets 404. The capitals case is served but lacks the person and face
    // counts, hence no line. The literal with \x01 is split because the B after it would otherwise
    // be read as part of the hexadecimal escape.
    const Case cases[] = {
        {"differing Content-Length values",
         head("POST /attendance?time=0 HTTP/1.1",
              "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 5\r\n"
              "Content-Length: 7\r\n") +
             "a=1&b=2",
         "HTTP/1.1 400 Bad Request", nullptr},
        {"repeated equal Content-Length",
         head("POST /attendance?time=0&deviceKey=L HTTP/1.1",
              "Content-Length: 3\r\nContent-Length: 3\r\n") +
             "a=1",
         "HTTP/1.1 200 OK", "识别记录：L  1970-01-01 08:00:00 "},
        {"gzip transfer coding",
         head("POST /attendance?time=0 HTTP/1.1", "Transfer-Encoding: gzip\r\n") + "xyz",
         "HTTP/1.1 501 Not Implemented", nullptr},
        {"gzip under chunked",
         head("POST /attendance?time=0 HTTP/1.1", "Transfer-Encoding: gzip, chunked\r\n") +
             "0\r\n\r\n",
         "HTTP/1.1 501 Not Implemented", nullptr},
        {"chunked beside a length",
         head("POST /attendance?time=0 HTTP/1.1",
              "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n") +
             "0\r\n\r\n",
         "HTTP/1.1 400 Bad Request", nullptr},
        {"absolute-form target",
         head("POST http://host:9901/attendance?time=0&deviceKey=ABS HTTP/1.1",
              "Content-Length: 0\r\n"),
         "HTTP/1.1 200 OK", "识别记录：ABS  1970-01-01 08:00:00 "},
        {"absolute-form, scheme in capitals", head("GET HTTP://host/Heartbeat?time=0 HTTP/1.1"),
         "HTTP/1.1 200 OK", nullptr},
        {"absolute-form without a path", head("GET http://host:9901?time=0 HTTP/1.1"),
         "HTTP/1.1 404 Not Found", nullptr},
        {"NUL in the target",
         head(std::string("GET /attendance?time=0&deviceKey=A\0B HTTP/1.1", 46)),
         "HTTP/1.1 400 Bad Request", nullptr},
        {"NUL in the target, long head",
         head(std::string("GET /attendance?time=0&deviceKey=A\0B HTTP/1.1", 46),
              "X-Fill: " + fittingHeader + "\r\n"),
         "HTTP/1.1 400 Bad Request", nullptr},
        {"control character in the target",
         head("GET /attendance?time=0&deviceKey=A\x01"
              "B HTTP/1.1"),
         "HTTP/1.1 400 Bad Request", nullptr},
        {"tab in the target", head("GET /attendance?time=0&deviceKey=A\tB HTTP/1.1"),
         "HTTP/1.1 400 Bad Request", nullptr},
        {"DEL in the target", head("GET /attendance?time=0&deviceKey=A\x7f HTTP/1.1"),
         "HTTP/1.1 400 Bad Request", nullptr},
        {"header block just under 8 KiB",
         head("GET /attendance?time=0&deviceKey=H HTTP/1.1", "X-Fill: " + fittingHeader + "\r\n"),
         "HTTP/1.1 200 OK", "识别记录：H  1970-01-01 08:00:00 "},
        {"header block over 8 KiB",
         head("GET /attendance?time=0 HTTP/1.1", "X-Fill: " + bigHeader + "\r\n"),
         "HTTP/1.1 431 Request Header Fields Too Large", nullptr},
        {"1 MB header line",
         head("GET /attendance?time=0 HTTP/1.1",
              "X-Fill: " + std::string(1000 * 1000, 'a') + "\r\n"),
         "HTTP/1.1 431 Request Header Fields Too Large", nullptr},
    };
    for (const auto& c : cases) {
        const auto before = lines().size();
        const auto start = Clock::now();
        const auto reply = parseReply(exchange(c.request));
        // Every refusal comes at once, not after the idle time-out.
        EXPECT_LT(Clock::now() - start, 2s) << c.what;
        EXPECT_EQ(reply.statusLine, c.status) << c.what;
        // Holds for served and refused requests alike: a connection carries one exchange.
        EXPECT_EQ(reply.header("Connection"), "close") << c.what;
        const auto after = lines();
        // Lines add up over the cases, so the growth is checked; the ASSERT also guards back()
        // below.
        ASSERT_EQ(after.size(), before + (c.line ? 1 : 0)) << c.what;
        if (c.line) {
            EXPECT_EQ(after.back(), c.line) << c.what;
        }
    }
}

// The NUL check compares where the target and the version sit in the
// library's buffer; a head that trickles in, making the buffer grow, must
// still be served.
TEST_F(CallbackServerTest, HeadInSmallPiecesIsServed) {
    const std::string line = "GET /attendance?time=0&deviceKey=SLOW HTTP/1.1\r\n";
    std::string fields = "Host: 127.0.0.1\r\n";
    // 70 fields of 98 or 99 bytes and the Host line make 6937 bytes. With the 48 of the request
    // line and the closing blank line that is 6987, enough to make a buffer grow and still below
    // the 8 KiB at which the head would be refused with 431.
    for (int i = 0; i < 70; ++i)
        fields += "X-F" + std::to_string(i) + ": " + std::string(90, 'v') + "\r\n";
    const int fd = connectTo("127.0.0.1", kPort);
    ASSERT_GE(fd, 0);
    // The request line goes out byte by byte, with pauses so that the bytes tend to arrive in
    // separate reads; the fields follow in pieces of up to 500.
    for (const char c : line) {
        ASSERT_EQ(send(fd, &c, 1, MSG_NOSIGNAL), 1);
        std::this_thread::sleep_for(200us);
    }
    for (std::size_t at = 0; at < fields.size(); at += 500) {
        const auto piece = fields.substr(at, 500);
        ASSERT_EQ(send(fd, piece.data(), piece.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(piece.size()));
        std::this_thread::sleep_for(2ms);
    }
    // The head is complete only with this blank line, so the server cannot answer before it.
    ASSERT_EQ(send(fd, "\r\n", 2, MSG_NOSIGNAL), 2);
    std::string raw;
    char buf[4096];
    ssize_t n;
    pollfd p{fd, POLLIN, 0};
    // Ends when the server closes, on an error, or after 3 s of silence. n is read only when poll
    // reports something, so the order of the two conditions matters.
    while (poll(&p, 1, 3000) > 0 && (n = recv(fd, buf, sizeof buf, 0)) > 0) {
        raw.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    EXPECT_EQ(parseReply(raw).statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(lines(), std::vector<std::string>{"识别记录：SLOW  1970-01-01 08:00:00 "});
}

TEST_F(CallbackServerTest, PipelinedRequestsGetOneReplyAndAnOrderlyClose) {
    std::string three;
    for (int i = 0; i < 3; ++i) {
        three += getRequest("/attendance?time=0&deviceKey=P" + std::to_string(i));
    }
    const int fd = connectTo("127.0.0.1", kPort);
    ASSERT_GE(fd, 0);
    // All three go out in one send, so the later two can already be waiting at the server when it
    // answers the first.
    ASSERT_EQ(send(fd, three.data(), three.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(three.size()));
    std::string raw;
    char buf[4096];
    ssize_t n;
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, 3000) > 0 && (n = recv(fd, buf, sizeof buf, 0)) > 0) {
        raw.append(buf, static_cast<std::size_t>(n));
    }
    // The end of the stream is a close, not a reset that could eat the reply.
    EXPECT_EQ(recv(fd, buf, sizeof buf, 0), 0);
    close(fd);
    // The one reply says the connection closes, so the client knows the
    // other two were not served and sends them again.
    const auto reply = parseReply(raw);
    EXPECT_EQ(reply.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(reply.header("Connection"), "close");
    // The search starts at 1 to step over the reply's own status line; another hit would be a
    // second reply.
    EXPECT_EQ(raw.find("HTTP/1.1", 1), std::string::npos) << raw;
    EXPECT_EQ(lines(), std::vector<std::string>{"识别记录：P0  1970-01-01 08:00:00 "});
}

TEST_F(CallbackServerTest, ValuesCannotForgePanelLines) {
    // %0D%0A would start a new line in the panel, and the text after it would look like a genuine
    // record. E2 80 A8 is the UTF-8 form of U+2028, a line separator that is easily overlooked.
    // All of these must appear as visible escapes, while the Chinese text passes unchanged.
    EXPECT_EQ(
        parseReply(exchange(getRequest(
                       "/imgreg?time=0&deviceKey=A%0D%0A识别记录：FORGED&ip=%09%7F%E2%80%A8")))
            .statusLine,
        "HTTP/1.1 200 OK");
    // A million line feeds in one value: one line, shortened, with the length.
    const std::string body = "time=0&type=" + std::string(1000000, '\n');
    EXPECT_EQ(parseReply(exchange(postRequest("/attendance?deviceKey=K", kForm, body))).statusLine,
              "HTTP/1.1 200 OK");
    const auto got = lines();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(
        got[0],
        "注册回调：1970-01-01 08:00:00 \\x09\\x7F\\xE2\\x80\\xA8 A\\r\\n识别记录：FORGED    ");
    std::string expected = "识别记录：K  1970-01-01 08:00:00 ";
    // A line feed is shown as two characters, a backslash and an n, so 2048 of them fill 4096
    // bytes. The limit applies to the escaped text, whereas the number in brackets counts the
    // bytes received, here 1000000.
    for (int i = 0; i < 2048; ++i) expected += "\\n";  // 4 KiB as shown
    EXPECT_EQ(got[1], expected + "…[1000000 bytes]");
}

// Slow clients: the head must be complete within its deadline, however
// steadily the bytes trickle, and one address cannot take every slot.
TEST_F(CallbackServerTest, SlowClientsNeitherStarveOthersNorStayForever) {
    std::vector<int> slow;
    // Far more than one address may hold, so most of these have to be turned away. The process
    // needs an open-file limit that leaves room for these sockets beside the server's own.
    for (int i = 0; i < 1100; ++i) {
        const int fd = connectTo("127.0.0.1", kPort);
        ASSERT_GE(fd, 0) << i;
        slow.push_back(fd);
    }
    // A body that crawls after a quick head, from an address of its own.
    const int crawler = connectTo("127.0.0.1", kPort, "127.0.0.3");
    ASSERT_GE(crawler, 0);
    const std::string crawlHead = head("POST /attendance?time=0 HTTP/1.1",
                                       "Content-Type: application/x-www-form-urlencoded\r\n"
                                       "Content-Length: 100000\r\n");
    ASSERT_EQ(send(crawler, crawlHead.data(), crawlHead.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(crawlHead.size()));

    // Drips one byte on every socket the server has not closed (no end of
    // stream, no reset waiting); counts them.
    const auto drip = [&] {
        int open = 0;
        for (const int fd : slow) {
            char byte;
            if (recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) >= 0 || errno != EAGAIN) continue;
            if (send(fd, "G", 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1) ++open;
        }
        return open;
    };
    const auto start = Clock::now();
    // Only the per-address limit's worth are still being served, once the
    // server has turned the rest away.
    int served = 0;
    // Turning clients away takes the server a moment, so the drip is repeated until the count has
    // fallen. The wait accepts 64 or fewer; the exact check after it catches a server that turned
    // away too many.
    EXPECT_TRUE(waitUntil([&] { return (served = drip()) <= 64; })) << served;
    EXPECT_EQ(served, 64);

    const auto before = lines().size();
    const auto asked = Clock::now();
    const auto reply = parseReply(rawExchange(
        "127.0.0.1", kPort, getRequest("/attendance?time=0&deviceKey=REAL"), 5000, "127.0.0.2"));
    EXPECT_LT(Clock::now() - asked, 1s);
    EXPECT_EQ(reply.statusLine, "HTTP/1.1 200 OK");
    ASSERT_EQ(lines().size(), before + 1);
    EXPECT_EQ(lines().back(), "识别记录：REAL  1970-01-01 08:00:00 ");

    // Dripping goes on, a byte every half second; the head deadline still
    // falls 10 s after the start.
    int open = 64;
    auto dripped = Clock::now();
    EXPECT_TRUE(waitUntil(
        [&] {
            // The condition may be tried far more often than that; this keeps the rate at one byte
            // per half second.
            if (Clock::now() - dripped < 500ms) return false;
            dripped = Clock::now();
            open = drip();
            send(crawler, "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            // Up to 9 s all 64 must still be connected. After that closing is allowed, which
            // leaves a second of slack before the deadline of 10 s.
            if (Clock::now() - start < 9s) {
                EXPECT_EQ(open, 64) << "cut before the deadline";
            }
            return open == 0;
        },
        60s))
        << open << " still open";
    // The deadline counts from the start, however long the bytes keep coming.
    EXPECT_LT(Clock::now() - start, 20s);
    // The crawler gets no more time than its head would have had.
    char byte;
    pollfd p{crawler, POLLIN, 0};
    ASSERT_GT(poll(&p, 1, 2000), 0);
    // 0 is an orderly close and -1 a reset. A positive value would mean that the server had sent
    // an answer to the unfinished body.
    EXPECT_LE(recv(crawler, &byte, 1, 0), 0);
    close(crawler);
    for (const int fd : slow) close(fd);
}

// Sanitizers bring allocators and shadow memory of their own: resident
// memory says nothing about ours then.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMeasuresMemory = false;
#else
constexpr bool kMeasuresMemory = true;
#endif

// The second number in statm is the resident size in pages; the first has to be read to get to it.
// With pages of 4096 bytes the factor is 4, so 1000 pages give 4000 KiB. If the file cannot be
// opened the result is 0.
long residentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Sends `request` on every socket at once and collects each reply's status.
std::map<std::string, int> concurrentStatuses(std::vector<int>& fds, std::string_view request,
                                              Clock::duration limit) {
    struct Slot {
        std::size_t sent = 0;
        std::string reply;
        bool done = false;
    };
    // slots, polls and fds run in parallel: index i means the same connection in all three. The
    // sockets stay open and are the caller's to close.
    std::vector<Slot> slots(fds.size());
    std::vector<pollfd> polls(fds.size());
    const auto deadline = Clock::now() + limit;
    std::size_t open = fds.size();
    while (open > 0 && Clock::now() < deadline) {
        for (std::size_t i = 0; i < fds.size(); ++i) {
            // poll skips an entry whose descriptor is -1, which takes finished connections out
            // without shifting the indexes. POLLOUT is asked for only while bytes are left to
            // send; a drained socket is nearly always writable, so asking longer would make poll
            // return at once and the loop spin.
            polls[i] = {slots[i].done ? -1 : fds[i],
                        static_cast<short>(POLLIN | (slots[i].sent < request.size() ? POLLOUT : 0)),
                        0};
        }
        // The 200 ms bound lets the loop look at the deadline again even when no socket has
        // anything to report.
        if (poll(polls.data(), polls.size(), 200) <= 0) continue;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            Slot& s = slots[i];
            if (s.done || polls[i].revents == 0) continue;
            if ((polls[i].revents & POLLOUT) && s.sent < request.size()) {
                // With MSG_DONTWAIT a send may take just part of the request, so the offset moves
                // by what was accepted. A failed send is not handled here: the read below finds
                // out whether the connection is gone.
                const ssize_t n = send(fds[i], request.data() + s.sent, request.size() - s.sent,
                                       MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0) s.sent += static_cast<std::size_t>(n);
            }
            // Reading goes on while the request is still being sent, since the server may refuse
            // it before the end. Hang-ups and errors lead here too, so that bytes of a reply
            // already received are collected before the slot is closed.
            if (polls[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                char buf[4096];
                const ssize_t n = recv(fds[i], buf, sizeof buf, MSG_DONTWAIT);
                if (n > 0) {
                    s.reply.append(buf, static_cast<std::size_t>(n));
                } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                    s.done = true;
                    --open;
                }
            }
        }
    }
    std::map<std::string, int> statuses;
    // The first 12 characters are the version and the code, as in "HTTP/1.1 200". Connections
    // without a reply by the deadline are counted as well, under whatever little they have
    // received.
    for (const auto& s : slots) ++statuses[parseReply(s.reply).statusLine.substr(0, 12)];
    return statuses;
}

TEST_F(CallbackServerTest, ThousandConcurrentMegabyteBodiesStayInBudget) {
    // Peers spread over 20 addresses, 50 each, within the per-address limit.
    std::vector<int> fds;
    for (int i = 0; i < 1000; ++i) {
        const int fd = connectTo("127.0.0.1", kPort, "127.0.0." + std::to_string(10 + i % 20));
        ASSERT_GE(fd, 0) << i;
        fds.push_back(fd);
    }
    const std::string prefix = "time=0&deviceKey=big&pad=";
    // The filler is shortened by the 25 characters of the prefix, so the body is exactly as long
    // as the limit. One byte more would be refused for its size and would not test the budget.
    const std::string body = prefix + std::string(CallbackServer::kBodyLimit - prefix.size(), 'x');
    const std::string request = postRequest("/attendance", kForm, body);

    // Taken after the sockets and the request exist, so that they do not count as growth.
    const long before = residentKiB();
    std::atomic<bool> running{true};
    std::atomic<long> peak{before};
    // A thread of its own, because concurrentStatuses keeps this one busy until the rush is over.
    // No other code writes peak, so reading it and storing the larger value needs no lock.
    std::thread sampler([&] {
        while (running) {
            peak = std::max(peak.load(), residentKiB());
            std::this_thread::sleep_for(10ms);
        }
    });
    const auto statuses = concurrentStatuses(fds, request, 120s);
    running = false;
    sampler.join();
    for (const int fd : fds) close(fd);

    int answered = 0;
    for (const auto& [status, count] : statuses) {
        // A refusal for lack of budget is fine, silence is not: a connection without a reply is
        // counted under an empty status and fails here.
        EXPECT_TRUE(status == "HTTP/1.1 200" || status == "HTTP/1.1 503") << status;
        answered += count;
    }
    EXPECT_EQ(answered, 1000);
    EXPECT_GT(statuses.count("HTTP/1.1 200"), 0u);
    // One panel line for each 200 and none for a 503. at() throws when no request got a 200.
    EXPECT_EQ(lines().size(), static_cast<std::size_t>(statuses.at("HTTP/1.1 200")));
    if (!kMeasuresMemory) return;
    // At most the budget plus the library's buffers is ever held.
    EXPECT_LT(peak - before, 128 * 1024) << "KiB";
    // Freed bodies go back to the system once the rush is over.
    long after = residentKiB();
    // Memory may go back some time after the last reply, so the growth is measured again until it
    // falls below 8 MiB or the wait ends; the check then uses the last measurement.
    waitUntil([&] { return (after = residentKiB()) - before < 8 * 1024; });
    EXPECT_LT(after - before, 8 * 1024) << "KiB";
}

// Keeps the entries in memory for the test to inspect. record may be called from a server thread
// while the test reads, so the test must hold the same mutex before it touches entries.
class Recorded : public ExchangeRecorder {
public:
    void record(ExchangeEntry entry) override {
        std::lock_guard lock(mutex);
        entries.push_back(std::move(entry));
    }
    std::mutex mutex;
    std::vector<ExchangeEntry> entries;
};

TEST(CallbackServerBudget, RefusesPastTheBudgetAndRecovers) {
    const int kPort = testPort();
    LineCollector collector;
    CallbackServer server(kPort, collector.sink());
    // Set before start. The 4096 is the budget in bytes for request bodies: 5011 are refused below
    // and 4023 are accepted.
    server.setLimits(4096, 64);
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;
    // This hides the socket function of the same name, which is why the raw send further down is
    // written ::send.
    const auto send = [kPort](const std::string& request) {
        return parseReply(rawExchange("127.0.0.1", kPort, request));
    };
    // 11 characters of prefix and 5000 of filler make 5011, the length that the request with
    // Expect announces further down as well.
    const std::string overBudget = "time=0&pad=" + std::string(5000, 'x');

    // Read to the end, then refused: the client hears the answer.
    auto reply = send(postRequest("/attendance", kForm, overBudget));
    EXPECT_EQ(reply.statusLine, "HTTP/1.1 503 Service Unavailable");
    EXPECT_EQ(reply.header("Retry-After"), "1");

    // A client that waits for "100 Continue" hears at once and sends nothing.
    const int fd = connectTo("127.0.0.1", kPort);
    ASSERT_GE(fd, 0);
    const std::string expecting = head("POST /attendance HTTP/1.1",
                                       "Content-Type: application/x-www-form-urlencoded\r\n"
                                       "Expect: 100-continue\r\nContent-Length: 5011\r\n");
    // Just the head is sent. The answer has to come from the announced length alone, within the 2
    // s of the poll below.
    ASSERT_EQ(::send(fd, expecting.data(), expecting.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(expecting.size()));
    char buf[1024];
    pollfd p{fd, POLLIN, 0};
    ASSERT_GT(poll(&p, 1, 2000), 0);
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    close(fd);
    ASSERT_GT(n, 0);
    EXPECT_EQ(parseReply(std::string(buf, static_cast<std::size_t>(n))).statusLine,
              "HTTP/1.1 503 Service Unavailable");

    // Chunks are counted as they come.
    std::string chunked = head("POST /attendance HTTP/1.1",
                               "Content-Type: application/x-www-form-urlencoded\r\n"
                               "Transfer-Encoding: chunked\r\n");
    // 0x800 is 2048, so two chunks reach the 4096 exactly and the third goes past it. No length
    // was announced, so the server cannot know this from the head.
    for (int i = 0; i < 3; ++i) chunked += "800\r\n" + std::string(0x800, 'x') + "\r\n";
    EXPECT_EQ(send(chunked + "0\r\n\r\n").statusLine, "HTTP/1.1 503 Service Unavailable");

    // Nothing stays held by the refused ones.
    const std::string fits = "time=0&deviceKey=F&pad=" + std::string(4000, 'x');
    EXPECT_EQ(send(postRequest("/attendance", kForm, fits)).statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(collector.lines(), std::vector<std::string>{"识别记录：F  1970-01-01 08:00:00 "});
}

TEST(CallbackServerRecords, ExchangesAndEvents) {
    const int kPort = testPort();
    auto recorder = std::make_shared<Recorded>();
    std::mutex eventMutex;
    std::vector<CallbackEvent> events;
    // No panel sink is given: recording and events have to work without one.
    CallbackServer server(kPort, nullptr);
    server.setRecorder(recorder);
    // The lambda refers to eventMutex and events, both declared before the server and so destroyed
    // after it.
    server.setEventSink([&](const CallbackEvent& event) {
        std::lock_guard held(eventMutex);
        events.push_back(event);
    });
    std::string error;
    ASSERT_TRUE(server.start(error)) << error;

    const auto before = std::chrono::system_clock::now();
    const std::string body = "deviceKey=DK1&personId=P&time=0&type=face_0";
    // Three requests, one for each outcome: accepted, no such route, and a known route with a time
    // that cannot be read. The source address differs from the server's, so that the peer fields
    // below prove which end they describe.
    ASSERT_FALSE(rawExchange("127.0.0.1", kPort, postRequest("/attendance?x=1", kForm, body), 5000,
                             "127.0.0.2")
                     .empty());
    ASSERT_FALSE(rawExchange("127.0.0.1", kPort, getRequest("/nowhere")).empty());
    ASSERT_FALSE(rawExchange("127.0.0.1", kPort, getRequest("/heartbeat?time=x")).empty());

    {
        std::lock_guard held(eventMutex);
        // Three requests but one event: the 404 and the unreadable callback must not raise any.
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].route, CallbackRoute::Attendance);
        EXPECT_EQ(events[0].peerAddress, "127.0.0.2");
        EXPECT_EQ(events[0].record.deviceKey, "DK1");
        EXPECT_EQ(events[0].record.rectype, "face_0");
        EXPECT_GE(events[0].time, before);
    }

    std::lock_guard recorded(recorder->mutex);
    ASSERT_EQ(recorder->entries.size(), 3u);
    const ExchangeEntry& accepted = recorder->entries[0];
    EXPECT_EQ(accepted.kind, ExchangeKind::Callback);
    EXPECT_EQ(accepted.direction, ExchangeDirection::In);
    // The client's port follows the colon and is different on each run, so only the start is
    // compared.
    EXPECT_EQ(accepted.peer.rfind("127.0.0.2:", 0), 0u) << accepted.peer;
    EXPECT_EQ(accepted.serial, "DK1");
    // The operation is the path alone, while url below keeps the query.
    EXPECT_EQ(accepted.operation, "/attendance");
    EXPECT_EQ(accepted.method, "POST");
    EXPECT_EQ(accepted.url, "/attendance?x=1");
    EXPECT_NE(std::find(accepted.requestHeaders.begin(), accepted.requestHeaders.end(),
                        std::pair<std::string, std::string>{"Content-Type", kForm}),
              accepted.requestHeaders.end());
    EXPECT_EQ(accepted.requestBody, body);
    EXPECT_EQ(accepted.requestBodySize, body.size());
    EXPECT_EQ(accepted.status, 200);
    EXPECT_EQ(accepted.responseBody, R"({"result":1,"success":true})");
    EXPECT_NE(std::find(accepted.responseHeaders.begin(), accepted.responseHeaders.end(),
                        std::pair<std::string, std::string>{"Server", "IIS/6.0"}),
              accepted.responseHeaders.end());
    EXPECT_GE(accepted.durationMs, 0);
    EXPECT_EQ(accepted.outcome, "accepted");
    EXPECT_FALSE(accepted.failed);

    EXPECT_EQ(recorder->entries[1].status, 404);
    EXPECT_TRUE(recorder->entries[1].failed);
    // Nothing names a device in a request for an unknown route, so the serial stays empty.
    EXPECT_EQ(recorder->entries[1].serial, "");
    // Dropped in silence on the wire, but the log says why.
    EXPECT_EQ(recorder->entries[2].status, 200);
    // The status is 200, yet the entry counts as failed: in the log, failed does not simply follow
    // from the status code.
    EXPECT_TRUE(recorder->entries[2].failed);
    EXPECT_NE(recorder->entries[2].outcome.find("unreadable"), std::string::npos);
}

}  // namespace
}  // namespace facedesk::test
