// The FTP responder's command handling, without sockets.
#include <gtest/gtest.h>

#include "sim/ftp_session.h"

namespace facedesk::sim {
namespace {

using Action = FtpSession::Action;

// A file system of one photo, "abc", and three folders. `faults` is left unset, so a session built
// from it behaves normally; the fault tests add their own.
FtpSession::Files files() {
    FtpSession::Files f;
    f.read = [](const std::string& path) -> std::optional<std::string> {
        // Just this absolute path matches, so a session finds the photo only if it resolves
        // relative names before it asks.
        if (path == "/face/a.jpg") return std::string("abc");
        return std::nullopt;
    };
    f.isDirectory = [](const std::string& path) {
        return path == "/" || path == "/face" || path == "/record";
    };
    return f;
}

// Feeds command lines straight to a session and looks at the steps it returns. No socket is
// involved, so the tests play the part of the caller that would open connections and send data.
class FtpSessionTest : public ::testing::Test {
protected:
    std::string code(std::string_view line) {
        const FtpSession::Step step = session.onLine(line);
        // Takes the three digits of the last reply, the one that settles the command; a step
        // without replies gives an empty string.
        return step.replies.empty() ? "" : step.replies.back().substr(0, 3);
    }
    // The ASSERTs leave only this helper, not the test that called it.
    void login() {
        ASSERT_EQ(code("USER anonymous"), "331");
        ASSERT_EQ(code("PASS "), "230");
    }

    // The first address is the client's, the one active mode may connect to; the second is the
    // terminal's own, which appears in the PASV reply.
    FtpSession session{files(), "127.0.0.1", "127.0.3.9"};
};

TEST_F(FtpSessionTest, OnlyAnonymousLogsIn) {
    // The order of these lines matters, as they share one session: before login, file commands get
    // 530 and a PASS without a USER gets 503.
    EXPECT_EQ(code("PWD"), "530");
    EXPECT_EQ(code("RETR a.jpg"), "530");
    EXPECT_EQ(code("PASS x"), "503");
    // An unknown user still gets 331 and is turned away only at PASS, after which the session
    // stays open for another try.
    EXPECT_EQ(code("USER bob"), "331");
    EXPECT_EQ(code("PASS secret"), "530");
    EXPECT_FALSE(session.loggedIn());
    // Command and user name are accepted in either case, "ftp" counts as anonymous, and PASS needs
    // no argument.
    EXPECT_EQ(code("user FTP"), "331");
    EXPECT_EQ(code("pass"), "230");
    EXPECT_TRUE(session.loggedIn());
}

TEST_F(FtpSessionTest, CommandsAnswerAsAReadOnlyServer) {
    login();
    // The rows run in order on one session, so state carries over. The RETR row expects 425 and
    // must stay ahead of the last row, whose EPRT is accepted. The CWD string with the control
    // character is split because "\x01ce" would be read as one longer escape.
    const struct {
        const char* line;
        const char* code;
    } cases[] = {
        {"SYST", "215"},
        {"PWD", "257"},
        {"CWD /face", "250"},
        {"CWD /nowhere", "550"},
        {"CDUP", "250"},
        {"TYPE A", "504"},
        {"TYPE I", "200"},
        {"MODE S", "200"},
        {"STRU R", "504"},
        {"SIZE /face/a.jpg", "213"},
        {"SIZE /face/none.jpg", "550"},
        {"RETR /face/a.jpg", "425"},  // no data connection asked for yet
        {"REST 0", "350"},
        {"REST 100", "504"},
        {"STOR x.jpg", "550"},
        {"DELE /face/a.jpg", "550"},
        {"LIST", "502"},
        {"XYZZ", "502"},
        {"TOOLONG", "500"},
        {"", "500"},
        {"CWD /fa\x01"
         "ce",
         "501"},
        {"NOOP", "200"},
        // Active mode goes to the client itself, on an unprivileged port.
        {"PORT 10,0,0,1,200,10", "500"},
        {"PORT 127,0,0,1,0,21", "500"},
        {"PORT 127,0,0,1,200", "501"},
        {"EPRT |2|::1|51234|", "522"},
        {"EPRT |1|127.0.0.2|51234|", "500"},
        {"EPRT |1|127.0.0.1|51234|", "200"},
    };
    for (const auto& c : cases) EXPECT_EQ(code(c.line), c.code) << c.line;
    // The code alone would hide a wrong size, so the full reply is checked once: "abc" has 3
    // bytes.
    EXPECT_EQ(session.onLine("SIZE /face/a.jpg").replies.back(), "213 3");
}

TEST_F(FtpSessionTest, EveryDataConnectionServesOneTransfer) {
    login();
    // Both the folder and the file name are relative here: "face" from the root, then "a.jpg" from
    // /face.
    ASSERT_EQ(code("CWD face"), "250");
    ASSERT_EQ(code("PORT 127,0,0,1,200,10"), "200");
    FtpSession::Step step = session.onLine("RETR a.jpg");
    ASSERT_EQ(step.action, Action::Transfer);
    EXPECT_EQ(step.replies.back().substr(0, 3), "150");
    EXPECT_EQ(step.data, "abc");
    EXPECT_FALSE(step.passive);
    EXPECT_EQ(step.activeHost, "127.0.0.1");
    // PORT gives the port as two bytes, high byte first: 200 * 256 + 10 = 51210.
    EXPECT_EQ(step.activePort, 200 * 256 + 10);
    // The transfer used up the PORT, so the next RETR needs a new one.
    EXPECT_EQ(code("RETR a.jpg"), "425");

    // For PASV the session only asks for a listener. The caller opens it and reports the port to
    // passiveOpened, which returns the reply to send.
    step = session.onLine("PASV");
    ASSERT_EQ(step.action, Action::OpenPassive);
    // 51000 is split as 199 * 256 + 56, after the terminal's own address with commas for dots.
    EXPECT_EQ(session.passiveOpened(51000), "227 Entering Passive Mode (127,0,3,9,199,56).");
    // Even a RETR that fails with 550 uses up the data connection, so the valid one after it gets
    // 425.
    EXPECT_EQ(code("RETR missing.jpg"), "550");
    EXPECT_EQ(code("RETR a.jpg"), "425");

    ASSERT_EQ(session.onLine("EPSV").action, Action::OpenPassive);
    // The EPSV reply carries only the port; the client keeps using the address it is already
    // connected to.
    EXPECT_EQ(session.passiveOpened(51000), "229 Entering Extended Passive Mode (|||51000|).");
    step = session.onLine("RETR /face/a.jpg");
    EXPECT_TRUE(step.passive);
    ASSERT_EQ(session.onLine("PASV").action, Action::OpenPassive);
    // Port 0 tells the session that no listener could be opened, and the client is told 425.
    EXPECT_EQ(session.passiveOpened(0).substr(0, 3), "425");
}

TEST_F(FtpSessionTest, LimitsCloseTheSession) {
    // One character over the limit is enough to close.
    EXPECT_EQ(session.onLine(std::string(FtpSession::kMaxLine + 1, 'A')).action, Action::Close);
    FtpSession busy{files(), "127.0.0.1", "127.0.3.9"};
    // Exactly kMaxCommands commands are answered, here without a login, and the next one gets 421
    // and the close.
    for (int i = 0; i < FtpSession::kMaxCommands; ++i) {
        ASSERT_EQ(busy.onLine("NOOP").action, Action::None);
    }
    const FtpSession::Step last = busy.onLine("NOOP");
    EXPECT_EQ(last.action, Action::Close);
    EXPECT_EQ(last.replies.back().substr(0, 3), "421");
    // Closing is only a request to the caller: the first session, already told to close, still
    // takes a QUIT.
    EXPECT_EQ(session.onLine("QUIT").action, Action::Close);
}

// What a misbehaving photo service tells and sends, for the photo "abc".
TEST(FtpSessionFaults, PhotoFaultsChangeWhatIsToldAndSent) {
    const std::string opening = "150 Opening BINARY mode data connection for a.jpg";
    // announcedSize changes what the client is told but not what is sent, while photoSize changes
    // both: the photo is cut or filled up to that length. With the size untold, SIZE is refused
    // and the 150 reply leaves the length out.
    const struct {
        const char* label;
        PhotoFaults faults;
        std::string size;    // the SIZE reply
        std::string retr;    // the RETR reply
        std::string data;    // bytes of the photo sent
        // Filler is given as a count, not as bytes in `data`: a photo of 1048576 bytes is "abc"
        // plus 1048573 to be produced while sending.
        std::uint64_t fill;  // filler bytes after them
    } cases[] = {
        {"as it is", {}, "213 3", opening + " (3 bytes).", "abc", 0},
        {"announced larger",
         {.announcedSize = 1000},
         "213 1000",
         opening + " (1000 bytes).",
         "abc",
         0},
        {"size untold", {.sizeUntold = true}, "502 SIZE not implemented.", opening + ".", "abc", 0},
        {"longer",
         {.photoSize = 1 << 20},
         "213 1048576",
         opening + " (1048576 bytes).",
         "abc",
         (1 << 20) - 3},
        {"shorter", {.photoSize = 2}, "213 2", opening + " (2 bytes).", "ab", 0},
        {"longer, size untold",
         {.sizeUntold = true, .photoSize = 10},
         "502 SIZE not implemented.",
         opening + ".",
         "abc",
         7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FtpSession::Files f = files();
        f.faults = [&](const std::string& path) {
            // The faults are looked up by the resolved path, also for the RETR below, which names
            // only "a.jpg".
            EXPECT_EQ(path, "/face/a.jpg");
            return c.faults;
        };
        // A new session for each row, since the faults differ and a PORT lasts for one transfer.
        FtpSession session{f, "127.0.0.1", "127.0.3.9"};
        session.onLine("USER anonymous");
        session.onLine("PASS ");
        EXPECT_EQ(session.onLine("SIZE /face/a.jpg").replies.back(), c.size);
        session.onLine("CWD /face");
        session.onLine("PORT 127,0,0,1,200,10");
        const FtpSession::Step step = session.onLine("RETR a.jpg");
        ASSERT_EQ(step.action, Action::Transfer);
        EXPECT_EQ(step.replies.back(), c.retr);
        EXPECT_EQ(step.data, c.data);
        EXPECT_EQ(step.fill, c.fill);
    }

    // Pace and silence are the socket side's; no data connection at all is a refusal.
    FtpSession::Files f = files();
    f.faults = [](const std::string&) {
        // Designated initialisers have to follow the order in which the fields are declared.
        return PhotoFaults{.silenceMs = 2000, .bytesPerSecond = 8, .noData = false};
    };
    FtpSession paced{f, "127.0.0.1", "127.0.3.9"};
    // PORT comes last because it is accepted only after the login.
    for (const char* line : {"USER anonymous", "PASS ", "PORT 127,0,0,1,200,10"}) {
        paced.onLine(line);
    }
    const FtpSession::Step step = paced.onLine("RETR /face/a.jpg");
    // The session just hands these values on; it doesn't wait or pace anything itself.
    EXPECT_EQ(step.silenceMs, 2000);
    EXPECT_EQ(step.bytesPerSecond, 8);
    f.faults = [](const std::string&) { return PhotoFaults{.noData = true}; };
    FtpSession refusing{f, "127.0.0.1", "127.0.3.9"};
    for (const char* line : {"USER anonymous", "PASS ", "PORT 127,0,0,1,200,10"}) {
        refusing.onLine(line);
    }
    const FtpSession::Step refused = refusing.onLine("RETR /face/a.jpg");
    // The step is still a Transfer, so the caller has to look at refuseData before it opens a
    // connection.
    EXPECT_EQ(refused.action, Action::Transfer);
    EXPECT_TRUE(refused.refuseData);
    EXPECT_TRUE(refused.replies.empty());  // no "150" before the refusal
}

// An absolute argument replaces the current folder and an empty one keeps it. Dots, doubled
// slashes and a trailing slash are folded away, and ".." at the root stays there, so "../../x"
// from "/" gives "/x".
TEST(FtpPaths, ResolveNeverLeavesTheRoot) {
    const struct {
        const char* cwd;
        const char* arg;
        const char* path;
    } cases[] = {
        {"/", "a/b", "/a/b"},        {"/a", "..", "/"},        {"/", "../../x", "/x"},
        {"/a/b", "/c/./d/", "/c/d"}, {"/a", "b//c", "/a/b/c"}, {"/", "", "/"},
    };
    for (const auto& c : cases) EXPECT_EQ(FtpSession::resolve(c.cwd, c.arg), c.path) << c.arg;
}

}  // namespace
}  // namespace facedesk::sim
