#pragma once
// A fleet of simulated terminals on loopback addresses for the batch tests,
// all in one simulator, each in a mood: accepting, refusing the password,
// silent, slow, resetting, or broken; an absent one has nothing listening.
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/simulator.h"

namespace facedesk::test {

enum class Mood {
    Accepting,      // answers every operation itself
    WrongPassword,  // its password is not passwordFor(ip), so it refuses every request
    Silent,         // connects, then stays silent far past the read time-out
    Slow,           // answers itself, kSlowSeconds late
    Reset,          // resets the connection instead of answering
    ErrorPage,      // answers with an HTML error page and status 500
    Absent,         // nothing listens at the address
};

class TerminalFleet {
public:
    static constexpr int kSlowSeconds = 1;

    ~TerminalFleet();
    // Starts a terminal on each address (none for Absent); false when one
    // cannot bind, with the reason on stderr.
    bool start(const std::map<std::string, Mood>& terminals);
    void stop();
    // How a running terminal answers from now on. Its password stays as it
    // was started: a WrongPassword terminal is put right by sending its own.
    void setMood(const std::string& ip, Mood mood);

    // The terminal at `ip`; null for an absent one.
    sim::Terminal* terminal(const std::string& ip) const;
    // Requests that reached the terminal at `ip`, in order.
    std::vector<sim::RecordedRequest> requests(const std::string& ip) const;
    std::size_t requestCount(const std::string& ip) const;

    // The password every terminal but a WrongPassword one has.
    static std::string passwordFor(const std::string& ip);
    // `count` loopback addresses of this process's own (terminalAddress(0)
    // and up), free when first handed out.
    static std::vector<std::string> addresses(int count);

private:
    std::unique_ptr<sim::Simulator> simulator_;
};

}  // namespace facedesk::test
