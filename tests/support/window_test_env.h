#pragma once
// Widget tests run on the offscreen platform, in a zone west of UTC: a date
// or time taken as UTC instead of local time then shows up as a wrong value.
// The application data folder is a scratch folder of the test process, so no
// test reads or writes the real one (the window keeps site.json there).
#include <stdlib.h>

#include <QByteArray>
#include <QtGlobal>
#include <ctime>
#include <filesystem>
#include <string>

namespace facedesk::test {

inline void setUpWindowTestEnvironment() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("TZ", "America/New_York");
    tzset();

    static std::string dataHome;
    char folder[] = "/tmp/facedesk_test_data_XXXXXX";
    if (::mkdtemp(folder)) {
        dataHome = folder;
        qputenv("XDG_DATA_HOME", QByteArray(folder));
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(dataHome, ignored);
        });
    } else {
        qputenv("XDG_DATA_HOME", "/nonexistent/facedesk-test-data");
    }
}

}  // namespace facedesk::test
