#pragma once
// How the view shows one exchange: the raw request and reply with their
// headers, JSON bodies pretty-printed.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "exchanges/exchange_entry.h"

namespace facedesk {

// The view's own words; a window gives them in its language, empty
// functions keep the English ones.
struct ExchangeTextWords {
    std::string status = "Status";
    std::string outcome = "Outcome";
    std::function<std::string(std::string_view outcome)> outcomeText;
    std::function<std::string(std::size_t kept, std::size_t full)> shortened;
    std::function<std::string(std::size_t size)> binary;
};

// JSON pretty-printed; a form body as sent, followed by its fields one per
// line (JSON values pretty-printed); bytes that are not UTF-8 as a note with
// their size; anything else as it is.
std::string prettyBody(std::string_view body, const ExchangeTextWords& words = {});

// "METHOD url", the headers, a blank line, the body, of the entry as
// recorded; its secrets masked unless `showSecrets`.
std::string requestText(const ExchangeEntry& recorded, bool showSecrets,
                        const ExchangeTextWords& words = {});
// The status and outcome, the headers, a blank line, the body; the same way.
std::string replyText(const ExchangeEntry& recorded, bool showSecrets,
                      const ExchangeTextWords& words = {});

}  // namespace facedesk
