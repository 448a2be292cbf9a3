/*
 * Checks the form text of a sample record and the HTTP request that carries it. The request goes
 * to a small TCP server on the loopback interface, which reads it on its own thread, sends a
 * canned reply and keeps the text. The test thread posts first and then asks for the request; that
 * call joins the server thread, so the text is complete before it is read.
 */
#include "pushlink/sample_record_post.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <thread>

#include "common/settings.h"
#include "tests/support/loopback_allocator.h"

namespace facedesk {
namespace {

TEST(SampleRecordForm, Device4Person7AndTheTimeInThisOrder) {
    Settings settings;
    settings.samples.device4 = "ADBBDCDB2990971D";
    settings.samples.person7 = "20F2A826EA09C3F5AC9B77440EDD814F";
    // The exact comparison fixes the field order and the encoding: the space becomes + and each
    // colon %3A.
    EXPECT_EQ(sampleRecordForm(settings, "2024-05-06 07:08:09"),
              "deviceKey=ADBBDCDB2990971D&personGuid=20F2A826EA09C3F5AC9B77440EDD814F"
              "&showTime=2024-05-06+07%3A08%3A09");
}

// A record collector that takes one request and answers it with `reply`.
class OneShotCollector {
public:
    explicit OneShotCollector(std::string reply) : reply_(std::move(reply)) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // port 0: the kernel picks one
        socklen_t length = sizeof addr;
        // getsockname reads back the port the kernel chose. If any step fails, fd_ becomes -1 and
        // port() reports -1, which the test's ASSERT_GT catches.
        if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            listen(fd_, 4) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length) == 0) {
            port_ = ntohs(addr.sin_port);
        } else {
            close(fd_);
            fd_ = -1;
        }
        // The thread starts last, when the socket already listens, so a client may connect as soon
        // as the constructor returns.
        if (fd_ >= 0) thread_ = std::thread([this] { serve(); });
    }
    ~OneShotCollector() {
        if (thread_.joinable()) {
            shutdown(fd_, SHUT_RDWR);  // unblocks accept if nobody came
            thread_.join();
        }
        // Closed only after the join, so the thread never calls accept on a descriptor number
        // already given back.
        if (fd_ >= 0) close(fd_);
    }
    int port() const { return fd_ >= 0 ? port_ : -1; }
    // Waits until the request has been answered.
    std::string takeRequest() {
        // A second call finds nothing to join and returns the same text.
        if (thread_.joinable()) thread_.join();
        return request_;
    }

private:
    void serve() {
        const int conn = accept(fd_, nullptr, nullptr);
        if (conn < 0) return;
        char chunk[4096];
        for (;;) {
            // A request may arrive in pieces, so the whole text is searched again after each recv.
            const auto head = request_.find("\r\n\r\n");
            if (head != std::string::npos) {
                std::smatch m;
                const std::regex length("Content-Length: (\\d+)", std::regex::icase);
                const std::size_t body =
                    std::regex_search(request_, m, length) ? std::stoul(m[1]) : 0;
                // The 4 is the blank line's CRLFCRLF. With head at 150 and a Content-Length of 95,
                // reading stops at 249 bytes.
                if (request_.size() >= head + 4 + body) break;
            }
            const ssize_t n = recv(conn, chunk, sizeof chunk, 0);
            // If the peer closes early or recv fails, the reply still goes out and the partial
            // request is kept.
            if (n <= 0) break;
            request_.append(chunk, static_cast<std::size_t>(n));
        }
        const std::string answer = "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " +
                                   std::to_string(reply_.size()) + "\r\n\r\n" + reply_;
        (void)!send(conn, answer.data(), answer.size(), MSG_NOSIGNAL);
        close(conn);
    }

    std::string reply_;
    int port_ = 0;
    int fd_ = -1;
    std::string request_;
    std::thread thread_;
};

TEST(PostSampleRecord, PostsTheFormToAttendanceAndIgnoresTheReply) {
    for (const std::string reply : {"{\"result\":1}", "not json", ""}) {
        // Each collector serves a single connection, so every reply needs a new one.
        OneShotCollector collector(reply);
        ASSERT_GT(collector.port(), 0);
        Settings settings;
        settings.recordCollectorHost = "127.0.0.1";
        settings.recordCollectorPort = collector.port();
        postSampleRecord(settings);

        const std::string request = collector.takeRequest();
        // rfind from position 0 can match only at the very start, which makes this a prefix check.
        EXPECT_EQ(request.rfind("POST /attendance HTTP/1.1\r\n", 0), 0u) << request;
        EXPECT_NE(request.find("application/x-www-form-urlencoded"), std::string::npos);
        // The time of day is optional: both 2024-05-06 and 2024-05-06+07%3A08%3A09 match, and
        // nothing may follow.
        const std::regex body("\r\n\r\ndeviceKey=" + settings.samples.device4 +
                              "&personGuid=" + settings.samples.person7 +
                              "&showTime=\\d{4}-\\d\\d-\\d\\d(\\+\\d\\d%3A\\d\\d%3A\\d\\d)?$");
        EXPECT_TRUE(std::regex_search(request, body)) << request;
    }
}

TEST(PostSampleRecord, UnreachableCollectorIsSwallowed) {
    Settings settings;
    settings.recordCollectorHost = "127.0.0.1";
    settings.recordCollectorPort = test::testPort();  // nobody listens there
    // There is nothing to compare; the test passes if the call returns without throwing.
    postSampleRecord(settings);
}

}  // namespace
}  // namespace facedesk
