#pragma once
// A fleet of terminals on loopback addresses for the batch tests, each in a
// mood: accepting, refusing the password, or going silent. Built on the fake
// terminal today; the terminal simulator can take its place here alone.
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/fake_terminal.h"

namespace facedesk::test {

enum class Mood {
    Accepting,      // every operation succeeds
    WrongPassword,  // every operation is refused as the terminal refuses a bad password
    Silent,         // connects, then never answers (longer than the read time-out)
    Slow,           // answers with success after a short delay
    Absent,         // nothing listens at the address
};

class TerminalFleet {
public:
    static constexpr int kSlowMs = 300;

    ~TerminalFleet();
    // Starts a terminal on each address (none for Absent); false when one cannot bind.
    bool start(const std::map<std::string, Mood>& terminals);
    void stop();
    // Changes how a running terminal answers from now on.
    void setMood(const std::string& ip, Mood mood);

    // Requests that reached the terminal at `ip`, in order.
    std::vector<RecordedRequest> requests(const std::string& ip) const;
    std::size_t requestCount(const std::string& ip) const;

    // 127.0.0.<first>, 127.0.0.<first + 1>, ...
    static std::vector<std::string> addresses(int first, int count);

private:
    std::map<std::string, std::unique_ptr<FakeTerminal>> terminals_;
};

}  // namespace facedesk::test
