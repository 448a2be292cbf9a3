/*
 * Runs a program as a child process, gathers its two output streams and turns its end into one
 * status number. The constructor starts the child, and pump() is the one place that reads the
 * pipes, adding what it finds to result_. The wait methods and finish() call it in a loop, so text
 * seen while waiting is still part of the final result. The child can block on a full pipe while
 * nobody is pumping. finish() sets pid_ to -1 once the child is reaped, so the destructor does not
 * kill it again and a second call returns the stored result.
 */
#include "tests/cli/cli_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

extern char** environ;

namespace facedesk::test {

namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> childEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        // 18 is the length of the name with its "=", so a longer name that merely begins the same
        // way is kept.
        if (std::strncmp(*e, "FACEDESK_PASSWORD=", 18) != 0) env.emplace_back(*e);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

}  // namespace

CliProcess::CliProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    int out[2];
    int err[2];
    // Close-on-exec keeps the original descriptors out of the child, which gets just the copies
    // made as 1 and 2. A write end inherited elsewhere would hold back the end of file. On failure
    // pid_ stays -1 and started() is false.
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<std::string> args = argv;
    std::vector<std::string> environment = childEnvironment(env);
    // These arrays point into args and environment, so both must be complete before the pointers
    // are taken and must live until the spawn. Each array ends with a null pointer.
    std::vector<char*> argp;
    for (std::string& a : args) argp.push_back(a.data());
    argp.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, argp[0], &actions, nullptr, argp.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
}

CliProcess::~CliProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
}

void CliProcess::pump(int waitMs) {
    // A stream that has ended has descriptor -1, which poll() ignores.
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    if (::poll(fds, 2, waitMs) <= 0) return;
    for (int i = 0; i < 2; ++i) {
        // A hang-up can come with data still unread, so the pipe is closed only when read()
        // returns no more.
        if ((fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
        char buf[8192];
        const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
        if (n > 0) {
            (i == 0 ? result_.out : result_.err).append(buf, static_cast<std::size_t>(n));
        } else {
            ::close(fds[i].fd);
            (i == 0 ? out_ : err_) = -1;
        }
    }
}

bool CliProcess::waitForError(const std::string& part, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (result_.err.find(part) == std::string::npos) {
        if (Clock::now() >= end || (out_ < 0 && err_ < 0)) return false;
        pump(20);
    }
    return true;
}

bool CliProcess::waitForLines(std::size_t count, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    // Counts newlines since the start of the child, so an unfinished last line does not count.
    while (static_cast<std::size_t>(std::count(result_.out.begin(), result_.out.end(), '\n')) <
           count) {
        if (Clock::now() >= end || (out_ < 0 && err_ < 0)) return false;
        pump(20);
    }
    return true;
}

CliResult CliProcess::finish(int signal, int ms) {
    if (pid_ <= 0) return result_;
    if (signal != 0) ::kill(pid_, signal);
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    int status = 0;
    for (;;) {
        // Reading comes before the check for the end, because a child blocked on a full pipe would
        // never exit.
        pump(20);
        if (::waitpid(pid_, &status, WNOHANG) == pid_) break;
        if (Clock::now() >= end) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
            result_.status = -1;
            return result_;
        }
    }
    pid_ = -1;
    // What is left in the pipes (bounded: a grandchild could hold them open).
    for (int i = 0; i < 50 && (out_ >= 0 || err_ >= 0); ++i) pump(100);
    result_.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result_;
}

CliResult runCli(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    std::vector<std::string> argv{FACEDESK_CLI_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    CliProcess process(argv, env);
    return process.finish();
}

}  // namespace facedesk::test
