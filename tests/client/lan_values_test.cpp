// Control values turned into operation arguments.
#include "client/lan_values.h"

#include <gtest/gtest.h>

namespace facedesk {
namespace {

// The second argument is a zero-based list index, so index 1 gives mode 2. The custom label
// overrides that sum.
TEST(LanValues, ModeNumberIsHundredOnlyForTheCustomItem) {
    EXPECT_EQ(modeNumber("2：播报名字", 1), 2);
    // The custom item is third in the voice list: it still sends 100, not 3.
    EXPECT_EQ(modeNumber("100：自定义", 2), 100);
    // Index plus one would give 2 here, so 100 has to come from the label, whatever its position.
    EXPECT_EQ(modeNumber("100：自定义", 1), 100);
}

// Index 1 maps to rank 3, so adding one to the index would be wrong. An index of -1 yields an
// empty template instead of reading outside the table.
TEST(LanValues, RecRankSkipsTwoAndWiegandFollowsTheTable) {
    EXPECT_EQ(recRankOf(0), 1);
    EXPECT_EQ(recRankOf(1), 3);
    EXPECT_EQ(wiegandTemplate(0), "#WG{idcardNum}#");
    EXPECT_EQ(wiegandTemplate(1), "#WG{id}#");
    EXPECT_EQ(wiegandTemplate(2), "#34WG{idcardNum}#");
    EXPECT_EQ(wiegandTemplate(3), "#34WG{id}#");
    EXPECT_EQ(wiegandTemplate(-1), "");
}

TEST(LanValues, PeriodIsEmptyWhenEitherEditIsEmpty) {
    EXPECT_EQ(periodText("00:00:00", "23:59:59"), "00:00:00,23:59:59");
    EXPECT_EQ(periodText("08:00:00", kEmptyMaskedTime), "");
    EXPECT_EQ(periodText(kEmptyMaskedTime, "08:00:00"), "");
    // A partly filled edit is sent unchanged.
    EXPECT_EQ(periodText("08:0 :  ", "09:00:00"), "08:0 :  ,09:00:00");
}

// The beforeV29 flag matters only when dates are in use; without them both limits are "0". Its
// form sets the time to zeros, so two moments of one day collapse into the same text.
TEST(LanValues, RecordRangeFollowsTheTwoCheckBoxes) {
    const LocalDateTime start = makeLocalDateTime(2017, 9, 19, 14, 20, 56);
    const LocalDateTime end = makeLocalDateTime(2017, 9, 19, 14, 21, 35);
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
    // Midnight still shows its time: the terminal gets the full form.
    EXPECT_EQ(recordLimit(false, makeLocalDateTime(2017, 9, 19)), "2017-09-19 00:00:00");
}

TEST(LanValues, ValidityTakesTheDateOfOneAndTheTimeOfTheOther) {
    // The first argument's 09:09:09 and the second's year 2000 date are both dropped.
    EXPECT_EQ(validityText(makeLocalDateTime(2028, 3, 15, 9, 9, 9),
                           makeLocalDateTime(2000, 1, 1, 23, 59, 59)),
              "2028-03-15 23:59:59");
    // Month, day and hour are padded to two digits, and the omitted minutes and seconds read as
    // zero.
    EXPECT_EQ(validityText(makeLocalDateTime(2028, 3, 5), makeLocalDateTime(2000, 1, 1, 7)),
              "2028-03-05 07:00:00");
}

}  // namespace
}  // namespace facedesk
