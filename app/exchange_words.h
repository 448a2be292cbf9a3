#pragma once
// The exchange log's own words (kinds, directions, outcomes, why a request
// cannot be made again) in the window's language. The log records them in
// English, as the files and exports keep them; the dock shows them translated.
#include <QString>
#include <string_view>

#include "exchanges/exchange_entry.h"
#include "exchanges/exchange_text.h"
#include "exchanges/replay_check.h"

namespace facedesk {

QString kindText(ExchangeKind kind);
QString directionText(ExchangeDirection direction);
// A recorded outcome; one the console does not know is shown as recorded.
QString outcomeText(std::string_view outcome);
QString replayProblemText(ReplayProblem problem);
// The labels of the raw request and reply views.
ExchangeTextWords exchangeTextWords();

}  // namespace facedesk
