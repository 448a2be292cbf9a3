// Connect/disconnect cycles must leave no descriptor and no thread behind.
#include <gtest/gtest.h>

#include <string>

#include "pushlink/push_link.h"
#include "tests/pushlink/link_harness.h"
#include "tests/support/fake_push_service.h"
#include "tests/support/process_counts.h"

namespace facedesk {
namespace {

TEST(PushLinkResources, TwentyConnectDisconnectCyclesLeaveNothingBehind) {
    auto service = test::FakePushService::startOnFreePort("127.0.0.1");
    ASSERT_TRUE(service);
    Settings settings;
    settings.pushPort = service->port();
    test::FakeWindow window;

    const std::size_t fdsBefore = test::openDescriptors();
    const std::size_t threadsBefore = test::runningThreads();
    {
        PushLink link(settings, window.hooks());
        for (int i = 0; i < 20; ++i) {
            std::string error;
            ASSERT_TRUE(link.connect(error)) << i << error;
            ASSERT_TRUE(link.readerRunning());
            link.disconnect();
        }
        std::string error;
        ASSERT_TRUE(link.createClients(2, error)) << error;
        ASSERT_TRUE(service->waitForLines(23));
    }
    // The service lives in this process too: let it close its ends first.
    ASSERT_TRUE(service->waitForConnections(0));
    EXPECT_EQ(test::openDescriptors(), fdsBefore);
    EXPECT_EQ(test::runningThreads(), threadsBefore);
    EXPECT_EQ(service->acceptedTotal(), 23u);
    EXPECT_EQ(window.log().linkLost, 0);
}

}  // namespace
}  // namespace facedesk
