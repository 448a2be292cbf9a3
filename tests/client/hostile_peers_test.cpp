// Terminals and FTP services that send too much, too slowly or too deep:
// every exchange ends with a clear error, within its limits, and leaves the
// client free and no file half-written.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "client/ovira.h"
#include "client/record_listing.h"
#include "tests/support/collecting_recorder.h"
#include "tests/support/fake_terminal.h"
#include "tests/support/hostile_peers.h"

namespace facedesk {
namespace {

namespace fs = std::filesystem;
using test::CannedReply;
using test::CollectingRecorder;
using test::FakeTerminal;
using test::FtpResponder;
using test::FtpResponderOptions;
using test::StreamingHttpPeer;
using test::StreamingReply;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr const char* kHttpPeer = "127.0.0.60";
constexpr const char* kFtpPeer = "127.0.0.61";
constexpr const char* kDeepPeer = "127.0.0.62";
constexpr std::uint64_t kMiB = 1024 * 1024;

// Wait hook calls, to see that the window would have kept answering.
struct HookLog {
    std::vector<Clock::time_point> calls;
    milliseconds longestGap(Clock::time_point start, Clock::time_point end) const {
        auto previous = start;
        milliseconds longest{0};
        for (const auto& t : calls) {
            longest = std::max(longest, std::chrono::duration_cast<milliseconds>(t - previous));
            previous = t;
        }
        return std::max(longest, std::chrono::duration_cast<milliseconds>(end - previous));
    }
};

struct HttpCase {
    const char* label;
    StreamingReply reply;
    const char* text;     // in rltMsg
    const char* outcome;  // as recorded
    milliseconds within;
    long deadlineMs = 30000;
};

TEST(HostileTerminal, RepliesTooLargeOrTooSlowEndClearlyAndFreeTheClient) {
    using Framing = StreamingReply::Framing;
    const HttpCase cases[] = {
        {.label = "200 MB announced",
         .reply = {Framing::ContentLength, 200 * kMiB},
         .text = "reply larger than 16 MiB (announced 209715200 bytes)",
         .outcome = "reply-too-large",
         .within = milliseconds(3000)},
        {.label = "200 MB chunked",
         .reply = {Framing::Chunked, 200 * kMiB},
         .text = "reply larger than 16 MiB",
         .outcome = "reply-too-large",
         .within = milliseconds(3000)},
        {.label = "200 MB until close",
         .reply = {Framing::UntilClose, 200 * kMiB},
         .text = "reply larger than 16 MiB",
         .outcome = "reply-too-large",
         .within = milliseconds(3000)},
        // 8 bytes a second never trips the 5 s read time-out: only the deadline ends it.
        {.label = "8 bytes a second",
         .reply = {Framing::ContentLength, 4000, 8},
         .text = "timed out: no complete reply within 1500 ms",
         .outcome = "deadline-exceeded",
         .within = milliseconds(2500),
         .deadlineMs = 1500},
    };

    for (const HttpCase& c : cases) {
        SCOPED_TRACE(c.label);
        StreamingHttpPeer peer;
        ASSERT_TRUE(peer.start(kHttpPeer, 8090, c.reply));
        auto recorder = std::make_shared<CollectingRecorder>();
        Settings settings;
        settings.httpDeadlineMs = c.deadlineMs;
        settings.recorder = recorder;
        TOvira ovira(settings);
        ovira.Offline_initialize(kHttpPeer, "12345678");
        HookLog hook;
        ovira.setWaitHook([&] {
            hook.calls.push_back(Clock::now());
            return true;
        });

        std::string key = "old";
        const auto start = Clock::now();
        EXPECT_FALSE(ovira.Offline_getDeviceKey(key));
        const auto end = Clock::now();
        EXPECT_LT(end - start, c.within);
        EXPECT_NE(ovira.rltMsg.find(c.text), std::string::npos) << ovira.rltMsg;
        EXPECT_EQ(key, "old");
        EXPECT_FALSE(ovira.busy());
        // A slow exchange keeps the window answering all along (a flood ends
        // in well under a second anyway).
        if (c.reply.bytesPerSecond > 0) {
            EXPECT_LE(hook.longestGap(start, end), milliseconds(250));
        }
        // Cut off, not drained: far less than the 200 MB left the peer.
        EXPECT_LT(peer.bodyBytesSent(), 64 * kMiB);

        const auto entries = recorder->entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].outcome, c.outcome);
        EXPECT_TRUE(entries[0].failed);
        peer.stop();
    }
}

// A face list nested a few hundred thousand levels deep inside the "data"
// text: the listing says why it cannot list, and nothing overflows.
TEST(HostileTerminal, DeeplyNestedFaceListIsAClearError) {
    FakeTerminal terminal;
    ASSERT_TRUE(terminal.start(kDeepPeer, 8090));
    const std::size_t depth = 300000;
    const std::string nested = std::string(depth, '[') + std::string(depth, ']');
    terminal.setReply("/face/find",
                      CannedReply::json(R"({"success":true,"data":")" + nested + R"("})"));
    TOvira ovira;
    ovira.Offline_initialize(kDeepPeer, "");
    std::string data;
    ASSERT_TRUE(ovira.Offline_findFace("10001", data)) << ovira.rltMsg;
    const FaceListing listing = listFaces(data);
    EXPECT_FALSE(listing.ok);
    EXPECT_NE(listing.error.find("nested deeper than 512 levels"), std::string::npos)
        << listing.error;

    // The same list sent as JSON rather than as text stops at the reply itself.
    terminal.setReply("/face/find", CannedReply::json(R"({"success":true,"data":)" + nested + "}"));
    data = "old";
    EXPECT_FALSE(ovira.Offline_findFace("10001", data));
    EXPECT_NE(ovira.rltMsg.find("nested deeper than 512 levels"), std::string::npos);
    EXPECT_EQ(data, "old");
}

struct FtpCase {
    const char* label;
    FtpResponderOptions peer;
    const char* text;
    const char* outcome;
    milliseconds within;
    bool retrSent = true;
    long lowSpeedTimeS = 15;
    long deadlineMs = 30000;
};

class HostileFtp : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "facedesk-hostile-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
        return names;
    }
    std::string read(const char* name) const {
        std::ifstream in(dir / name, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path dir;
};

TEST_F(HostileFtp, PhotosTooLargeOrTooSlowEndClearlyAndKeepTheOlderFile) {
    const FtpCase cases[] = {
        {.label = "1 GiB announced",
         .peer = {.sizeReply = 1024 * static_cast<long long>(kMiB), .streamBytes = 1024 * kMiB},
         .text = "photo larger than 64 MiB (the FTP service offers 1073741824 bytes)",
         .outcome = "reply-too-large",
         .within = milliseconds(3000),
         .retrSent = false},
        // curl reads no more than a SIZE announces, so only an untold size can overrun.
        {.label = "size untold",
         .peer = {.sizeReply = -1, .streamBytes = 200 * kMiB},
         .text = "photo larger than 64 MiB",
         .outcome = "reply-too-large",
         .within = milliseconds(5000)},
        {.label = "8 bytes a second",
         .peer = {.sizeReply = 4000, .streamBytes = 4000, .bytesPerSecond = 8},
         .text = "too slow: under 1024 bytes/s for 2 s",
         .outcome = "timed-out",
         .within = milliseconds(4500),
         .lowSpeedTimeS = 2},
        // Nothing at all after "150": the same 5 s as a silent terminal.
        {.label = "stalled",
         .peer = {.sizeReply = 4000, .streamBytes = 4000, .stallMs = 30000},
         .text = "nothing received for 5000 ms",
         .outcome = "timed-out",
         .within = milliseconds(6500)},
        // Fast enough, but never done.
        {.label = "steady but endless",
         .peer = {.sizeReply = -1, .streamBytes = 64 * kMiB, .bytesPerSecond = 16 * 1024},
         .text = "timed out: not complete within 2000 ms",
         .outcome = "deadline-exceeded",
         .within = milliseconds(3500),
         .deadlineMs = 2000},
    };

    for (const FtpCase& c : cases) {
        SCOPED_TRACE(c.label);
        FtpResponder peer;
        ASSERT_TRUE(peer.start(kFtpPeer, 8010, c.peer));
        std::ofstream(dir / "f.jpg", std::ios::binary) << "older photo";
        auto recorder = std::make_shared<CollectingRecorder>();
        Settings settings;
        settings.ftpLowSpeedBytesPerSecond = 1024;
        settings.ftpLowSpeedTimeS = c.lowSpeedTimeS;
        settings.ftpDeadlineMs = c.deadlineMs;
        settings.recorder = recorder;
        TOvira ovira(settings);
        ovira.Offline_initialize(kFtpPeer, "");
        HookLog hook;
        ovira.setWaitHook([&] {
            hook.calls.push_back(Clock::now());
            return true;
        });

        const auto start = Clock::now();
        EXPECT_FALSE(
            ovira.Offline_DownloadImg("ftp://h:8010/a/f.jpg", "f.jpg", (dir / "f.jpg").string()));
        const auto end = Clock::now();
        EXPECT_LT(end - start, c.within);
        EXPECT_NE(ovira.rltMsg.find(c.text), std::string::npos) << ovira.rltMsg;
        EXPECT_FALSE(ovira.busy());
        if (c.peer.bytesPerSecond > 0 || c.peer.stallMs > 0) {
            EXPECT_LE(hook.longestGap(start, end), milliseconds(250));
        }
        EXPECT_EQ(read("f.jpg"), "older photo");
        EXPECT_EQ(leftovers(), std::vector<std::string>{"f.jpg"});
        EXPECT_LT(peer.bytesSent(), 128 * kMiB);
        const auto commands = peer.commands();
        const bool retr = std::any_of(commands.begin(), commands.end(),
                                      [](const std::string& s) { return s.starts_with("RETR"); });
        EXPECT_EQ(retr, c.retrSent);

        const auto entries = recorder->entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].kind, ExchangeKind::Ftp);
        EXPECT_EQ(entries[0].outcome, c.outcome);
        peer.stop();
    }
}

}  // namespace
}  // namespace facedesk
