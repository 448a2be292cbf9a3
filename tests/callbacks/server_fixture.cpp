/*
 * Gathers the server's panel lines under a mutex, hands them out as a copy, and starts the server
 * before each test body.
 */
#include "tests/callbacks/server_fixture.h"

namespace facedesk::test {

LineSink LineCollector::sink() {
    return [this](std::string line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    };
}

std::vector<std::string> LineCollector::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

void CallbackServerTest::SetUp() {
    std::string error;
    ASSERT_TRUE(server_.start(error)) << error;
}

}  // namespace facedesk::test
