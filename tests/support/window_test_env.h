#pragma once
// Widget tests run on the offscreen platform, in a zone west of UTC: a date
// or time taken as UTC instead of local time then shows up as a wrong value.
#include <QByteArray>
#include <QtGlobal>
#include <ctime>

namespace facedesk::test {

inline void setUpWindowTestEnvironment() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("TZ", "America/New_York");
    tzset();
}

}  // namespace facedesk::test
