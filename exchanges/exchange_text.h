#pragma once
// How the view shows one exchange: the raw request and reply with their
// headers, JSON bodies pretty-printed.
#include <string>
#include <string_view>

#include "exchanges/exchange_entry.h"

namespace facedesk {

// JSON pretty-printed; a form body as sent, followed by its fields one per
// line (JSON values pretty-printed); bytes that are not UTF-8 as a note with
// their size; anything else as it is.
std::string prettyBody(std::string_view body);

// "METHOD url", the headers, a blank line, the body.
std::string requestText(const ExchangeEntry& entry);
// The status and outcome, the headers, a blank line, the body.
std::string replyText(const ExchangeEntry& entry);

}  // namespace facedesk
