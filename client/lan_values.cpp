/*
 * Turns the page's selections, time edits and pickers into argument text and numbers, with
 * formatFullDateTime as the one source of date text that the other forms are cut from.
 */
#include "client/lan_values.h"

namespace facedesk {

namespace {

// "yyyy-mm-dd" of a local date-time.
std::string dateText(LocalDateTime when) {
    // The full form starts with the date; cutting it keeps one formatter.
    return formatFullDateTime(when).substr(0, 10);
}

}  // namespace

std::int32_t modeNumber(std::string_view itemText, int itemIndex) {
    // Matched by text, wherever the item stands in its list.
    if (itemText == "100：自定义") return 100;
    return itemIndex + 1;
}

std::int32_t recRankOf(int itemIndex) {
    return itemIndex == 0 ? 1 : 3;
}

std::string wiegandTemplate(int itemIndex) {
    switch (itemIndex) {
        case 0:
            return "#WG{idcardNum}#";
        case 1:
            return "#WG{id}#";
        case 2:
            return "#34WG{idcardNum}#";
        case 3:
            return "#34WG{id}#";
        default:
            // Covers -1 as well as unknown items.
            return "";
    }
}

std::string periodText(std::string_view start, std::string_view end) {
    if (start == kEmptyMaskedTime || end == kEmptyMaskedTime) return "";
    std::string text(start);
    text += ',';
    text += end;
    return text;
}

std::string validityText(LocalDateTime date, LocalDateTime time) {
    // Position 10 is the space, so " 23:59:59" brings its own separator.
    return dateText(date) + formatFullDateTime(time).substr(10);
}

std::string recordLimit(bool beforeV29, LocalDateTime when) {
    // Drops the time of day: 2017-09-19 14:21:35 becomes "2017-09-19-00-00-00".
    if (beforeV29) return dateText(when) + "-00-00-00";
    return formatFullDateTime(when);
}

RecordRange recordRange(bool useDates, bool beforeV29, LocalDateTime start, LocalDateTime end) {
    if (!useDates) return {"0", "0"};
    return {recordLimit(beforeV29, start), recordLimit(beforeV29, end)};
}

}  // namespace facedesk
