/*
 * Turns Qt text and date-times into plain C++ values; text that does not parse ends in an
 * exception, never in a default number.
 */
#include "app/lan_control_values.h"

#include <stdexcept>

#include "app/main_window.h"
#include "common/decimal.h"

namespace facedesk {

std::string toStd(const QString& text) {
    return text.toStdString();
}

std::int32_t wholeNumber(const QString& text) {
    const auto value = parseDecimal<std::int32_t>(toStd(text));
    if (!value) {
        throw std::runtime_error(
            TfrmFaceOpenDemo::tr("\"%1\" 不是有效的整数").arg(text).toStdString());
    }
    return *value;
}

// The time zone of `when` is not passed on: 08:30:15.250 goes over as 8, 30, 15 and 250.
LocalDateTime toLocal(const QDateTime& when) {
    const QDate d = when.date();
    const QTime t = when.time();
    return makeLocalDateTime(d.year(), static_cast<unsigned>(d.month()),
                             static_cast<unsigned>(d.day()), t.hour(), t.minute(), t.second(),
                             t.msec());
}

}  // namespace facedesk
