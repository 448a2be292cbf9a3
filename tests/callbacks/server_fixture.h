#pragma once
// A callback server on a loopback test port, collecting its panel lines.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "callbacks/callback_server.h"
#include "tests/callbacks/raw_http.h"

namespace facedesk::test {

// Serialises test processes that use the same port (ctest may run them in
// parallel).
class PortLock {
public:
    explicit PortLock(int port);
    ~PortLock();
    PortLock(const PortLock&) = delete;
    PortLock& operator=(const PortLock&) = delete;

private:
    int fd_ = -1;
};

class LineCollector {
public:
    LineSink sink();
    std::vector<std::string> lines() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

class CallbackServerTest : public ::testing::Test {
protected:
    static constexpr int kPort = 19901;

    void SetUp() override;
    std::string exchange(std::string_view request, const std::string& host = "127.0.0.1") {
        return rawExchange(host, kPort, request);
    }
    std::vector<std::string> lines() const { return collector_.lines(); }

    PortLock lock_{kPort};
    LineCollector collector_;
    CallbackServer server_{kPort, collector_.sink()};
};

}  // namespace facedesk::test
