#pragma once
// The window's side of the control-value rules (client/lan_values.h): Qt
// values turned into the core's plain ones.
#include <cstdint>
#include <string>

#include <QDateTime>
#include <QString>

#include "client/lan_values.h"
#include "common/time_stamps.h"

namespace facedesk {

// A whole number typed into an edit, or a std::runtime_error naming the text
// (the handler guard shows it; nothing is sent).
std::int32_t wholeNumber(const QString& text);

// The wall-clock date-time a picker holds, as the core counts it.
LocalDateTime toLocal(const QDateTime& when);

std::string toStd(const QString& text);

}  // namespace facedesk
