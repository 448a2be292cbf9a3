/*
 * Checks how the cloud client gets its token and what happens when it cannot. An operation without
 * a token first posts an authentication, then sends its own request with the token received, and
 * later operations reuse it. The tests read the outcome from three places: the requests the
 * platform recorded, the client's rltMsg, and the messages shown to the user. A failed
 * authentication throws SilentAbort out of the operation instead of returning false.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "client/cloud_sign.h"
#include "cloud_platform_fixture.h"

namespace facedesk::test {
namespace {

using Names = std::vector<std::string>;

// Seconds of the local wall clock read as UTC, computed apart from the client.
long long localClockAsUtc() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_gmtoff counts seconds east of UTC, so in a zone eight hours ahead the result is 28800
    // more than the Unix time.
    return static_cast<long long>(now) + local.tm_gmtoff;
}

using CloudAuth = CloudPlatformTest;

TEST_F(CloudAuth, FirstOperationAuthenticatesAndLaterOnesReuseTheToken) {
    // The client reads the clock somewhere inside the call, so its timestamp can only be checked
    // against readings taken before and after.
    const long long before = localClockAsUtc();
    ASSERT_TRUE(client_.EnableDevice("S1"));
    const long long after = localClockAsUtc();

    auto requests = platform_->requests();
    ASSERT_EQ(requests.size(), 2u);
    const auto& auth = requests[0];
    EXPECT_EQ(auth.method, "POST");
    EXPECT_EQ(auth.target, kAuthPath);
    EXPECT_EQ(auth.fieldNames(), (Names{"appKey", "timestamp", "sign"}));
    EXPECT_EQ(auth.field("appKey"), "KEY");
    const std::string timestamp = auth.field("timestamp");
    EXPECT_GE(std::stoll(timestamp), before);
    EXPECT_LE(std::stoll(timestamp), after);
    // The signature is computed again from the timestamp that was sent, as the exact second is not
    // known beforehand.
    EXPECT_EQ(auth.field("sign"), cloudSign("KEY", timestamp, "SECRET"));

    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].target, "/v1/APP/device/enabling");
    EXPECT_EQ(requests[1].body, "versionNo=v1&appId=APP&token=TOK-1&deviceKey=S1");
    EXPECT_EQ(client_.rltMsg, "ok");

    ASSERT_TRUE(client_.DisableDevice("S1"));
    requests = platform_->requests();
    // Three requests in total mean that the second operation went out without another
    // authentication.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].target, "/v1/APP/device/disabling");
    EXPECT_EQ(requests[2].field("token"), kToken);
    EXPECT_TRUE(messages_.empty());
}

TEST_F(CloudAuth, AuthUsesItsArgumentsForTheUrlAndCachesTheToken) {
    platform_->setReply("/v2/OTHER/auth",
                        CannedReply::json(R"({"result":1,"data":"T-2","msg":"welcome"})"));
    ASSERT_TRUE(client_.auth("v2", "OTHER"));
    EXPECT_EQ(client_.rltMsg, "welcome");
    EXPECT_EQ(client_.token(), "T-2");
    // Reading the token afterwards sends nothing more; it comes from the cache.
    EXPECT_EQ(platform_->requestCount(), 1u);
}

// The check comes before any traffic, and the abort leaves the caller's output as it was.
TEST_F(CloudAuth, MissingAppIdShowsTheMessageAndSendsNothing) {
    client_.appId.clear();
    std::string reData = "before";
    EXPECT_THROW(client_.QueryDevice("S1", reData), SilentAbort);
    EXPECT_EQ(messages_,
              (Names{"您尚未设置人脸平台APP_ID，请到软件[系统管理]-[系统设置]中设定。"}));
    EXPECT_EQ(platform_->requestCount(), 0u);
    EXPECT_EQ(reData, "before");
}

// Queued replies are used up one per authentication, in order: a refusal, an empty body, and text
// that is not JSON. After the third, the platform answers normally again.
TEST_F(CloudAuth, FailedAuthenticationAbortsAndIsRetriedNextTime) {
    platform_->queueReply(kAuthPath, CannedReply::json(R"({"result":0,"msg":"x"})"));
    platform_->queueReply(kAuthPath, CannedReply::emptyBody());
    platform_->queueReply(kAuthPath, CannedReply::json("no json"));

    EXPECT_THROW(client_.CreateDevice("S1", "n", "t"), SilentAbort);
    EXPECT_EQ(client_.rltMsg, "x");
    EXPECT_THROW(client_.CreateDevice("S1", "n", "t"), SilentAbort);
    EXPECT_EQ(client_.rltMsg, "");
    EXPECT_THROW(client_.CreateDevice("S1", "n", "t"), SilentAbort);
    // The wording comes from the parser, so it is taken from rltMsg and only its reuse in the
    // message is checked.
    const std::string parseError = client_.rltMsg;
    EXPECT_FALSE(parseError.empty());
    EXPECT_EQ(messages_, (Names{"鉴权失败： x", "鉴权失败： ", "鉴权失败： " + parseError}));

    // No operation request went out, and a failed authentication keeps its
    // connection, unlike the other operations.
    auto requests = platform_->requests();
    ASSERT_EQ(requests.size(), 3u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.target, kAuthPath);
        EXPECT_EQ(request.connection, 1);
    }

    ASSERT_TRUE(client_.CreateDevice("S1", "n", "t"));
    requests = platform_->requests();
    // Three failures, a fresh authentication and the creation itself make five: a failure caches
    // no token.
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[3].target, kAuthPath);
    EXPECT_EQ(requests[4].field("token"), kToken);
}

}  // namespace
}  // namespace facedesk::test
