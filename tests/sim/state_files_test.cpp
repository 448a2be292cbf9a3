// --state: what a terminal keeps across runs, how it writes it, and a state
// it cannot read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "client/ovira.h"
#include "client/reply_reader.h"
#include "common/base64.h"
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

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Gives each test an empty directory and lets it start simulators over it one after another. The
// client stays the same throughout, so it talks to whichever run is current.
class StateFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/facedesk-sim-state-XXXXXX";
        // mkdtemp writes the final name into `tmpl` itself, hence the writable array and the copy
        // into `dir` only afterwards.
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ovira.Offline_initialize(terminalIp(), "pw");
    }
    void TearDown() override {
        // The simulator goes first, so that it no longer uses the directory when that is removed.
        simulator.reset();
        fs::remove_all(dir);
    }

    // A simulator over `dir` with the one terminal; false with `error`.
    bool run(const std::string& password, std::string& error) {
        // Ends the previous run before the next is built, so two never share the address and the
        // directory.
        simulator.reset();
        sim::SimulatorConfig config = sim::SimulatedTerminal::quietConfig();
        config.stateDir = dir.string();
        simulator = std::make_unique<sim::Simulator>(config);
        sim::TerminalConfig t;
        t.address = terminalIp();
        t.password = password;
        // A failed addTerminal skips the start; either way `error` is what the caller prints or
        // checks.
        return simulator->addTerminal(t, error) && simulator->start(error);
    }
    sim::Terminal& terminal() { return *simulator->terminals().front(); }
    fs::path stateFile() const { return dir / terminalIp() / "state.json"; }
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::recursive_directory_iterator(dir)) {
            if (e.is_regular_file()) names.push_back(fs::relative(e.path(), dir / terminalIp()));
        }
        // Directory iteration has no fixed order; sorting lets the tests compare whole lists.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir;
    std::unique_ptr<sim::Simulator> simulator;
    TOvira ovira;
};

TEST_F(StateFiles, EverythingComesBackInTheNextRun) {
    std::string error, guid, data;
    ASSERT_TRUE(run("pw", error)) << error;
    const std::string serial = terminal().serial();
    const std::string photo = test::jpegBytes(30, 30);
    ASSERT_TRUE(ovira.Offline_personCreate("10001", "张三", "", guid, data)) << ovira.rltMsg;
    ASSERT_TRUE(ovira.Offline_faceCreate("10001", "20002", base64Encode(photo), guid, data));
    ASSERT_TRUE(ovira.Offline_changeLogo(test::jpegBase64()));
    ASSERT_TRUE(ovira.Offline_setDeviceHeartBeat("http://127.0.0.1:9/heartbeat", data));
    ASSERT_TRUE(ovira.Offline_createPermissions("10001", "2028-03-15 23:59:59"));
    terminal().recognizeNow();
    // Taken after the last change, so it is the state the second run has to load.
    const auto before = terminal().state();
    simulator->stop();
    // The face was stored first and the logo second, hence p1 and p2. The exact list also shows
    // that no temporary file is left over.
    EXPECT_EQ(files(), (std::vector<std::string>{"photos/p1.bin", "photos/p2.bin", "state.json"}));

    // No password given: the stored one holds.
    ASSERT_TRUE(run("", error)) << error;
    EXPECT_EQ(terminal().serial(), serial);
    EXPECT_EQ(terminal().password(), "pw");
    EXPECT_EQ(terminal().state(), before);
    ASSERT_TRUE(ovira.Offline_findFace("10001", data)) << ovira.rltMsg;
    // The picture's path comes out of the reply and goes back into the download, as a client would
    // do it.
    const std::string path = parseReply(data)[0]["path"];
    const fs::path local = dir / "downloaded.jpg";
    ASSERT_TRUE(ovira.Offline_DownloadImg(path, "20002.jpg", local.string())) << ovira.rltMsg;
    // Compares bytes, so a picture encoded anew would fail even if it looked the same.
    EXPECT_EQ(readFile(local), photo);
    // files() walks the whole of `dir` and would list the download as ../downloaded.jpg.
    fs::remove(local);

    // A deleted face takes its picture file along; the logo's stays.
    ASSERT_TRUE(ovira.Offline_deleteFace("20002"));
    EXPECT_EQ(files(), (std::vector<std::string>{"photos/p2.bin", "state.json"}));
}

// The error names the file at fault.
TEST_F(StateFiles, AStateThatCannotBeReadIsLeftAloneAndRefused) {
    std::string error;
    ASSERT_TRUE(run("pw", error)) << error;
    std::string guid, data;
    ASSERT_TRUE(ovira.Offline_personCreate("10001", "张三", "", guid, data));
    simulator->stop();
    // A valid file as the simulator wrote it; all but the first of the broken texts derive from
    // it.
    const std::string good = readFile(stateFile());

    // Changes the first occurrence only. If `from` is not found, string::replace throws on npos,
    // so a changed file layout fails the test instead of passing an intact text off as broken.
    const auto replace = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // In order: no JSON, JSON cut in half, another format number, an id that holds a path, a logo
    // without its picture, and deeply nested arrays among the persons.
    const std::string broken[] = {
        "not json at all",
        good.substr(0, good.size() / 2),
        replace("\"format\":1", "\"format\":2"),
        replace("\"id\":\"10001\"", "\"id\":\"../10001\""),
        replace("\"logo\":\"\"", "\"logo\":\"p9\""),  // its picture file is missing
        replace("\"persons\":[", "\"persons\":[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]],"),
    };
    for (const std::string& text : broken) {
        SCOPED_TRACE(text.substr(0, 60));
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before the next run reads it.
        std::ofstream(stateFile(), std::ios::binary | std::ios::trunc) << text;
        EXPECT_FALSE(run("pw", error));
        EXPECT_NE(error.find((dir / terminalIp()).string()), std::string::npos) << error;
        // The refused run must not have replaced the file with a fresh state.
        EXPECT_EQ(readFile(stateFile()), text);
    }
}

TEST_F(StateFiles, AFailedWriteIsReportedAndChangesNothing) {
    std::string error, guid, data;
    ASSERT_TRUE(run("pw", error)) << error;
    // A directory where the state file goes: the rename over it fails.
    fs::remove(stateFile());
    // Creates both levels, so the state file's name now belongs to a directory with something in
    // it.
    fs::create_directories(stateFile() / "in-the-way");
    EXPECT_FALSE(ovira.Offline_personCreate("10001", "张三", "", guid, data));
    EXPECT_NE(ovira.rltMsg.find("保存失败"), std::string::npos) << ovira.rltMsg;
    // The person must be missing from memory too, or the terminal would show what the next run
    // cannot load.
    EXPECT_TRUE(terminal().state()["persons"].empty());
    // The temporary file written ahead of the rename has to be gone after the failure as well.
    for (const std::string& name : files()) {
        EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
    }
}

}  // namespace
}  // namespace facedesk
