// The console's program as a script or a user starts it: the options that
// answer without opening a window.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "common/version.h"

namespace facedesk::test {
namespace {

struct ConsoleRun {
    int status = -1;
    std::string out;
};

// The program with `arguments` after the environment `env` ("NAME=value ..."),
// standard error dropped. The tests' own settings folder stays in effect.
ConsoleRun runConsole(const std::string& env, const std::string& arguments) {
    const std::string command =
        env + " '" FACEDESK_CONSOLE_PROGRAM "' " + arguments + " 2>/dev/null </dev/null";
    ConsoleRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(ConsoleProgram, PrintsItsVersionAndHelpWithoutADisplay) {
    const std::string noDisplay = "QT_QPA_PLATFORM=nosuchplatform DISPLAY=";
    const ConsoleRun version = runConsole(noDisplay, "--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("facedesk ") + kVersion + "\n");
    const ConsoleRun help = runConsole(noDisplay, "--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--version"), std::string::npos) << help.out;
}

// scripts/run names the connection button in the language the window will use.
TEST(ConsoleProgram, PrintsTheLanguageTheWindowWouldUse) {
    const struct {
        const char* env;
        const char* arguments;
        int status;
        const char* out;
    } cases[] = {
        {"LC_ALL=C.UTF-8", "--print-language", 0, "en\n"},
        {"LC_ALL=zh_CN.UTF-8", "--print-language", 0, "zh\n"},
        {"LC_ALL=C.UTF-8", "--print-language --lang zh", 0, "zh\n"},
        {"LC_ALL=zh_CN.UTF-8", "--lang=en --print-language", 0, "en\n"},
        {"LC_ALL=C.UTF-8", "--print-language --lang fr", 2, ""},
    };
    for (const auto& c : cases) {
        const ConsoleRun run =
            runConsole(std::string("QT_QPA_PLATFORM=nosuchplatform ") + c.env, c.arguments);
        EXPECT_EQ(run.status, c.status) << c.env << " " << c.arguments;
        EXPECT_EQ(run.out, c.out) << c.env << " " << c.arguments;
    }
}

}  // namespace
}  // namespace facedesk::test
