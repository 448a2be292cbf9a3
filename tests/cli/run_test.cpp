// One terminal: the reply on standard output, messages on standard error, the
// exit status by what happened, where the password comes from, how fields
// are given, and the HAR file of the run.
#include <filesystem>
#include <functional>

#include "tests/cli/cli_fixture.h"

namespace facedesk::test {
namespace {

using sim::CannedReply;

// Puts the address and the right password in front, so a case lists just what it is about,
// beginning with the operation.
std::vector<std::string> on(const std::string& ip, std::vector<std::string> rest) {
    std::vector<std::string> args{"--ip", ip, "--password", kPassword};
    args.insert(args.end(), rest.begin(), rest.end());
    return args;
}

// Three results are told apart: 0 for success, 1 when the terminal answered but refused, and 3
// when no usable reply came. The reply is printed for the first two, and standard output stays
// empty for the third.
TEST_F(OneTerminalTest, ExitStatusFollowsWhatTheTerminalDid) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::vector<std::string> args;
        int status;
        bool replyOnStdout;
        std::string message;  // part of standard error; empty: nothing there
    };
    // The createPasstime row shows that "success":true alone is not enough: that reply lacks the
    // result the operation needs, so it counts as a refusal with its "msg" as the reason.
    const std::vector<Case> cases = {
        {"success", [] {}, on(terminalIp(), {"getDeviceKey"}), 0, true, ""},
        {"wrong password", [] {},
         std::vector<std::string>{"--ip", terminalIp(), "--password", "wrong", "getDeviceKey"}, 1,
         true, terminalIp() + ": refused: "},
        {"refused by its result member",
         [] {
             terminal()->setReply("/person/createPasstime",
                                  CannedReply::json(R"({"success":true,"msg":"no result"})"));
         },
         on(terminalIp(), {"person/createPasstime"}), 1, true, "refused: no result"},
        {"unreachable", [] {}, on(absentIp(), {"getDeviceKey"}), 3, false,
         absentIp() + ": unreachable: "},
        {"HTML error page", [] { terminal()->setReply("/getDeviceKey", CannedReply::html500()); },
         on(terminalIp(), {"getDeviceKey"}), 3, false, "bad reply: "},
        {"empty body", [] { terminal()->setReply("/getDeviceKey", CannedReply::emptyBody()); },
         on(terminalIp(), {"getDeviceKey"}), 3, false,
         "bad reply: the terminal sent an empty reply"},
        {"connection reset",
         [] { terminal()->setReply("/getDeviceKey", CannedReply::connectionReset()); },
         on(terminalIp(), {"getDeviceKey"}), 3, false, terminalIp() + ": "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared before arrange() runs, so a reply set for one case does not reach the next.
        terminal()->clearReplies();
        c.arrange();
        const CliResult r = runCli(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.replyOnStdout) {
            // One line: the reply as compact JSON.
            ASSERT_FALSE(r.out.empty());
            // The first newline must be the last character, which proves one line properly ended:
            // for "{}\n" that is index 2 of 3 characters. Output without a newline fails as well.
            EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << r.out;
            EXPECT_TRUE(Json::parse(r.out).contains("success")) << r.out;
        } else {
            EXPECT_EQ(r.out, "");
        }
        if (c.message.empty()) {
            // Success is silent on standard error, so a script can treat text there as a problem.
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        }
    }
    // The serial as the terminal keeps it, in its own reply.
    terminal()->clearReplies();
    const CliResult ok = runCli(on(terminalIp(), {"getDeviceKey"}));
    EXPECT_EQ(Json::parse(ok.out)["data"], terminal()->serial());
}

// Each row holds one mistake that must be found before anything is sent. The checks are the same
// for all rows: status 2, the reason, a pointer to --help, and nothing on standard output.
TEST_F(OneTerminalTest, UsageErrorsSendNothing) {
    // Valid JSON of the wrong shape, an array here and a nested object below. absent.json and
    // nowhere.jpg are named in the table but never created, for the cases of a file that cannot be
    // read.
    writeFile("list.json", "[1,2]");
    writeFile("nested.json", R"({"id":{"a":1}})");
    const std::string ip = terminalIp();
    // Most rows supply a password, so that its absence does not hide the mistake meant. Of the
    // numbers, 99999999999 is whole but lies above 2147483647, the largest signed 32-bit value, so
    // it needs a message other than that for "sideways".
    const std::vector<std::pair<std::vector<std::string>, const char*>> cases = {
        {{"getDeviceKey"}, "give the terminals with --ip, --hosts or --site"},
        {{"--ip", ip, "getDeviceKey"}, "no password"},
        {{"--ip", "127.0.9", "--password", "x", "getDeviceKey"}, "not an IPv4 address"},
        {{"--ip", ip, "--hosts", ip, "--password", "x", "getDeviceKey"}, "give one of"},
        {on(ip, {"no/such"}), "no operation 'no/such'"},
        {on(ip, {"getDeviceKey", "extra"}), "unexpected argument 'extra'"},
        {on(ip, {"setScreenOrt", "--field", "orientation=sideways"}), "not a whole number"},
        {on(ip, {"setScreenOrt", "--field", "orientation=99999999999"}), "32-bit"},
        {on(ip, {"setConfig", "--field", "isReboot=maybe"}), "neither true nor false"},
        {on(ip, {"setScreenOrt", "--field", "screen=1"}), "has no field \"screen\""},
        {on(ip, {"setScreenOrt", "--field", "orientation"}), "--field takes NAME=VALUE"},
        {on(ip, {"person/create", "--field", "id=1", "--field", "id=2"}), "id is given twice"},
        {on(ip, {"face/create", "--field", "imgBase64=nowhere.jpg"}), "nowhere.jpg"},
        {on(ip, {"person/create", "--json", "list.json"}), "does not hold a JSON object"},
        {on(ip, {"person/create", "--json", "nested.json"}), "field id must be a text"},
        {on(ip, {"person/create", "--json", "absent.json"}), "absent.json"},
        {on(ip, {"getDeviceKey", "--har", "no/folder/run.har"}), "--har: no folder"},
        {on(ip, {"getDeviceKey", "--jobs", "0"}), "--jobs takes 1 to 64"},
        {on(ip, {"getDeviceKey", "--port", "9901"}), "--port does not apply to getDeviceKey"},
        {{"--hosts", ip + "," + ip, "--password", "x", "getDeviceKey"}, "given twice"},
        {{"--hosts", ip + ",", "--password", "x", "getDeviceKey"}, "without empty ones"},
        {{"--hosts", ip, "--password", "x", "DownloadImg"}, "runs on one terminal"},
        {{"--password", "x", "photo", "/a/f.jpg"}, "photo needs --ip"},
        {{"--ip", ip, "photo"}, "photo needs the photo's path"},
        {{"listen", "--port", "0"}, "--port takes 1 to 65535"},
        {{"help", "no/such"}, "no operation 'no/such'"},
        // An option mistyped with its value shows the option only: it may be a password.
        {{"--pasword=Secret9", "getDeviceKey"}, "unknown option '--pasword'"},
        // So does a password given as a word: the usage names only the options.
        {on(ip, {"Secret9", "getDeviceKey"}), "a password is given with --password"},
        {{"--ip", ip, "Secret9", "photo", "/a/f.jpg"}, "not as a word before the operation"},
    };
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(args.back());
        // runCli drops an inherited FACEDESK_PASSWORD, so the "no password" row holds even where
        // the developer's shell sets one.
        const CliResult r = runCli(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Try 'facedesk-cli --help'"), std::string::npos);
        // Tested for all rows, though just three contain the word: whatever was mistyped, a
        // possible password must not be echoed.
        EXPECT_EQ(r.err.find("Secret9"), std::string::npos);
        EXPECT_EQ(r.out, "");
    }
    // SetUp cleared the log, so zero here covers the whole table.
    EXPECT_EQ(terminal()->requestCount(), 0u);
}

// Reads the password back from the request the terminal received, which shows the source that won
// and not merely that the run succeeded.
TEST_F(OneTerminalTest, PasswordFromOptionFileOrEnvironmentNeverShown) {
    // Ends in CR LF and has a second line: the password is the first line without its line end. A
    // CR left on it would make the terminal refuse.
    writeFile("pass.txt", std::string(kPassword) + "\r\nsecond line\n");
    writeFile("wrong.txt", "Wrong-6620\n");
    const std::string env = std::string("FACEDESK_PASSWORD=") + kPassword;
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env;
        int status;
        const char* sent;
    };
    // The two rows with a wrong password also set the right one in the environment. Status 1
    // therefore proves that the option was used, with no second try from the environment.
    const std::vector<Case> cases = {
        {{"--password-file", "pass.txt"}, {}, 0, kPassword},
        {{}, {env}, 0, kPassword},
        {{"--password", "Wrong-6620"}, {env}, 1, "Wrong-6620"},  // the option wins
        {{"--password-file", "wrong.txt"}, {env}, 1, "Wrong-6620"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"--ip", terminalIp()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // Added before the trace below, which reads args[2]: with no password option that element
        // is the operation, and without this line it would not exist.
        args.push_back("device/openDoorControl");
        SCOPED_TRACE(args[2]);
        terminal()->clearRequests();
        const CliResult r = runCli(args, c.env);
        EXPECT_EQ(r.status, c.status) << r.err;
        // A refused password also costs exactly one request.
        ASSERT_EQ(terminal()->requestCount(), 1u);
        EXPECT_EQ(terminal()->lastRequest().field("pass"), c.sent);
        // Looks for both passwords in both streams, so a wrong one must stay out of the refusal
        // message too.
        for (const std::string& shown : {r.out, r.err}) {
            EXPECT_EQ(shown.find(kPassword), std::string::npos) << shown;
            EXPECT_EQ(shown.find("Wrong-6620"), std::string::npos) << shown;
        }
    }
    const CliResult both =
        runCli({"--ip", terminalIp(), "--password", "a", "--password-file", "pass.txt", "setTime"});
    // Two sources given as options are a usage error, whereas an option together with the
    // environment is allowed, as the table shows.
    EXPECT_EQ(both.status, 2);
    EXPECT_NE(both.err.find("either --password or --password-file"), std::string::npos);
}

TEST_F(OneTerminalTest, JsonFileFieldsMergeWithFieldOptionsWhichWin) {
    // idcardNum is a number here but must reach the terminal as the text "12345", as the expected
    // person shows.
    writeFile("person.json", R"({"id":"20001","name":"王五","idcardNum":12345})");
    const CliResult r = runCli(
        on(terminalIp(), {"person/create", "--json", "person.json", "--field", "name=赵 六"}));
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(terminal()->requestCount(), 1u);
    const auto request = terminal()->lastRequest();
    // The fields do not travel one by one: they are packed into a single "person" form field next
    // to "pass".
    EXPECT_EQ(request.fieldNames(), (std::vector<std::string>{"pass", "person"}));
    // The name from --field takes the place of the file's name without moving to the end, so the
    // order remains id, name, idcardNum. The blank and the Chinese characters arrive unchanged.
    EXPECT_EQ(request.field("person"), R"({"id":"20001","name":"赵 六","idcardNum":"12345"})");
    // person/create's reply tells only "msg" to the client; the terminal's whole reply is shown.
    const Json reply = Json::parse(r.out);
    EXPECT_EQ(reply["success"], true);
    EXPECT_TRUE(reply.contains("data")) << r.out;
}

TEST_F(OneTerminalTest, HarFileHoldsTheExchangeWithThePasswordMasked) {
    // Run without an id, so the terminal refuses and the HAR file is shown to be written for a
    // failed operation too.
    const CliResult r = runCli(on(terminalIp(), {"person/find", "--har", "find.har"}));
    EXPECT_EQ(r.status, 1) << r.err;  // no such person yet
    const std::string text = readFile("find.har");
    // Searches the raw text before parsing, so the password is found wherever it might stand, be
    // it the URL, a header or the body.
    EXPECT_EQ(text.find(kPassword), std::string::npos);
    const Json har = Json::parse(text);
    EXPECT_EQ(har["log"]["version"], "1.2");
    ASSERT_EQ(har["log"]["entries"].size(), 1u);
    const Json& entry = har["log"]["entries"][0];
    EXPECT_EQ(entry["request"]["method"], "GET");
    // This GET carries its password in the query, so the parameter must still be visible while its
    // value is masked. The check stops at "pass=" and leaves the form of the mask open.
    EXPECT_NE(
        entry["request"]["url"].get<std::string>().find(terminalIp() + ":8090/person/find?pass="),
        std::string::npos);
    // The HTTP status is 200 although the program exits with 1: the refusal is in the body, not in
    // the HTTP layer.
    EXPECT_EQ(entry["response"]["status"], 200);
    // Compared as parsed JSON, so a difference in spacing between the recorded body and the
    // printed line does not matter.
    EXPECT_EQ(Json::parse(entry["response"]["content"]["text"].get<std::string>()),
              Json::parse(r.out));

    // A run that cannot be made leaves no file behind.
    EXPECT_EQ(runCli(on(absentIp(),
                        {"person/find", "--har", "none.har", "--field", "id=x", "--field", "id=y"}))
                  .status,
              2);
    // The field id is given twice, so the run ends as a usage error, and the file must not even be
    // created empty.
    EXPECT_FALSE(std::filesystem::exists("none.har"));
}

TEST(CliHelp, ListsOperationsAndTheirFields) {
    const CliResult list = runCli({"operations"});
    EXPECT_EQ(list.status, 0);
    for (const char* line : {"getDeviceKey ", "person/create ", "face/find ", "setTime ",
                             "device/openDoorControl ", "DownloadImg "}) {
        // The added newline lets the first line match like the others. With a newline before and a
        // blank after it, a name must stand whole at the start of a line.
        EXPECT_NE(("\n" + list.out).find(std::string("\n") + line), std::string::npos) << line;
    }

    // Fields in the order they are sent, with how pictures are encoded.
    const CliResult face = runCli({"help", "face/update"});
    EXPECT_EQ(face.status, 0);
    // The positions in the help text stand for the order of the fields; rising positions mean
    // personId, faceId, picture.
    const auto personId = face.out.find("  --field personId=TEXT");
    const auto faceId = face.out.find("  --field faceId=TEXT");
    const auto picture = face.out.find("  --field imgBase64=FILE");
    EXPECT_TRUE(personId < faceId && faceId < picture) << face.out;
    // The two face operations encode pictures differently, and the help must say so for each:
    // broken lines for face/update, one unbroken text for face/create.
    EXPECT_NE(face.out.find("with CR LF after every 76 characters"), std::string::npos);
    EXPECT_NE(runCli({"help", "face/create"}).out.find("as one unbroken text"), std::string::npos);
    EXPECT_NE(runCli({"help", "setTime"}).out.find("No fields."), std::string::npos);

    const CliResult usage = runCli({"--help"});
    EXPECT_EQ(usage.status, 0);
    for (const char* word :
         {"--password-file", "FACEDESK_PASSWORD", "--json", "of the same name wins", "--jobs",
          "--har", "listen", "photo", "130 interrupted"}) {
        EXPECT_NE(usage.out.find(word), std::string::npos) << word;
    }
    // The password is not offered as a plain word, in keeping with the usage errors that turn such
    // a word down.
    EXPECT_EQ(usage.out.find("[PASSWORD]"), std::string::npos);
    // Nothing at all is a usage error: the usage on standard error, status 2.
    const CliResult nothing = runCli({});
    EXPECT_EQ(nothing.status, 2);
    EXPECT_EQ(nothing.out, "");
    // Exactly the text of --help, moved to the other stream, so the two cannot drift apart.
    EXPECT_EQ(nothing.err, usage.out);
    // A result of 0 means that the output starts with the program's name; the version after it is
    // left open, so a release does not break the test.
    EXPECT_EQ(runCli({"--version"}).out.rfind("facedesk-cli ", 0), 0u);
}

}  // namespace
}  // namespace facedesk::test
