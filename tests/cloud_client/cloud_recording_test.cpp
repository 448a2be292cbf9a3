// The cloud client's exchanges at the recording point, authentication included.
#include <gtest/gtest.h>

#include "cloud_platform_fixture.h"
#include "tests/support/collecting_recorder.h"

namespace facedesk::test {
namespace {

using CloudRecording = CloudPlatformTest;

// The timestamp changes with each run, so the auth body is compared only up to "timestamp=".
TEST_F(CloudRecording, AuthenticationAndOperationAreEachOneEntry) {
    auto recorder = std::make_shared<CollectingRecorder>();
    Settings settings;
    settings.cloudUrlRoot = root_;
    settings.recorder = recorder;
    // A client of its own, because the fixture's client_ is built without a recorder. It holds no
    // token yet, so QueryDevice has to authenticate first, which gives the two entries in this
    // order.
    TOvira client(settings);
    client.appId = "APP";
    client.appKey = "KEY";
    client.appSecret = "SECRET";
    // Queued with a plain blank although the URL goes out with S%201: the canned peer matches the
    // decoded path.
    platform_->queueReply("/v1/APP/device/S 1", CannedReply::json(R"({"result":0,"msg":"no"})"));
    std::string data;
    EXPECT_FALSE(client.QueryDevice("S 1", data));

    const auto entries = recorder->entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].kind, ExchangeKind::Cloud);
    EXPECT_EQ(entries[0].operation, "auth");
    EXPECT_EQ(entries[0].method, "POST");
    EXPECT_EQ(entries[0].url, root_ + "v1/APP/auth");
    EXPECT_TRUE(entries[0].requestBody.starts_with("appKey=KEY&timestamp="));
    EXPECT_EQ(entries[0].outcome, "success");

    EXPECT_EQ(entries[1].kind, ExchangeKind::Cloud);
    EXPECT_EQ(entries[1].peer, root_.substr(7, root_.size() - 8));  // "host:port"
    EXPECT_EQ(entries[1].operation, "device/S 1");
    EXPECT_EQ(entries[1].method, "GET");
    EXPECT_EQ(entries[1].url,
              root_ + "v1/APP/device/S%201?versionNo=v1&appId=APP&token=TOK-1&deviceKey=S%201");
    EXPECT_EQ(entries[1].status, 200);
    EXPECT_EQ(entries[1].responseBody, R"({"result":0,"msg":"no"})");
    // HTTP status 200 does not make it a success: result 0 in the body does the refusing.
    EXPECT_EQ(entries[1].outcome, "refused");
    EXPECT_TRUE(entries[1].failed);
}

}  // namespace
}  // namespace facedesk::test
