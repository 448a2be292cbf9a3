// The window's side of the control values: edits and pickers read as the
// core expects them.
#include <gtest/gtest.h>

#include <stdexcept>

#include "app/lan_control_values.h"

namespace facedesk {
namespace {

TEST(ControlValues, WholeNumbersAreReadAsTyped) {
    EXPECT_EQ(wholeNumber(QStringLiteral("80")), 80);
    EXPECT_EQ(wholeNumber(QStringLiteral("-5")), -5);
    for (const char* bad : {"", "8 0", " 80", "80 ", "abc", "1.5", "99999999999"}) {
        try {
            wholeNumber(QString::fromLatin1(bad));
            ADD_FAILURE() << bad;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(std::string("\"") + bad + "\""), std::string::npos)
                << e.what();
        }
    }
}

TEST(ControlValues, PickerValuesAreTheirWallClockDateTime) {
    EXPECT_EQ(toLocal(QDateTime(QDate(2017, 9, 19), QTime(14, 20, 56, 7))),
              makeLocalDateTime(2017, 9, 19, 14, 20, 56, 7));
}

}  // namespace
}  // namespace facedesk
