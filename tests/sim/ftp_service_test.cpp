// The FTP photo service on its socket, as the console's client and libcurl
// use it, and its limits.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QImage>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "client/ovira.h"
#include "client/reply_reader.h"
#include "sim/simulator.h"
#include "tests/sim/sim_test_support.h"
#include "tests/support/loopback_allocator.h"

namespace facedesk {
namespace {

namespace fs = std::filesystem;
// An address of this process's own, so that nothing else answers there.
const char* terminalIp() {
    return test::terminalAddress(0).c_str();
}

// Opens a plain TCP connection and returns its descriptor, which the caller must close, or -1 when
// the connection fails. The host has to be a dotted IPv4 address, since inet_pton looks up no
// names.
int connectTo(const char* host, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, host, &a.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// What the server sends within `ms`, until it closes or `until` arrives.
std::string readFor(int fd, int ms, const std::string& until = {}) {
    std::string out;
    // A steady clock, so that a change of the system time can't stretch or cut the wait.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end &&
           (until.empty() || out.find(until) == std::string::npos)) {
        // Waits in slices of 50 ms so that the deadline is looked at again even when nothing
        // arrives; the call can overrun `ms` by about one slice.
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        char buf[512];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // Zero means that the server closed and a negative value is an error; both end the reading
        // and keep what came before.
        if (n <= 0) break;
        // The search for `until` runs over everything gathered, so a marker split between two
        // reads is still found.
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

// A libcurl write callback. It may be called several times for one body, with data that has no
// terminating zero, and must return the full byte count, or curl stops the transfer with a write
// error.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// Starts a terminal that already holds one record and learns the path of its photo through the
// client, as the console would. Each test also gets a folder for its downloads.
class FtpService : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(terminal.start(terminalIp(), "pw"));
        ovira.Offline_initialize(terminalIp(), "pw");
        // The record has to exist before the query, which supplies the path that the tests
        // download.
        terminal->recognizeNow();
        std::string page;
        ASSERT_TRUE(ovira.Offline_findRecords("-1", 1, 0, "0", "0", page)) << ovira.rltMsg;
        path = parseReply(page)["records"][0]["path"];
        name = path.substr(path.rfind('/') + 1);
        // This process's own, so that test programs run side by side.
        dir = fs::temp_directory_path() / ("facedesk-sim-ftp-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override {
        // The overload with an error code doesn't throw, so a failed clean-up can't fail the test.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    std::string readFile(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    sim::SimulatedTerminal terminal;
    TOvira ovira;
    std::string path, name;
    fs::path dir;
};

TEST_F(FtpService, ServesARecordPhotoInActiveAndPassiveMode) {
    // Active mode, as the console downloads.
    ASSERT_TRUE(ovira.Offline_DownloadImg(path, name, (dir / name).string())) << ovira.rltMsg;
    const std::string active = readFile(dir / name);
    QImage image;
    // Decoding shows that the bytes form a real picture; comparing the two transfers alone would
    // not.
    EXPECT_TRUE(image.loadFromData(QByteArray::fromStdString(active)));
    // Copied before the passive download below, so that the last command is still the QUIT of the
    // console's own session.
    const auto commands = terminal->ftpCommands();
    ASSERT_GE(commands.size(), 5u);
    EXPECT_EQ(commands.front(), "USER anonymous");
    EXPECT_NE(std::find(commands.begin(), commands.end(), "TYPE I"), commands.end());
    EXPECT_NE(std::find(commands.begin(), commands.end(), "RETR " + name), commands.end());
    EXPECT_EQ(commands.back(), "QUIT");

    // Passive mode through plain libcurl: the same bytes.
    std::string passive;
    CURL* e = curl_easy_init();
    // Keeps the record's path from "/record/" on and puts the terminal's address and port before
    // it. substr would throw if that folder were missing from the path.
    const std::string url =
        std::string("ftp://") + terminalIp() + ":8010" + path.substr(path.find("/record/"));
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    // Without a PORT option, libcurl opens its data connections in passive mode.
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &passive);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, 10000L);
    EXPECT_EQ(curl_easy_perform(e), CURLE_OK);
    curl_easy_cleanup(e);
    EXPECT_EQ(passive, active);
}

// A photo a test puts in place is served at its path, folders included, byte
// for byte; clearing the replies takes it away again.
TEST_F(FtpService, ACannedPhotoIsServedWhereItWasPut) {
    // Holds every byte value four times and then mixed line ends, so a transfer that treats the
    // photo as text or stops at a zero byte would change it.
    std::string bytes;
    for (int i = 0; i < 1024; ++i) bytes += static_cast<char>(i & 0xFF);
    bytes += "\r\n\n\r";
    terminal->setPhoto("/a/b/f.jpg", bytes);
    // The host in the link is just "h", yet the download has to reach the terminal named in
    // Offline_initialize; the path is what counts.
    ASSERT_TRUE(
        ovira.Offline_DownloadImg("ftp://h:8010/a/b/f.jpg", "f.jpg", (dir / "f.jpg").string()))
        << ovira.rltMsg;
    EXPECT_EQ(readFile(dir / "f.jpg"), bytes);
    const auto commands = terminal->ftpCommands();
    // The folders are entered with a single CWD, not one for each level.
    EXPECT_NE(std::find(commands.begin(), commands.end(), "CWD /a/b"), commands.end());

    terminal->clearReplies();
    // Saves under a new name, so the file from the first download can't be mistaken for a result.
    EXPECT_FALSE(
        ovira.Offline_DownloadImg("ftp://h:8010/a/b/f.jpg", "f.jpg", (dir / "g.jpg").string()));
    EXPECT_NE(ovira.rltMsg.find("550"), std::string::npos) << ovira.rltMsg;
}

// Silence before the photo, a photo made longer while it is sent, a trickle;
// every byte on the data connection is counted.
TEST_F(FtpService, PhotoFaultsShapeTheDataConnection) {
    // Fetches the photo, returns its bytes and stores the elapsed time in `seconds`. A failed
    // transfer is recorded by EXPECT and the part received is still returned.
    const auto fetch = [](double& seconds) {
        std::string body;
        CURL* e = curl_easy_init();
        const std::string url = std::string("ftp://") + terminalIp() + ":8010/p.jpg";
        curl_easy_setopt(e, CURLOPT_URL, url.c_str());
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &collect);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, &body);
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, 10000L);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(curl_easy_perform(e), CURLE_OK);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        curl_easy_cleanup(e);
        return body;
    };
    const auto faults = [](std::initializer_list<const char*> modes) {
        std::vector<sim::Fault> out;
        for (const char* mode : modes) {
            std::string error;
            // emplace_back returns the new element, so the fault is parsed straight into its place
            // in the list.
            EXPECT_TRUE(sim::parseFault(mode, out.emplace_back(), error)) << error;
        }
        return out;
    };
    terminal->setPhoto("/p.jpg", "abc");
    terminal->setFaults(faults({"ftphuge=1048576", "ftpslow=1"}));
    // Taken after the faults are set and before the fetch, so the difference below covers this one
    // transfer.
    const std::uint64_t before = terminal->ftpDataBytesSent();
    double seconds = 0;
    std::string body = fetch(seconds);
    EXPECT_EQ(body.size(), 1048576u);
    // The photo itself comes first and filler follows up to 1048576 bytes.
    EXPECT_EQ(body.substr(0, 3), "abc");
    EXPECT_GE(seconds, 1.0);
    EXPECT_EQ(terminal->ftpDataBytesSent() - before, 1048576u);

    // Three bytes at 40 a second would be over in under a tenth of a second, so the photo is first
    // stretched to 40 bytes. That takes about 1 second, and 0.8 leaves some slack.
    terminal->setFaults(faults({"ftphuge=40", "ftptrickle=40"}));
    body = fetch(seconds);
    EXPECT_EQ(body.size(), 40u);
    EXPECT_GE(seconds, 0.8);
}

TEST_F(FtpService, AMissingPhotoIsRefused) {
    std::string missing = path;
    // Only the part after the last slash changes, so the folder exists and just the file is
    // missing.
    missing.replace(missing.rfind('/') + 1, std::string::npos, "999.jpg");
    EXPECT_FALSE(ovira.Offline_DownloadImg(missing, "999.jpg", (dir / "999.jpg").string()));
    EXPECT_NE(ovira.rltMsg.find("550"), std::string::npos) << ovira.rltMsg;
    // A refused download must not leave an empty or partial file behind.
    EXPECT_FALSE(fs::exists(dir / "999.jpg"));
}

TEST_F(FtpService, ALongLineOrAThirdPartyAddressGetsNoFurther) {
    const int fd = connectTo(terminalIp(), 8010);
    ASSERT_GE(fd, 0);
    const std::string login = "USER anonymous\r\nPASS \r\nPORT 10,1,2,3,200,10\r\n";
    ::send(fd, login.data(), login.size(), MSG_NOSIGNAL);
    // No marker is given, so this reads for the full 300 ms and gathers the replies to all three
    // commands.
    std::string got = readFor(fd, 300);
    EXPECT_NE(got.find("230 "), std::string::npos) << got;
    EXPECT_NE(got.find("500 Illegal PORT"), std::string::npos) << got;
    // Has no line end, so the limit must act on an unfinished line and not wait for the rest of
    // it.
    const std::string longLine(2000, 'A');
    ::send(fd, longLine.data(), longLine.size(), MSG_NOSIGNAL);
    got = readFor(fd, 1000);
    EXPECT_NE(got.find("500 Command line too long."), std::string::npos) << got;
    char byte;
    EXPECT_EQ(::recv(fd, &byte, 1, 0), 0);  // closed
    ::close(fd);
}

TEST_F(FtpService, SessionsPerTerminalAreLimitedAndStopEndsThemAtOnce) {
    std::vector<int> fds;
    // Waiting for the 220 greeting before opening the next connection makes sure that the session
    // has really begun and takes up a place.
    for (int i = 0; i < 16; ++i) {
        fds.push_back(connectTo(terminalIp(), 8010));
        ASSERT_NE(readFor(fds.back(), 2000, "\r\n").find("220 "), std::string::npos);
    }
    // The seventeenth connection is accepted but greeted with 421 in place of 220.
    const int extra = connectTo(terminalIp(), 8010);
    EXPECT_NE(readFor(extra, 2000, "\r\n").find("421 "), std::string::npos);
    ::close(extra);

    const auto start = std::chrono::steady_clock::now();
    // All sixteen sessions are idle and still open on the client's side, so stop() can't wait for
    // the clients to leave.
    terminal.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // The clients close after the server, so its ends of these connections may linger in the
    // system; the restart below has to bind its ports all the same.
    for (const int fd : fds) ::close(fd);
    // The ports are free again.
    EXPECT_TRUE(terminal.start(terminalIp(), "pw"));
}

}  // namespace
}  // namespace facedesk
