// Soak of the push link: the service goes away and comes back 100 times; the
// link must find it again every time and end with as many descriptors and
// threads as it started with.
#include <chrono>
#include <cstdio>
#include <string>

#include "pushlink/push_link.h"
#include "tests/pushlink/link_harness.h"
#include "tests/support/fake_push_service.h"
#include "tests/support/process_counts.h"

// Stops and restarts a fake push service under one live link and checks that the link recovers
// each time without gaining or losing descriptors or threads. Each round waits for the window to
// report the loss, ticks once with the service down, then ticks again after it is back. A step
// that fails ends the loop early, which leaves the reconnected count short and makes the exit code
// 1.
int main() {
    using namespace facedesk;
    using Clock = std::chrono::steady_clock;
    constexpr int kRestarts = 100;

    auto service = test::FakePushService::startOnFreePort("127.0.0.1");
    if (!service) {
        std::fprintf(stderr, "the push service cannot listen\n");
        return 1;
    }
    Settings settings;
    settings.pushPort = service->port();
    test::FakeWindow window;
    PushLink link(settings, window.hooks());
    std::string error;
    if (!link.connect(error) || !service->waitForLines(1)) {
        std::fprintf(stderr, "first connect failed: %s\n", error.c_str());
        return 1;
    }

    // Counted with the link already up, so the final counts, also taken with the link up after a
    // full run, compare like with like.
    const std::size_t fdsBefore = test::openDescriptors();
    const std::size_t threadsBefore = test::runningThreads();
    int reconnected = 0;
    Clock::duration worst{};
    const auto start = Clock::now();
    for (int i = 1; i <= kRestarts; ++i) {
        service->stop();
        // The loss count runs over the whole soak and must match exactly: round 3 waits for 3
        // losses, not for one more.
        if (!window.waitFor([i](const test::WindowLog& l) { return l.linkLost == i; })) break;
        link.reconnectTick();  // the service is away: error text, timer on again
        if (!window.log().timerOn) break;

        if (!service->start()) break;
        // Started after the service is back, so its restart is not part of the measured time.
        const auto t0 = Clock::now();
        link.reconnectTick();
        // Lines add up across restarts and the first connect gave one, so round 1 waits for 2 and
        // round 100 for 101.
        if (!service->waitForLines(static_cast<std::size_t>(i) + 1) || !link.readerRunning()) {
            break;
        }
        worst = std::max(worst, Clock::now() - t0);
        ++reconnected;
    }
    const auto elapsed = Clock::now() - start;
    const std::size_t fdsAfter = test::openDescriptors();
    const std::size_t threadsAfter = test::runningThreads();

    using std::chrono::duration_cast;
    using us = std::chrono::microseconds;
    std::printf("service restarts:        %d\n", kRestarts);
    std::printf("reconnected after each:  %d\n", reconnected);
    std::printf("panel lines:             %zu\n", window.log().memo.size());
    std::printf("total time:              %lld ms\n",
                static_cast<long long>(duration_cast<std::chrono::milliseconds>(elapsed).count()));
    std::printf("worst reconnect tick:    %lld us\n",
                static_cast<long long>(duration_cast<us>(worst).count()));
    std::printf("descriptors before/after: %zu / %zu\n", fdsBefore, fdsAfter);
    std::printf("threads before/after:     %zu / %zu\n", threadsBefore, threadsAfter);
    const bool ok =
        reconnected == kRestarts && fdsAfter == fdsBefore && threadsAfter == threadsBefore;
    std::printf("%s\n", ok ? "OK" : "FAILED");
    return ok ? 0 : 1;
}
