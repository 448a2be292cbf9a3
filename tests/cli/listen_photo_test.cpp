// The callback server without a window, and photos from a terminal's FTP service.
#include <signal.h>

#include <filesystem>

#include "callbacks/callback_server.h"
#include "tests/cli/cli_fixture.h"

namespace facedesk::test {
namespace {

const std::string& callingIp() {
    return terminalAddress(2);
}
const std::string& photoIp() {
    return terminalAddress(3);
}

TEST(CliListen, PrintsEachCallbackAsAJsonLineUntilInterrupted) {
    const int kListenPort = testPort();
    CliProcess listen({FACEDESK_CLI_PROGRAM, "listen", "--port", std::to_string(kListenPort),
                       "--har", "callbacks.har"});
    // The message is the sign that the port is open; a callback sent before it could find nobody
    // listening.
    ASSERT_TRUE(listen.waitForError("listening on port " + std::to_string(kListenPort)));

    sim::SimulatedTerminal terminal;
    std::string error;
    ASSERT_TRUE(terminal.start(
        {callingIp(), "", kPassword, "http://127.0.0.1:" + std::to_string(kListenPort), {}}, error))
        << error;
    terminal->heartbeatNow();
    // The line must arrive while the program is still running, so output held back until exit
    // would fail here.
    ASSERT_TRUE(listen.waitForLines(1));
    terminal->recognizeNow();
    ASSERT_TRUE(listen.waitForLines(2));

    const CliResult r = listen.finish(SIGINT);
    // An interrupt is the normal way to end listening, so the status is 0, where an interrupted
    // batch gives 130.
    EXPECT_EQ(r.status, 0) << r.err;
    const auto lines = jsonLines(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    const Json& heartbeat = lines[0];
    EXPECT_EQ(heartbeat["path"], "/heartbeat");
    EXPECT_EQ(heartbeat["peer"], callingIp());  // the address it called from
    EXPECT_EQ(heartbeat["fields"]["deviceKey"], terminal->serial());
    EXPECT_EQ(heartbeat["fields"]["ip"], callingIp());
    EXPECT_TRUE(heartbeat["fields"]["personCount"].is_number_integer());
    EXPECT_TRUE(heartbeat["fields"]["faceCount"].is_number_integer());
    // Received now, on this computer's clock, with its offset.
    const std::string time = heartbeat["time"];
    // For example 2024-05-01T12:30:45.123+02:00: 10 characters of date, the T at index 10, 12 of
    // time with milliseconds and 6 of offset make 29, and the colon of the offset is at index 26.
    EXPECT_EQ(time.size(), 29u) << time;
    EXPECT_EQ(time[10], 'T');
    EXPECT_EQ(time[26], ':');

    const Json& record = lines[1];
    EXPECT_EQ(record["path"], "/attendance");
    EXPECT_EQ(record["fields"]["personId"], "stranger");
    EXPECT_EQ(record["fields"]["type"], "face");
    EXPECT_EQ(record["fields"]["time"].get<std::string>().size(), 19u);  // yyyy-mm-dd hh:mm:ss

    const Json har = Json::parse(readFile("callbacks.har"));
    // One entry per callback, read after finish() so that the program has ended and the file is
    // complete.
    ASSERT_EQ(har["log"]["entries"].size(), 2u);
    EXPECT_EQ(har["log"]["entries"][0]["_direction"], "in");
}

TEST(CliListen, APortInUseIsATransportFailure) {
    const int kTakenPort = testPort();
    // Holds the port for the rest of the test, so the program started below cannot open it.
    CallbackServer other(kTakenPort, nullptr);
    std::string error;
    ASSERT_TRUE(other.start(error)) << error;
    const CliResult r = runCli({"listen", "--port", std::to_string(kTakenPort)});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("cannot listen on port " + std::to_string(kTakenPort)), std::string::npos)
        << r.err;
}

// Each test gets a terminal of its own with one fresh recognition, and learns the photo's URL by
// asking for the record as an installer would.
class CliPhotoTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(terminal.start(photoIp(), kPassword));
        // Must come before the query: the recognition creates the record whose photo the tests
        // download.
        terminal->recognizeNow();
        // The photo's URL as the terminal names it in its records.
        const CliResult page = runCli({"--ip", photoIp(), "--password", kPassword, "findRecords",
                                       "--field", "personId=-1", "--field", "length=1"});
        ASSERT_EQ(page.status, 0) << page.err;
        url = Json::parse(page.out)["data"]["records"][0]["path"];
        // The part after the last slash, which is also the file name the program uses when no -o
        // is given.
        name = url.substr(url.rfind('/') + 1);
    }

    sim::SimulatedTerminal terminal;
    std::string url;
    std::string name;
};

TEST_F(CliPhotoTest, DownloadsByUrlOrPathWithoutAPassword) {
    const CliResult byUrl = runCli({"--ip", photoIp(), "photo", url});
    EXPECT_EQ(byUrl.status, 0) << byUrl.err;
    // Without -o the photo lands in the working directory, and the message goes to standard error.
    EXPECT_NE(byUrl.err.find("saved ./" + name), std::string::npos) << byUrl.err;
    const std::string photo = readFile(name);
    ASSERT_GT(photo.size(), 100u);
    EXPECT_EQ(photo.substr(0, 2), "\xFF\xD8");  // a JPEG

    const std::string path = url.substr(url.find('/', 6));  // "/record/.../1.jpg"
    const CliResult byPath = runCli({"--ip", photoIp(), "photo", path, "-o", "copy.jpg"});
    EXPECT_EQ(byPath.status, 0) << byPath.err;
    // Both ways of naming the photo must fetch the same bytes.
    EXPECT_EQ(readFile("copy.jpg"), photo);
}

TEST_F(CliPhotoTest, AFailedDownloadLeavesTheFileAsItWas) {
    writeFile("kept.jpg", "older photo");
    // The same folder with another file name, so the service is reached and the refusal is about
    // the file alone.
    const std::string missing = url.substr(0, url.rfind('/') + 1) + "404.jpg";
    struct Case {
        std::string remote;
        int status;
        std::string message;
    };
    const std::vector<Case> cases = {
        {missing, 1, photoIp() + ": "},  // the service says no
        {url.substr(0, url.rfind('/') + 1) + "..", 2, "not a plain file name"},
    };
    // The first case fails at the service with status 1, the second is turned down as a usage
    // error with status 2. The older photo must survive both.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.remote);
        const CliResult r = runCli({"--ip", photoIp(), "photo", c.remote, "-o", "kept.jpg"});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(readFile("kept.jpg"), "older photo");
    }
    const CliResult unreachable = runCli({"--ip", absentIp(), "photo", url, "-o", "kept.jpg"});
    EXPECT_EQ(unreachable.status, 3);
    EXPECT_EQ(readFile("kept.jpg"), "older photo");
    // rfind with position 0 tests the start of the name: no file beginning with ".~" may be left
    // over from a failed download.
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        EXPECT_NE(entry.path().filename().string().rfind(".~", 0), 0u) << entry.path();
    }
}

}  // namespace
}  // namespace facedesk::test
