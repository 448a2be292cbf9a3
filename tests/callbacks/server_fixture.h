#pragma once
// A callback server on a test port of its own, collecting its panel lines.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "callbacks/callback_server.h"
#include "tests/callbacks/raw_http.h"
#include "tests/support/loopback_allocator.h"

namespace facedesk::test {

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
    // This process's own: test programs run side by side.
    const int kPort = testPort();

    void SetUp() override;
    std::string exchange(std::string_view request, const std::string& host = "127.0.0.1") {
        return rawExchange(host, kPort, request);
    }
    std::vector<std::string> lines() const { return collector_.lines(); }

    LineCollector collector_;
    CallbackServer server_{kPort, collector_.sink()};
};

}  // namespace facedesk::test
