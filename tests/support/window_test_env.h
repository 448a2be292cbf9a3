#pragma once
// Widget tests run on the offscreen platform, in a zone west of UTC: a date
// or time taken as UTC instead of local time then shows up as a wrong value.
// The window keeps its exchange log and site.json in the application data
// folder and its language in the user's settings; tests point both at a
// scratch folder, never at the user's.
#include <stdlib.h>

#include <QByteArray>
#include <QtGlobal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

namespace facedesk::test {

inline void useScratchDataFolder() {
    static struct Scratch {
        std::string dir;
        ~Scratch() {
            std::error_code ignored;
            if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
        }
    } scratch;
    char tmpl[] = "/tmp/facedesk_data_XXXXXX";
    if (scratch.dir.empty() && mkdtemp(tmpl)) scratch.dir = tmpl;
    // Without a scratch folder the window would write into the user's.
    if (scratch.dir.empty()) std::abort();
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(scratch.dir));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(scratch.dir + "/config"));
}

inline void setUpWindowTestEnvironment() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("TZ", "America/New_York");
    tzset();
    useScratchDataFolder();
}

}  // namespace facedesk::test
