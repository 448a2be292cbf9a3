// Photo download against the terminal's own FTP service (a simulated
// terminal), and once against an independent FTP server, the real pyftpdlib
// (Debian python3-pyftpdlib) on port 8010, so that our side of the dialogue is
// not only ever checked against our own server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "client/ovira.h"
#include "sim/simulator.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback_allocator.h"
#include "tests/support/wait_until.h"

namespace facedesk {
namespace {

namespace fs = std::filesystem;
using sim::CannedReply;
using sim::SimulatedTerminal;
using test::ChildProcess;

// Addresses of this process's own, so that nothing else answers there.
const char* terminalIp() {
    // The pointer refers into the string that terminalAddress() returns, so that string has to
    // outlive this call.
    return test::terminalAddress(0).c_str();
}
const char* independentIp() {
    return test::terminalAddress(1).c_str();
}
const char* nobodyIp() {
    return test::terminalAddress(2).c_str();
}

// A file that cannot be opened reads as an empty string rather than an error, which lets the log
// be polled before it exists.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const fs::path& p, const std::string& content) {
    fs::create_directories(p.parent_path());
    // The temporary stream is flushed and closed at the end of this statement, so the content is
    // on disk when the function returns.
    std::ofstream(p, std::ios::binary) << content;
}

// A binary photo with every byte value, CR LF included (binary mode matters).
std::string photoBytes(char tag) {
    std::string s;
    // Since 7 is odd, 256 successive steps hit each byte value once, and 4096 steps make 16
    // rounds. The tag shifts the start: 'f' is 102, so i = 0 gives 102 and i = 22 gives 256, which
    // wraps to 0. Photos with different tags therefore differ.
    for (int i = 0; i < 4096; ++i) s += static_cast<char>((i * 7 + tag) & 0xFF);
    s += "\r\n\n\r";
    return s;
}

fs::path scratchDirectory() {
    // mkdtemp writes the unique name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/facedesk-ftp-XXXXXX";
    EXPECT_NE(mkdtemp(tmpl), nullptr);
    return tmpl;
}

std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    // Directory iteration has no fixed order; sorting makes the result comparable with a literal
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

// Each test gets its own terminal with four photos, a client aimed at it and an empty scratch
// folder. Checks cover both ends: the commands the service saw and the names left in the folder.
class FtpDownload : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(terminal.start(terminalIp(), "12345678"));
        terminal->setPhoto("/a/b/f.jpg", photoBytes('f'));
        terminal->setPhoto("/a/x.jpg", photoBytes('x'));
        terminal->setPhoto("/top.jpg", photoBytes('t'));
        terminal->setPhoto("/a/b/evil.jpg", "evil");
        // This address decides where downloads go; the host "h" in the tests' URLs is only a
        // placeholder.
        ovira.Offline_initialize(terminalIp(), "12345678");
        work = scratchDirectory();
    }
    void TearDown() override {
        terminal.stop();
        fs::remove_all(work);
    }

    // Commands the service received, once the QUIT that ends a download shows.
    std::vector<std::string> commands(bool waitForQuit = true) {
        std::vector<std::string> out;
        // The service may note the QUIT slightly after the download has returned, hence the
        // polling. The result of the wait is ignored: after a time-out the last list seen is
        // returned and the caller's checks judge it. With waitForQuit false the first look is
        // enough.
        test::waitUntil([&] {
            out = terminal->ftpCommands();
            return !waitForQuit || (!out.empty() && out.back() == "QUIT");
        });
        return out;
    }
    // Lists whatever is there under any name, so a forgotten temporary file shows up as well as a
    // wrong target.
    std::vector<std::string> leftovers() const { return namesIn(work); }

    SimulatedTerminal terminal;
    TOvira ovira;
    fs::path work;
};

TEST_F(FtpDownload, RelativeLocalPathLandsInTheWorkingDirectory) {
    const fs::path old = fs::current_path();
    fs::current_path(work);
    const bool ok = ovira.Offline_DownloadImg("ftp://h:8010/a/b/f.jpg", "f.jpg", "./f.jpg");
    // The working directory belongs to the whole process, so it is restored before the ASSERT
    // below, which could leave the test early.
    fs::current_path(old);
    ASSERT_TRUE(ok) << ovira.rltMsg;
    EXPECT_EQ(readFile(work / "f.jpg"), photoBytes('f'));
}

TEST_F(FtpDownload, FivePiecesGiveOneDirectoryFewerGiveNoCwd) {
    // Split at each slash, this URL gives "ftp:", "", "h:1", "a" and "x.jpg": five pieces, hence
    // one directory and CWD /a. The URL of top.jpg gives four and no directory. Port 1 in the URL
    // does not matter either.
    ASSERT_TRUE(ovira.Offline_DownloadImg("ftp://h:1/a/x.jpg", "x.jpg", (work / "x.jpg").string()))
        << ovira.rltMsg;
    auto cmds = commands();
    EXPECT_NE(std::find(cmds.begin(), cmds.end(), "CWD /a"), cmds.end());
    EXPECT_EQ(readFile(work / "x.jpg"), photoBytes('x'));

    // Commands left from the first download would spoil the second check: its CWD would fail
    // none_of, and its QUIT would end the wait too soon.
    terminal->clearRequests();
    ASSERT_TRUE(
        ovira.Offline_DownloadImg("ftp://h:1/top.jpg", "top.jpg", (work / "top.jpg").string()))
        << ovira.rltMsg;
    cmds = commands();
    EXPECT_TRUE(std::none_of(cmds.begin(), cmds.end(),
                             [](const std::string& c) { return c.starts_with("CWD"); }));
    EXPECT_EQ(readFile(work / "top.jpg"), photoBytes('t'));
}

TEST_F(FtpDownload, OverwritesAnExistingFile) {
    writeFile(work / "f.jpg", "older photo");
    ASSERT_TRUE(
        ovira.Offline_DownloadImg("ftp://h:8010/a/b/f.jpg", "f.jpg", (work / "f.jpg").string()))
        << ovira.rltMsg;
    EXPECT_EQ(readFile(work / "f.jpg"), photoBytes('f'));
    // Exactly one name: the new photo replaced the old one and no partial file stayed beside it.
    EXPECT_EQ(leftovers(), std::vector<std::string>{"f.jpg"});
}

TEST_F(FtpDownload, MissingFileLeavesTheOldFileIntact) {
    writeFile(work / "gone.jpg", "older photo");
    EXPECT_FALSE(ovira.Offline_DownloadImg("ftp://h:8010/a/b/gone.jpg", "gone.jpg",
                                           (work / "gone.jpg").string()));
    // 550 is the FTP reply for a file that is unavailable; the server's code has to reach the
    // caller's message.
    EXPECT_NE(ovira.rltMsg.find("550"), std::string::npos) << ovira.rltMsg;
    EXPECT_EQ(readFile(work / "gone.jpg"), "older photo");
    EXPECT_EQ(leftovers(), std::vector<std::string>{"gone.jpg"});
    // A failed download still ends its session properly.
    EXPECT_EQ(commands().back(), "QUIT");
}

TEST_F(FtpDownload, GibibytePhotoIsRefusedOnItsSizeAndNothingIsWritten) {
    terminal->setPhoto("/a/big.jpg", photoBytes('b'));
    // The stored photo has only 4100 bytes; the fault changes the size announced, 1024 * 1024 *
    // 1024 = 1073741824, against a limit of 64 MiB = 67108864. The refusal can therefore only come
    // from the announcement.
    terminal->setFaults({{sim::FaultKind::FtpSize, 1024 * 1024 * 1024, "/a/big.jpg"}});
    writeFile(work / "big.jpg", "older photo");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ovira.Offline_DownloadImg("ftp://h:8010/a/big.jpg", "big.jpg",
                                           (work / "big.jpg").string()));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_NE(
        ovira.rltMsg.find("photo larger than 64 MiB (the FTP service offers 1073741824 bytes)"),
        std::string::npos)
        << ovira.rltMsg;
    EXPECT_EQ(readFile(work / "big.jpg"), "older photo");
    EXPECT_EQ(leftovers(), std::vector<std::string>{"big.jpg"});
    const auto cmds = commands();
    // No RETR at all: the decision falls before the transfer is asked for.
    EXPECT_TRUE(std::none_of(cmds.begin(), cmds.end(),
                             [](const std::string& c) { return c.starts_with("RETR"); }));
    EXPECT_EQ(cmds.back(), "QUIT");
}

TEST_F(FtpDownload, MissingDirectoryFails) {
    EXPECT_FALSE(ovira.Offline_DownloadImg("ftp://h:8010/no/such/f.jpg", "f.jpg",
                                           (work / "f.jpg").string()));
    EXPECT_NE(ovira.rltMsg.find("550"), std::string::npos) << ovira.rltMsg;
    // There was no older file here, so not even an empty one may have been created.
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(FtpDownload, RefusedDataConnectionFails) {
    terminal->setFaults({{sim::FaultKind::FtpNoData}});
    writeFile(work / "f.jpg", "older photo");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(
        ovira.Offline_DownloadImg("ftp://h:8010/a/b/f.jpg", "f.jpg", (work / "f.jpg").string()));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(7));
    // 425 is the FTP reply for a data connection that cannot be opened.
    EXPECT_NE(ovira.rltMsg.find("425"), std::string::npos) << ovira.rltMsg;
    EXPECT_EQ(readFile(work / "f.jpg"), "older photo");
    EXPECT_EQ(leftovers(), std::vector<std::string>{"f.jpg"});
}

TEST_F(FtpDownload, NoServerFails) {
    // Initialising again points the same client at an address without a server, so the attempt
    // ends at the connection.
    ovira.Offline_initialize(nobodyIp(), "12345678");
    EXPECT_FALSE(
        ovira.Offline_DownloadImg("ftp://h:8010/a/b/f.jpg", "f.jpg", (work / "f.jpg").string()));
    EXPECT_NE(ovira.rltMsg.find("connect"), std::string::npos) << ovira.rltMsg;
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(FtpDownload, HostileRemoteNamesAreRefusedAndNothingIsWrittenOrSent) {
    // Covers an empty name, the two dot entries, paths with either kind of slash, an absolute
    // path, and a line break that would smuggle a second command into the control connection.
    const std::string names[] = {
        "",           ".",           "..",           "../evil.jpg",
        "a/evil.jpg", "/etc/passwd", "..\\evil.jpg", "evil.jpg\r\nDELE f.jpg"};
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(ovira.Offline_DownloadImg("ftp://h:8010/a/b/" + name, name,
                                               (work / "out.jpg").string()));
        EXPECT_NE(ovira.rltMsg.find("Refused"), std::string::npos) << ovira.rltMsg;
    }
    EXPECT_TRUE(leftovers().empty());
    // Passing false matters: no session means no QUIT, and waiting for one would only run into the
    // time-out.
    EXPECT_TRUE(commands(false).empty());
    // Still there to be fetched.
    EXPECT_TRUE(
        ovira.Offline_DownloadImg("ftp://h:8010/a/b/f.jpg", "f.jpg", (work / "f.jpg").string()))
        << ovira.rltMsg;
}

// The independent server: pyftpdlib serving a folder, logging every command
// with the password as given (tests/client/ftp_server.py); the terminal's HTTP
// side is a simulated terminal without an FTP service of its own.
TEST(FtpDownloadIndependent, FetchesFromTheTerminalWhateverHostTheUrlNames) {
    // The served folder, the log and the download target are kept apart below this one, so the
    // listing of the target shows nothing but the download's result.
    const fs::path base = scratchDirectory();
    writeFile(base / "root/a/b/f.jpg", photoBytes('f'));
    const fs::path log = base / "ftp.log";
    ChildProcess ftp;
    const std::string script = std::string(FACEDESK_SOURCE_DIR) + "/tests/client/ftp_server.py";
    ASSERT_TRUE(ftp.start({"/usr/bin/python3", script, independentIp(), "8010",
                           (base / "root").string(), log.string()}));
    // Python needs a moment to start, so the test holds back until the port accepts connections,
    // for at most 10 s.
    ASSERT_TRUE(test::waitUntilAccepting(independentIp(), 8010, 10000))
        << "pyftpdlib did not start";
    sim::SimulatorConfig config = SimulatedTerminal::quietConfig();
    // Both servers share one address, and its port 8010 already belongs to pyftpdlib.
    config.ftpPort = 0;
    SimulatedTerminal http(config);
    ASSERT_TRUE(http.start(independentIp(), "12345678"));
    http->setReply("/getDeviceKey", CannedReply::json(R"({"success":true,"data":"SN"})"));
    const fs::path work = base / "work";
    fs::create_directories(work);

    TOvira ovira;
    ovira.Offline_initialize(independentIp(), "12345678");
    std::string key;
    // Opens the HTTP connection before the download, so that the end of the test can tell whether
    // the same one is still in use.
    ASSERT_TRUE(ovira.Offline_getDeviceKey(key));
    // A marker that shows whether a successful download touches the message.
    ovira.rltMsg = "before";
    // The URL names another host than the one the client was initialised with; the photo arrives
    // only if the client's own address is used.
    ASSERT_TRUE(ovira.Offline_DownloadImg("ftp://192.168.1.185:8010/a/b/f.jpg", "f.jpg",
                                          (work / "f.jpg").string()))
        << ovira.rltMsg;
    EXPECT_EQ(readFile(work / "f.jpg"), photoBytes('f'));
    EXPECT_EQ(ovira.rltMsg, "before");  // written only on failure
    EXPECT_EQ(namesIn(work), std::vector<std::string>{"f.jpg"});
    EXPECT_FALSE(ovira.busy());

    // What the server received, once the QUIT shows in its log.
    std::vector<std::string> cmds;
    test::waitUntil([&] {
        // Each poll reads the whole log again, so the list starts afresh or commands would appear
        // twice.
        cmds.clear();
        std::istringstream lines(readFile(log));
        std::string line;
        while (std::getline(lines, line)) {
            if (const auto p = line.find("<- "); p != std::string::npos) {
                // Skips the three characters of the "<- " marker, leaving the bare command.
                // PASSWORD lines keep their prefix, and other lines are dropped.
                cmds.push_back(line.substr(p + 3));
            } else if (const auto q = line.find("PASSWORD "); q != std::string::npos) {
                cmds.push_back(line.substr(q));
            }
        }
        return !cmds.empty() && cmds.back() == "QUIT";
    });
    // Fatal, because the fixed indexes below need these entries to exist.
    ASSERT_GE(cmds.size(), 7u);
    EXPECT_EQ(cmds[0], "USER anonymous");
    EXPECT_EQ(cmds[1], "PASS ******");
    EXPECT_EQ(cmds[2], "PASSWORD ''");  // logged by ftp_server.py: the real password
    // Gives the position of the first command with this prefix, or cmds.size() if there is none. A
    // missing command thus sorts after every real one, and equality with the size means it was not
    // sent.
    auto at = [&](const std::string& prefix) {
        return std::find_if(cmds.begin(), cmds.end(),
                            [&](const std::string& c) { return c.starts_with(prefix); }) -
               cmds.begin();
    };
    const auto type = at("TYPE I"), cwd = at("CWD /a/b"), retr = at("RETR f.jpg");
    // Either command announces an active-mode data port; the smaller position is the one sent
    // first, and an absent one loses to it.
    const auto active = std::min(at("EPRT "), at("PORT "));
    EXPECT_LT(cwd, static_cast<long>(cmds.size())) << "no CWD /a/b";
    EXPECT_LT(type, retr);
    EXPECT_LT(active, retr) << "no active-mode EPRT/PORT before RETR";
    EXPECT_EQ(at("PASV"), static_cast<long>(cmds.size()));
    EXPECT_EQ(at("EPSV"), static_cast<long>(cmds.size()));
    EXPECT_LT(cwd, retr);
    EXPECT_EQ(cmds.back(), "QUIT");

    // The HTTP connection is untouched by the download.
    ASSERT_TRUE(ovira.Offline_getDeviceKey(key));
    // Still the first connection, and the only one accepted: the download neither closed nor
    // replaced it.
    EXPECT_EQ(http->lastRequest().connection, 1);
    EXPECT_EQ(http->acceptedConnections(), 1);
    // The server is stopped before the folder it serves and logs into is removed.
    ftp.stop();
    fs::remove_all(base);
}

}  // namespace
}  // namespace facedesk
