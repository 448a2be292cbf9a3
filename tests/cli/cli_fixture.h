#pragma once
// Shared pieces of the command line's tests: simulated terminals on this
// process's own loopback addresses, small files, and reading the program's
// JSON output.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim/simulator.h"
#include "tests/cli/cli_process.h"
#include "tests/support/loopback_allocator.h"

namespace facedesk::test {

using Json = nlohmann::ordered_json;

inline const std::string& terminalIp() {
    return terminalAddress(0);
}
inline const std::string& absentIp() {  // nothing listens there
    return terminalAddress(1);
}
inline constexpr const char* kPassword = "Pw4417x";

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A JPEG of a few hundred bytes, so its Base64 spans several 76-character lines.
inline std::string writeJpeg(const std::string& path) {
    QImage image(24, 20, QImage::Format_RGB32);
    image.fill(QColor(30, 120, 200));
    EXPECT_TRUE(image.save(QString::fromStdString(path), "JPG"));
    return path;
}

// Each line of the text as JSON; a line that is not JSON fails the test.
inline std::vector<Json> jsonLines(const std::string& text) {
    std::vector<Json> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        try {
            lines.push_back(Json::parse(line));
        } catch (const std::exception& e) {
            ADD_FAILURE() << "not a JSON line: " << line;
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// One simulated terminal at terminalIp() with kPassword, for the tests of one file.
class OneTerminalTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        terminal_ = new sim::SimulatedTerminal;
        ASSERT_TRUE(terminal_->start(terminalIp(), kPassword));
    }
    static void TearDownTestSuite() {
        delete terminal_;
        terminal_ = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(terminal_, nullptr);
        terminal()->clearReplies();
        terminal()->clearRequests();
    }
    static sim::SimulatedTerminal& terminal() { return *terminal_; }

private:
    static inline sim::SimulatedTerminal* terminal_ = nullptr;
};

}  // namespace facedesk::test
