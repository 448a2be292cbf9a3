#pragma once
// A client pointed at a canned cloud platform on its own loopback address,
// with the authentication answered by default and the message boxes recorded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/ovira.h"
#include "tests/support/canned_http_peer.h"
#include "tests/support/loopback_allocator.h"

namespace facedesk::test {

class CloudPlatformTest : public ::testing::Test {
protected:
    static constexpr const char* kAuthPath = "/v1/APP/auth";
    static constexpr const char* kToken = "TOK-1";

    void SetUp() override {
        // A port of this process's own: test programs run side by side.
        const int port = testPort();
        ASSERT_TRUE(platform_.start(
            "127.0.0.1", port, CannedReply::json(R"({"result":1,"data":{"k":"v"},"msg":"ok"})")))
            << describeTaken("127.0.0.1", port);
        root_ = "http://127.0.0.1:" + std::to_string(port) + "/";
        platform_->setReply(kAuthPath, CannedReply::json(std::string(R"({"result":1,"data":")") +
                                                         kToken + R"(","msg":"auth ok"})"));
        client_.UrlRoot = root_;
        client_.appId = "APP";
        client_.appKey = "KEY";
        client_.appSecret = "SECRET";
        client_.setNotifier([this](const std::string& text) { messages_.push_back(text); });
    }

    // Authenticates once and forgets that request, so tests see only their own.
    void authenticate() {
        ASSERT_EQ(client_.token(), kToken);
        platform_->clearRequests();
    }

    CannedHttpPeer platform_;
    std::string root_;
    TOvira client_;
    std::vector<std::string> messages_;
};

}  // namespace facedesk::test
