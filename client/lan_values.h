#pragma once
// The rules by which the LAN page turns control values into operation
// arguments, over plain values so each rule is testable without a window.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/time_stamps.h"

namespace facedesk {

// What an empty masked time edit reads as.
inline constexpr std::string_view kEmptyMaskedTime = "  :  :  ";

// 100 for the "100：自定义" item, otherwise the item index + 1.
std::int32_t modeNumber(std::string_view itemText, int itemIndex);
// 1 for the first item ("不带活体"), 3 otherwise.
std::int32_t recRankOf(int itemIndex);
// The Wiegand template of a cbbwg item; empty when none is selected.
std::string wiegandTemplate(int itemIndex);
// "start,end", or empty when either edit is empty.
std::string periodText(std::string_view start, std::string_view end);
// "yyyy-mm-dd hh:mm:ss" from the date of `date` and the time of day of `time`.
std::string validityText(LocalDateTime date, LocalDateTime time);

struct RecordRange {
    std::string start;
    std::string end;
};
// The time limits of a record query: "0" twice without chkRecDate, the
// pickers' full date-times, or the pre-2.9 date form "yyyy-mm-dd-00-00-00".
RecordRange recordRange(bool useDates, bool beforeV29, LocalDateTime start, LocalDateTime end);
// One limit in the form chosen by CheckBox1 (the delete-by-span button).
std::string recordLimit(bool beforeV29, LocalDateTime when);

}  // namespace facedesk
