// Several terminals: the batch engine behind --hosts and --site, one JSON
// line per terminal, and the exit status of the worst.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <map>

#include "site/site_file.h"
#include "tests/cli/cli_fixture.h"

namespace facedesk::test {
namespace {

// Three terminals with one password, one with its own, and an address where
// nothing listens.
const std::vector<std::string>& same() {
    // Built on the first call and kept until the program ends, so callers may hold the returned
    // reference. The arguments must keep these addresses apart from own() and nobody(), since the
    // tests count one output line per address.
    static const std::vector<std::string> addresses = terminalAddresses(3, 2);
    return addresses;
}
const std::string& own() {
    return terminalAddress(5);
}
constexpr const char* kOwnPassword = "Own-5150";
const std::string& nobody() {
    return absentIp();
}

// One simulator serves the whole suite, so canned replies and logged requests outlive the test
// that made them. A test that counts requests clears them first, and one that sets a reply removes
// it again.
class BatchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        simulator_ = new sim::Simulator(sim::SimulatedTerminal::quietConfig());
        std::string error;
        for (const std::string& ip : same()) {
            ASSERT_TRUE(simulator_->addTerminal({ip, "", kPassword, "", {}}, error)) << error;
        }
        // Same simulator but another password, so a run that sends kPassword to all of them gets
        // one refusal among the successes.
        ASSERT_TRUE(simulator_->addTerminal({own(), "", kOwnPassword, "", {}}, error)) << error;
        ASSERT_TRUE(simulator_->start(error)) << error;
    }
    static void TearDownTestSuite() {
        delete simulator_;
        simulator_ = nullptr;
    }
    // Dereferences the lookup directly, so the address must be one added in SetUpTestSuite;
    // nobody() has no terminal behind it.
    static sim::Terminal& terminal(const std::string& ip) { return *simulator_->terminal(ip); }

    // The lines by address; each must carry exactly the members of a line.
    static std::map<std::string, Json> linesByIp(const std::string& out, bool named) {
        std::map<std::string, Json> byIp;
        for (Json& line : jsonLines(out)) {
            std::vector<std::string> members;
            for (const auto& [key, value] : line.items()) members.push_back(key);
            // Json keeps members in the order they were written, so this comparison checks their
            // order as well as their names. With a site file, "name" comes first.
            std::vector<std::string> expected{"ip", "outcome", "message", "durationMs", "reply"};
            if (named) expected.insert(expected.begin(), "name");
            EXPECT_EQ(members, expected) << line.dump();
            EXPECT_TRUE(line["durationMs"].is_number_integer());
            // Copied out before the line is moved into the map. A second line for the same address
            // would replace the first, which is why callers check the map's size: five lines with
            // one address repeated give a size of 4.
            const std::string ip = line["ip"];
            byIp[ip] = std::move(line);
        }
        return byIp;
    }

private:
    static inline sim::Simulator* simulator_ = nullptr;
};

TEST_F(BatchTest, OneLinePerHostAndTheWorstStatus) {
    // The blank after the second comma is deliberate: a list typed with spaces must give the same
    // addresses.
    const std::string hosts =
        same()[0] + "," + same()[1] + ", " + same()[2] + "," + own() + "," + nobody();
    // Two jobs for five terminals, so some have to wait for a free job. The password arrives
    // through the environment here and through --password in the second run below.
    const CliResult r = runCli({"--hosts", hosts, "getDeviceKey", "--jobs", "2"},
                               {std::string("FACEDESK_PASSWORD=") + kPassword});
    EXPECT_EQ(r.status, 3) << r.err;  // unreachable outranks refused
    const auto lines = linesByIp(r.out, false);
    ASSERT_EQ(lines.size(), 5u) << r.out;
    for (const std::string& ip : same()) {
        const Json& line = lines.at(ip);
        EXPECT_EQ(line["outcome"], "success");
        EXPECT_EQ(line["message"], terminal(ip).serial());
        EXPECT_EQ(line["reply"]["data"], terminal(ip).serial());
    }
    EXPECT_EQ(lines.at(own())["outcome"], "refused");
    // A refusal is still an answer, so its line carries the terminal's reply; the unreachable
    // address has null there.
    EXPECT_EQ(lines.at(own())["reply"]["success"], false);
    EXPECT_EQ(lines.at(nobody())["outcome"], "unreachable");
    EXPECT_TRUE(lines.at(nobody())["reply"].is_null());
    EXPECT_EQ(r.out.find(kPassword), std::string::npos);

    // Without the address nobody answers at, the refusal decides.
    const CliResult refused = runCli(
        {"--hosts", same()[0] + "," + own(), "--password", kPassword, "device/openDoorControl"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(linesByIp(refused.out, false).size(), 2u);
}

TEST_F(BatchTest, SiteFileGivesNamesAndEachTerminalsOwnPassword) {
    SiteList site;
    // add() reports by text: an empty string means that the terminal was accepted.
    ASSERT_EQ(site.add({"Gate A", same()[0], kPassword, ""}), "");
    ASSERT_EQ(site.add({"Gate B", same()[1], kPassword, ""}), "");
    ASSERT_EQ(site.add({"Lobby", own(), kOwnPassword, ""}), "");
    std::string error;
    ASSERT_TRUE(saveSite("site.json", site, error)) << error;
    // The simulator is shared with the other tests, so older requests must go before
    // requestCount() can show exactly one per terminal.
    for (const std::string& ip : {same()[0], same()[1], own()}) terminal(ip).clearRequests();

    // The environment holds a password that no terminal accepts. If it won over the site file, the
    // three runs would be refused and the "pass" checks below would fail.
    const CliResult r = runCli(
        {"--site", "site.json", "setScreenOrt", "--field", "orientation=2", "--har", "site.har"},
        {"FACEDESK_PASSWORD=not-used"});
    EXPECT_EQ(r.status, 0) << r.err << r.out;
    const auto lines = linesByIp(r.out, true);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines.at(own())["name"], "Lobby");
    EXPECT_EQ(lines.at(same()[0])["name"], "Gate A");
    for (const auto& [ip, password] : std::map<std::string, std::string>{
             {same()[0], kPassword}, {same()[1], kPassword}, {own(), kOwnPassword}}) {
        // Exactly one request each: nothing is sent ahead of the operation, and nothing is
        // repeated.
        ASSERT_EQ(terminal(ip).requestCount(), 1u) << ip;
        const auto request = terminal(ip).lastRequest();
        EXPECT_EQ(request.field("pass"), password) << ip;
        EXPECT_EQ(request.field("orientation"), "2") << ip;
        EXPECT_EQ(lines.at(ip)["outcome"], "success");
    }
    // The run writes a single HAR file, with one entry for each of the three terminals.
    const Json har = Json::parse(readFile("site.har"));
    EXPECT_EQ(har["log"]["entries"].size(), 3u);

    // A password given on the command line is used for every terminal.
    const CliResult one = runCli({"--site", "site.json", "--password", kPassword, "getDeviceKey"});
    // kPassword replaces the Lobby's own password, so that terminal refuses, and its refusal sets
    // the status for the whole run.
    EXPECT_EQ(one.status, 1);
    EXPECT_EQ(linesByIp(one.out, true).at(own())["outcome"], "refused");
}

TEST_F(BatchTest, InterruptStopsTheRunButEveryTerminalGetsItsLineAndTheHarIsWritten) {
    // The first terminal keeps its request waiting far longer than the test.
    terminal(same()[0]).setReply("/getDeviceKey", sim::CannedReply::stall(4000));
    // Cleared before the start, so that waitForRequests(1) below can be met by this run's request
    // and not by an older one.
    terminal(same()[0]).clearRequests();
    // With one job the second terminal has to wait behind the stalled first one, which is what
    // makes its "cancelled" outcome certain.
    CliProcess run({FACEDESK_CLI_PROGRAM, "--hosts", same()[0] + "," + same()[1], "--password",
                    kPassword, "--jobs", "1", "getDeviceKey", "--har", "stopped.har"});
    // The signal may go out only after the request has arrived. An earlier interrupt could find
    // nothing under way, and the HAR file would then lack its one entry.
    ASSERT_TRUE(terminal(same()[0]).waitForRequests(1));
    const auto began = std::chrono::steady_clock::now();
    const CliResult r = run.finish(SIGINT);
    // The limit lies well below the stall, so passing shows that the pending request was abandoned
    // and not waited for.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(2));
    terminal(same()[0]).clearReplies();

    // finish() would also give 130 (128 + 2) for a child killed by SIGINT, so the message checked
    // next is what shows that the program handled the signal itself.
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_NE(r.err.find("interrupted"), std::string::npos);
    const auto lines = linesByIp(r.out, false);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    EXPECT_NE(lines.at(same()[0])["outcome"], "success");
    EXPECT_EQ(lines.at(same()[1])["outcome"], "cancelled");  // never started
    // One entry for two lines: the second terminal was sent nothing, so there is no exchange to
    // record.
    EXPECT_EQ(Json::parse(readFile("stopped.har"))["log"]["entries"].size(), 1u);
}

TEST_F(BatchTest, DamagedSiteFileIsAUsageErrorAndStaysAsItWas) {
    const std::string damaged = R"({"terminals":[{"ip":"not an address"}]})";
    writeFile("damaged.json", damaged);
    writeFile("empty.json", R"({"terminals":[]})");
    // Three ways to be unusable: an entry with a bad address, a list without terminals, and a file
    // that does not exist.
    for (const char* file : {"damaged.json", "empty.json", "missing.json"}) {
        SCOPED_TRACE(file);
        const CliResult r = runCli({"--site", file, "getDeviceKey"});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("--site: "), std::string::npos) << r.err;
    }
    EXPECT_EQ(readFile("damaged.json"), damaged);
    // Nor may a copy of the damaged file appear under a name with ".bad-" in it.
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        EXPECT_EQ(entry.path().filename().string().find(".bad-"), std::string::npos);
    }
}

}  // namespace
}  // namespace facedesk::test
