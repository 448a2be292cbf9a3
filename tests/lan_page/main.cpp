// Window tests need an application object; they run in a scratch working
// directory because the handlers write their files there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <cstdlib>
#include <ctime>
#include <filesystem>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // A zone west of UTC: a picker value taken as UTC instead of local time
    // then shows up as a different date.
    qputenv("TZ", "America/New_York");
    tzset();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);

    char dir[] = "/tmp/facedesk_lan_page_XXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0) return 2;
    const int rc = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return rc;
}
