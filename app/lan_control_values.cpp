#include "app/lan_control_values.h"

#include <stdexcept>

namespace facedesk {

std::string toStd(const QString& text) {
    return text.toStdString();
}

std::int32_t wholeNumber(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    // toInt tolerates surrounding blanks; the edits are read as typed.
    if (!ok || text.trimmed() != text) {
        throw std::runtime_error("\"" + text.toStdString() + "\" 不是有效的整数");
    }
    return value;
}

std::int32_t modeNumber(const QString& itemText, int itemIndex) {
    if (itemText == QStringLiteral("100：自定义")) return 100;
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
            return "";
    }
}

std::string periodText(const QString& start, const QString& end) {
    const QString empty = QString::fromLatin1(kEmptyMaskedTime);
    if (start == empty || end == empty) return "";
    return toStd(start + QLatin1Char(',') + end);
}

std::string validityText(const QDate& date, const QTime& time) {
    return toStd(date.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') +
                 time.toString(QStringLiteral("HH:mm:ss")));
}

std::string recordLimit(bool beforeV29, const QDateTime& when) {
    if (beforeV29) return toStd(when.date().toString(QStringLiteral("yyyy-MM-dd")) + "-00-00-00");
    return toStd(when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

RecordRange recordRange(bool useDates, bool beforeV29, const QDateTime& start,
                        const QDateTime& end) {
    if (!useDates) return {"0", "0"};
    return {recordLimit(beforeV29, start), recordLimit(beforeV29, end)};
}

}  // namespace facedesk
