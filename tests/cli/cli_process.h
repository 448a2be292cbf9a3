#pragma once
// facedesk-cli (or bash, for the completion) as a child process with its
// standard output and standard error on pipes of their own. The child gets
// this process's environment without FACEDESK_PASSWORD, plus what a test adds.
#include <sys/types.h>

#include <string>
#include <vector>

namespace facedesk::test {

struct CliResult {
    int status = -1;  // exit status; 128 + signal when killed; -1 when it did not end in time
    std::string out;
    std::string err;
};

class CliProcess {
public:
    // Starts `program` (argv[0] is the program's path) with `env` ("NAME=value") added.
    CliProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env = {});
    ~CliProcess();
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    bool started() const { return pid_ > 0; }
    // Reads standard error until it holds `part` (or the child ends, or `ms` pass).
    bool waitForError(const std::string& part, int ms = 5000);
    // Reads standard output until it holds `count` lines (or the child ends, or `ms` pass).
    bool waitForLines(std::size_t count, int ms = 5000);
    // Sends `signal` (0: none), then waits for the end and collects the output;
    // killed after `ms`.
    CliResult finish(int signal = 0, int ms = 30000);

private:
    void pump(int waitMs);

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    CliResult result_;
};

// The facedesk-cli program of the build, with these arguments, to its end.
CliResult runCli(const std::vector<std::string>& args, const std::vector<std::string>& env = {});

}  // namespace facedesk::test
