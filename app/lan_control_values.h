#pragma once
// How the LAN page turns control values into operation arguments. Plain
// functions over the values the controls hold, so each rule is testable
// without a window.
#include <cstdint>
#include <string>

#include <QDateTime>
#include <QString>

namespace facedesk {

// What an empty masked time edit reads as.
inline constexpr const char* kEmptyMaskedTime = "  :  :  ";

// A whole number typed into an edit, or a std::runtime_error naming the text
// (the handler guard shows it; nothing is sent).
std::int32_t wholeNumber(const QString& text);

// 100 for the "100：自定义" item, otherwise the item index + 1.
std::int32_t modeNumber(const QString& itemText, int itemIndex);
// 1 for the first item ("不带活体"), 3 otherwise.
std::int32_t recRankOf(int itemIndex);
// The Wiegand template of a cbbwg item; empty when none is selected.
std::string wiegandTemplate(int itemIndex);
// "start,end", or empty when either edit is empty.
std::string periodText(const QString& start, const QString& end);
// "yyyy-mm-dd hh:mm:ss" from the date of one picker and the time of another.
std::string validityText(const QDate& date, const QTime& time);

struct RecordRange {
    std::string start;
    std::string end;
};
// The time limits of a record query: "0" twice without chkRecDate, the
// pickers' full date-times, or the pre-2.9 date form "yyyy-mm-dd-00-00-00".
RecordRange recordRange(bool useDates, bool beforeV29, const QDateTime& start,
                        const QDateTime& end);
// One limit in the form chosen by CheckBox1 (the delete-by-span button).
std::string recordLimit(bool beforeV29, const QDateTime& when);

std::string toStd(const QString& text);

}  // namespace facedesk
