// The command line's tests compare its requests with the real window's, so
// they need an application object. They run in a scratch working directory,
// where photos land by default.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <filesystem>

#include "tests/support/window_test_env.h"

int main(int argc, char** argv) {
    facedesk::test::setUpWindowTestEnvironment();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);

    char dir[] = "/tmp/facedesk_cli_XXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0) return 2;
    const int rc = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return rc;
}
