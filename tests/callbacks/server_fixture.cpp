#include "tests/callbacks/server_fixture.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace facedesk::test {

PortLock::PortLock(int port) {
    const std::string path = "/tmp/facedesk-test-port-" + std::to_string(port) + ".lock";
    fd_ = open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
    if (fd_ >= 0) flock(fd_, LOCK_EX);
}

PortLock::~PortLock() {
    if (fd_ >= 0) close(fd_);
}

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
