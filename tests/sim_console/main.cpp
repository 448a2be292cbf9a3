// The console window against the simulated terminal: an application object
// first, and a scratch working directory for the files handlers write.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <filesystem>

#include "tests/support/window_test_env.h"

int main(int argc, char** argv) {
    facedesk::test::setUpWindowTestEnvironment();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);

    char dir[] = "/tmp/facedesk_sim_console_XXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0) return 2;
    const int rc = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return rc;
}
