// Window tests need an application object on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <ctime>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // A zone west of UTC: a picker value taken as UTC instead of local time
    // then shows up as a different date.
    qputenv("TZ", "America/New_York");
    tzset();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
