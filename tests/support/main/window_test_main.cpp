// The main of the widget test executables: an application object first.
#include <gtest/gtest.h>

#include <QApplication>

#include "tests/support/window_test_env.h"

int main(int argc, char** argv) {
    facedesk::test::setUpWindowTestEnvironment();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
