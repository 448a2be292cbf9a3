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
#include "sim/simulator.h"
#include "tests/support/collecting_recorder.h"
#include "tests/support/loopback_allocator.h"

namespace facedesk {
namespace {

namespace fs = std::filesystem;
using sim::CannedReply;
using sim::SimulatedTerminal;
using test::CollectingRecorder;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Addresses of this process's own, so that nothing else answers there.
const char* httpPeer() {
    return test::terminalAddress(0).c_str();
}
const char* ftpPeer() {
    return test::terminalAddress(1).c_str();
}
const char* deepPeer() {
    return test::terminalAddress(2).c_str();
}
constexpr std::uint64_t kMiB = 1024 * 1024;

// A terminal on `address` misbehaving in the given modes ("huge=100", "chunked").
bool startFaulty(SimulatedTerminal& terminal, const char* address,
                 const std::vector<const char*>& modes) {
    sim::TerminalConfig config;
    config.address = address;
    std::string error;
    for (const char* mode : modes) {
        if (!sim::parseFault(mode, config.faults.emplace_back(), error)) {
            ADD_FAILURE() << error;
            return false;
        }
    }
    const bool started = terminal.start(config, error);
    EXPECT_TRUE(started) << error;
    return started;
}

// Wait hook calls, to see that the window would have kept answering. The hook
// is due every 250 ms; a busy machine may hold the thread back for a while,
// while a hook not called during the wait leaves a gap of seconds.
constexpr milliseconds kLongestHookGap{1000};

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
    std::vector<const char*> faults;
    const char* text;     // in rltMsg
    const char* outcome;  // as recorded
    milliseconds within;
    long deadlineMs = 30000;
    bool slow = false;  // the reply trickles
};

TEST(HostileTerminal, RepliesTooLargeOrTooSlowEndClearlyAndFreeTheClient) {
    const HttpCase cases[] = {
        {.label = "200 MB announced",
         .faults = {"huge=209715200"},
         .text = "reply larger than 16 MiB (announced 209715200 bytes)",
         .outcome = "reply-too-large",
         .within = milliseconds(3000)},
        {.label = "200 MB chunked",
         .faults = {"huge=209715200", "chunked"},
         .text = "reply larger than 16 MiB",
         .outcome = "reply-too-large",
         .within = milliseconds(3000)},
        {.label = "200 MB until close",
         .faults = {"huge=209715200", "untilclose"},
         .text = "reply larger than 16 MiB",
         .outcome = "reply-too-large",
         .within = milliseconds(3000)},
        // 8 bytes a second never trips the 5 s read time-out: only the deadline ends it.
        {.label = "8 bytes a second",
         .faults = {"huge=4000", "trickle=8"},
         .text = "timed out: no complete reply within 1500 ms",
         .outcome = "deadline-exceeded",
         .within = milliseconds(2500),
         .deadlineMs = 1500,
         .slow = true},
    };

    for (const HttpCase& c : cases) {
        SCOPED_TRACE(c.label);
        SimulatedTerminal terminal;
        ASSERT_TRUE(startFaulty(terminal, httpPeer(), c.faults));
        auto recorder = std::make_shared<CollectingRecorder>();
        Settings settings;
        settings.httpDeadlineMs = c.deadlineMs;
        settings.recorder = recorder;
        TOvira ovira(settings);
        ovira.Offline_initialize(httpPeer(), "12345678");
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
        if (c.slow) {
            EXPECT_LE(hook.longestGap(start, end), kLongestHookGap);
        }
        // Cut off, not drained: far less than the 200 MB left the terminal.
        EXPECT_LT(terminal->httpBodyBytesSent(), 64 * kMiB);

        const auto entries = recorder->entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].outcome, c.outcome);
        EXPECT_TRUE(entries[0].failed);
    }
}

// A face list nested a few hundred thousand levels deep inside the "data"
// text: the listing says why it cannot list, and nothing overflows.
TEST(HostileTerminal, DeeplyNestedFaceListIsAClearError) {
    SimulatedTerminal terminal;
    ASSERT_TRUE(terminal.start(deepPeer()));
    const std::size_t depth = 300000;
    const std::string nested = std::string(depth, '[') + std::string(depth, ']');
    terminal->setReply("/face/find",
                       CannedReply::json(R"({"success":true,"data":")" + nested + R"("})"));
    TOvira ovira;
    ovira.Offline_initialize(deepPeer(), "");
    std::string data;
    ASSERT_TRUE(ovira.Offline_findFace("10001", data)) << ovira.rltMsg;
    const FaceListing listing = listFaces(data);
    EXPECT_FALSE(listing.ok);
    EXPECT_NE(listing.error.find("nested deeper than 512 levels"), std::string::npos)
        << listing.error;

    // The same list sent as JSON rather than as text stops at the reply itself.
    terminal->clearReplies();
    terminal->setFaults({{sim::FaultKind::Nested, static_cast<std::int64_t>(depth), "/face/find"}});
    data = "old";
    EXPECT_FALSE(ovira.Offline_findFace("10001", data));
    EXPECT_NE(ovira.rltMsg.find("nested deeper than 512 levels"), std::string::npos);
    EXPECT_EQ(data, "old");
}

struct FtpCase {
    const char* label;
    std::vector<const char*> faults;  // on a photo of 4000 bytes
    const char* text;
    const char* outcome;
    milliseconds within;
    bool retrSent = true;
    long lowSpeedTimeS = 15;
    long deadlineMs = 30000;
    bool slow = false;  // the photo trickles or stalls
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
         .faults = {"ftpsize=1073741824"},
         .text = "photo larger than 64 MiB (the FTP service offers 1073741824 bytes)",
         .outcome = "reply-too-large",
         .within = milliseconds(3000),
         .retrSent = false},
        // curl reads no more than a SIZE announces, so only an untold size can overrun.
        {.label = "size untold",
         .faults = {"ftpnosize", "ftphuge=209715200"},
         .text = "photo larger than 64 MiB",
         .outcome = "reply-too-large",
         .within = milliseconds(5000)},
        // The connection ends before the announced end: no whole photo.
        {.label = "shorter than announced",
         .faults = {"ftpsize=8000"},
         .text = "partial file",
         .outcome = "aborted-by-peer",
         .within = milliseconds(3000)},
        {.label = "8 bytes a second",
         .faults = {"ftptrickle=8"},
         .text = "too slow: under 1024 bytes/s for 2 s",
         .outcome = "timed-out",
         .within = milliseconds(4500),
         .lowSpeedTimeS = 2,
         .slow = true},
        // Nothing at all after "150": the same 5 s as a silent terminal.
        {.label = "stalled",
         .faults = {"ftpslow=30"},
         .text = "nothing received for 5000 ms",
         .outcome = "timed-out",
         .within = milliseconds(6500),
         .slow = true},
        // Fast enough, but never done.
        {.label = "steady but endless",
         .faults = {"ftpnosize", "ftphuge=67108864", "ftptrickle=16384"},
         .text = "timed out: not complete within 2000 ms",
         .outcome = "deadline-exceeded",
         .within = milliseconds(3500),
         .deadlineMs = 2000,
         .slow = true},
    };

    for (const FtpCase& c : cases) {
        SCOPED_TRACE(c.label);
        SimulatedTerminal terminal;
        ASSERT_TRUE(startFaulty(terminal, ftpPeer(), c.faults));
        terminal->setPhoto("/a/f.jpg", std::string(4000, 'p'));
        std::ofstream(dir / "f.jpg", std::ios::binary) << "older photo";
        auto recorder = std::make_shared<CollectingRecorder>();
        Settings settings;
        settings.ftpLowSpeedBytesPerSecond = 1024;
        settings.ftpLowSpeedTimeS = c.lowSpeedTimeS;
        settings.ftpDeadlineMs = c.deadlineMs;
        settings.recorder = recorder;
        TOvira ovira(settings);
        ovira.Offline_initialize(ftpPeer(), "");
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
        if (c.slow) {
            EXPECT_LE(hook.longestGap(start, end), kLongestHookGap);
        }
        EXPECT_EQ(read("f.jpg"), "older photo");
        EXPECT_EQ(leftovers(), std::vector<std::string>{"f.jpg"});
        EXPECT_LT(terminal->ftpDataBytesSent(), 128 * kMiB);
        const auto commands = terminal->ftpCommands();
        const bool retr = std::any_of(commands.begin(), commands.end(),
                                      [](const std::string& s) { return s.starts_with("RETR"); });
        EXPECT_EQ(retr, c.retrSent);

        const auto entries = recorder->entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].kind, ExchangeKind::Ftp);
        EXPECT_EQ(entries[0].outcome, c.outcome);
    }
}

}  // namespace
}  // namespace facedesk
