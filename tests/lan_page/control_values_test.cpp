// Control values turned into operation arguments.
#include <gtest/gtest.h>

#include <stdexcept>

#include "app/lan_control_values.h"

namespace facedesk {
namespace {

TEST(ControlValues, ModeNumberIsHundredOnlyForTheCustomItem) {
    EXPECT_EQ(modeNumber(QStringLiteral("2：播报名字"), 1), 2);
    // The custom item is third in the voice list: it still sends 100, not 3.
    EXPECT_EQ(modeNumber(QStringLiteral("100：自定义"), 2), 100);
    EXPECT_EQ(modeNumber(QStringLiteral("100：自定义"), 1), 100);
}

TEST(ControlValues, RecRankSkipsTwoAndWiegandFollowsTheTable) {
    EXPECT_EQ(recRankOf(0), 1);
    EXPECT_EQ(recRankOf(1), 3);
    EXPECT_EQ(wiegandTemplate(0), "#WG{idcardNum}#");
    EXPECT_EQ(wiegandTemplate(1), "#WG{id}#");
    EXPECT_EQ(wiegandTemplate(2), "#34WG{idcardNum}#");
    EXPECT_EQ(wiegandTemplate(3), "#34WG{id}#");
    EXPECT_EQ(wiegandTemplate(-1), "");
}

TEST(ControlValues, WholeNumbersAreReadAsTyped) {
    EXPECT_EQ(wholeNumber(QStringLiteral("80")), 80);
    EXPECT_EQ(wholeNumber(QStringLiteral("-5")), -5);
    for (const char* bad : {"", "8 0", " 80", "80 ", "abc", "1.5", "99999999999"}) {
        EXPECT_THROW(wholeNumber(QString::fromLatin1(bad)), std::runtime_error) << bad;
    }
}

TEST(ControlValues, PeriodIsEmptyWhenEitherEditIsEmpty) {
    const QString empty = QString::fromLatin1(kEmptyMaskedTime);
    EXPECT_EQ(periodText(QStringLiteral("00:00:00"), QStringLiteral("23:59:59")),
              "00:00:00,23:59:59");
    EXPECT_EQ(periodText(QStringLiteral("08:00:00"), empty), "");
    EXPECT_EQ(periodText(empty, QStringLiteral("08:00:00")), "");
    // A partly filled edit is sent unchanged.
    EXPECT_EQ(periodText(QStringLiteral("08:0 :  "), QStringLiteral("09:00:00")),
              "08:0 :  ,09:00:00");
}

TEST(ControlValues, RecordRangeFollowsTheTwoCheckBoxes) {
    const QDateTime start(QDate(2017, 9, 19), QTime(14, 20, 56));
    const QDateTime end(QDate(2017, 9, 19), QTime(14, 21, 35));
    const struct {
        bool useDates, beforeV29;
        const char *start, *end;
    } cases[] = {
        {false, false, "0", "0"},
        {false, true, "0", "0"},
        {true, false, "2017-09-19 14:20:56", "2017-09-19 14:21:35"},
        {true, true, "2017-09-19-00-00-00", "2017-09-19-00-00-00"},
    };
    for (const auto& c : cases) {
        const auto range = recordRange(c.useDates, c.beforeV29, start, end);
        EXPECT_EQ(range.start, c.start);
        EXPECT_EQ(range.end, c.end);
    }
    EXPECT_EQ(validityText(QDate(2028, 3, 15), QTime(23, 59, 59)), "2028-03-15 23:59:59");
    EXPECT_EQ(validityText(QDate(2028, 3, 5), QTime(7, 0, 0)), "2028-03-05 07:00:00");
}

}  // namespace
}  // namespace facedesk
