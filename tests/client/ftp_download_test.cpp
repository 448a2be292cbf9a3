// Photo download against the real pyftpdlib (Debian python3-pyftpdlib):
// the terminal's HTTP interface is the fake on 127.0.0.5:8090, its FTP service
// pyftpdlib on 127.0.0.5:8010; 127.0.0.6:8010 refuses every data connection.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "client/ovira.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_terminal.h"

namespace facedesk {
namespace {

namespace fs = std::filesystem;
using test::CannedReply;
using test::ChildProcess;
using test::FakeTerminal;

constexpr const char* kTerminal = "127.0.0.5";
constexpr const char* kRefusing = "127.0.0.6";
constexpr const char* kNobody = "127.0.0.9";

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const fs::path& p, const std::string& content) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

// A binary photo with every byte value, CR LF included (binary mode matters).
std::string photoBytes(char tag) {
    std::string s;
    for (int i = 0; i < 4096; ++i) s += static_cast<char>((i * 7 + tag) & 0xFF);
    s += "\r\n\n\r";
    return s;
}

class FtpDownload : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char tmpl[] = "/tmp/facedesk-ftp-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        base = tmpl;
        writeFile(base / "root/a/b/f.jpg", photoBytes('f'));
        writeFile(base / "root/a/x.jpg", photoBytes('x'));
        writeFile(base / "root/top.jpg", photoBytes('t'));
        writeFile(base / "root/a/b/evil.jpg", "evil");
        // Sparse: a gibibyte that takes no disk space.
        writeFile(base / "root/a/big.jpg", "");
        fs::resize_file(base / "root/a/big.jpg", 1024 * 1024 * 1024);
        const std::string script = std::string(FACEDESK_SOURCE_DIR) + "/tests/client/ftp_server.py";
        servers = new Servers;
        ASSERT_TRUE(servers->ftp.start({"/usr/bin/python3", script, kTerminal, "8010",
                                        (base / "root").string(), (base / "ftp.log").string()}));
        ASSERT_TRUE(servers->refusing.start({"/usr/bin/python3", script, kRefusing, "8010",
                                             (base / "root").string(),
                                             (base / "refusing.log").string(), "--refuse-data"}));
        ASSERT_TRUE(test::waitUntilAccepting(kTerminal, 8010, 10000)) << "pyftpdlib did not start";
        ASSERT_TRUE(test::waitUntilAccepting(kRefusing, 8010, 10000)) << "pyftpdlib did not start";
    }
    static void TearDownTestSuite() {
        delete servers;
        servers = nullptr;
        std::error_code ec;
        fs::remove_all(base, ec);
    }

    void SetUp() override {
        ASSERT_NE(servers, nullptr);
        ASSERT_TRUE(http.start(kTerminal, 8090));
        http.setReply("/getDeviceKey", CannedReply::json(R"({"success":true,"data":"SN"})"));
        ovira.Offline_initialize(kTerminal, "12345678");
        work = base / ("work-" + std::to_string(counter++));
        fs::create_directories(work);
        logOffset = fs::exists(base / "ftp.log") ? fs::file_size(base / "ftp.log") : 0;
    }
    void TearDown() override { http.stop(); }

    // Commands the server received since SetUp, waiting for the QUIT to show.
    std::vector<std::string> commands(const char* log = "ftp.log", bool waitForQuit = true) {
        std::vector<std::string> out;
        for (int attempt = 0; attempt < 100; ++attempt) {
            out.clear();
            std::string text = readFile(base / log);
            if (std::string(log) == "ftp.log") text = text.substr(std::min(text.size(), logOffset));
            std::istringstream lines(text);
            std::string line;
            while (std::getline(lines, line)) {
                if (const auto p = line.find("<- "); p != std::string::npos) {
                    out.push_back(line.substr(p + 3));
                } else if (const auto q = line.find("PASSWORD "); q != std::string::npos) {
                    out.push_back(line.substr(q));
                }
            }
            if (!waitForQuit || (!out.empty() && out.back() == "QUIT")) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return out;
    }

    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(work)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    struct Servers {
        ChildProcess ftp;
        ChildProcess refusing;
    };
    static inline Servers* servers = nullptr;
    static inline fs::path base;
    static inline int counter = 0;

    FakeTerminal http;
    TOvira ovira;
    fs::path work;
    std::uintmax_t logOffset = 0;
};

TEST_F(FtpDownload, FetchesFromTheTerminalWhateverHostTheUrlNames) {
    std::string key;
    ASSERT_TRUE(ovira.Offline_getDeviceKey(key));
    ovira.rltMsg = "before";
    ASSERT_TRUE(ovira.Offline_DownloadImg("ftp://192.168.1.185:8010/a/b/f.jpg", "f.jpg",
                                          (work / "f.jpg").string()))
        << ovira.rltMsg;
    EXPECT_EQ(readFile(work / "f.jpg"), photoBytes('f'));
    EXPECT_EQ(ovira.rltMsg, "before");  // written only on failure
    EXPECT_EQ(leftovers(), std::vector<std::string>{"f.jpg"});
    EXPECT_FALSE(ovira.busy());

    const auto cmds = commands();
    ASSERT_GE(cmds.size(), 7u);
    EXPECT_EQ(cmds[0], "USER anonymous");
    EXPECT_EQ(cmds[1], "PASS ******");
    EXPECT_EQ(cmds[2], "PASSWORD ''");  // logged by ftp_server.py: the real password
    auto at = [&](const std::string& prefix) {
        return std::find_if(cmds.begin(), cmds.end(),
                            [&](const std::string& c) { return c.starts_with(prefix); }) -
               cmds.begin();
    };
    const auto type = at("TYPE I"), cwd = at("CWD /a/b"), retr = at("RETR f.jpg");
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
    EXPECT_EQ(http.lastRequest().connection, 1);
    EXPECT_EQ(http.acceptedConnections(), 1);
}

TEST_F(FtpDownload, RelativeLocalPathLandsInTheWorkingDirectory) {
    const fs::path old = fs::current_path();
    fs::current_path(work);
    const bool ok = ovira.Offline_DownloadImg("ftp://h:8010/a/b/f.jpg", "f.jpg", "./f.jpg");
    fs::current_path(old);
    ASSERT_TRUE(ok) << ovira.rltMsg;
    EXPECT_EQ(readFile(work / "f.jpg"), photoBytes('f'));
}

TEST_F(FtpDownload, FivePiecesGiveOneDirectoryFewerGiveNoCwd) {
    ASSERT_TRUE(ovira.Offline_DownloadImg("ftp://h:1/a/x.jpg", "x.jpg", (work / "x.jpg").string()))
        << ovira.rltMsg;
    auto cmds = commands();
    EXPECT_NE(std::find(cmds.begin(), cmds.end(), "CWD /a"), cmds.end());
    EXPECT_EQ(readFile(work / "x.jpg"), photoBytes('x'));

    logOffset = fs::file_size(base / "ftp.log");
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
    EXPECT_EQ(leftovers(), std::vector<std::string>{"f.jpg"});
}

TEST_F(FtpDownload, MissingFileLeavesTheOldFileIntact) {
    writeFile(work / "gone.jpg", "older photo");
    EXPECT_FALSE(ovira.Offline_DownloadImg("ftp://h:8010/a/b/gone.jpg", "gone.jpg",
                                           (work / "gone.jpg").string()));
    EXPECT_NE(ovira.rltMsg.find("550"), std::string::npos) << ovira.rltMsg;
    EXPECT_EQ(readFile(work / "gone.jpg"), "older photo");
    EXPECT_EQ(leftovers(), std::vector<std::string>{"gone.jpg"});
    EXPECT_EQ(commands().back(), "QUIT");
}

TEST_F(FtpDownload, GibibytePhotoIsRefusedOnItsSizeAndNothingIsWritten) {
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
    EXPECT_TRUE(std::none_of(cmds.begin(), cmds.end(),
                             [](const std::string& c) { return c.starts_with("RETR"); }));
    EXPECT_EQ(cmds.back(), "QUIT");
}

TEST_F(FtpDownload, MissingDirectoryFails) {
    EXPECT_FALSE(ovira.Offline_DownloadImg("ftp://h:8010/no/such/f.jpg", "f.jpg",
                                           (work / "f.jpg").string()));
    EXPECT_NE(ovira.rltMsg.find("550"), std::string::npos) << ovira.rltMsg;
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(FtpDownload, RefusedDataConnectionFails) {
    ovira.Offline_initialize(kRefusing, "12345678");
    writeFile(work / "f.jpg", "older photo");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(
        ovira.Offline_DownloadImg("ftp://h:8010/a/b/f.jpg", "f.jpg", (work / "f.jpg").string()));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(7));
    EXPECT_NE(ovira.rltMsg.find("425"), std::string::npos) << ovira.rltMsg;
    EXPECT_EQ(readFile(work / "f.jpg"), "older photo");
    EXPECT_EQ(leftovers(), std::vector<std::string>{"f.jpg"});
}

TEST_F(FtpDownload, NoServerFails) {
    ovira.Offline_initialize(kNobody, "12345678");
    EXPECT_FALSE(
        ovira.Offline_DownloadImg("ftp://h:8010/a/b/f.jpg", "f.jpg", (work / "f.jpg").string()));
    EXPECT_NE(ovira.rltMsg.find("connect"), std::string::npos) << ovira.rltMsg;
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(FtpDownload, HostileRemoteNamesAreRefusedAndNothingIsWrittenOrSent) {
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
    EXPECT_TRUE(commands("ftp.log", false).empty());
    EXPECT_TRUE(fs::exists(base / "root/a/b/f.jpg"));
}

}  // namespace
}  // namespace facedesk
