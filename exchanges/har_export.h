#pragma once
// Exports of recorded exchanges: HAR 1.2, which browsers, API clients and HTTP
// inspectors import, and JSON Lines in the form of the day files. Callbacks
// are entries in which the console was the server; every entry says which way
// it went in "_direction". Secrets are masked unless `showSecrets`.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "exchanges/exchange_entry.h"

namespace facedesk {

// Receives the document piece by piece; returns false to stop (a write error).
using TextSink = std::function<bool(std::string_view)>;

// False when the sink refused a piece.
bool writeHar(const std::vector<const ExchangeEntry*>& entries, bool showSecrets,
              const TextSink& sink);
bool writeJsonLines(const std::vector<const ExchangeEntry*>& entries, bool showSecrets,
                    const TextSink& sink);

// The whole HAR document as one text.
std::string harDocument(const std::vector<const ExchangeEntry*>& entries, bool showSecrets);

}  // namespace facedesk
