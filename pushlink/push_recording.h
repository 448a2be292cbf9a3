#pragma once
// The push link's lines in the exchange log: the subscription each connection
// sends, and every line the reader takes in.
#include <memory>
#include <string>
#include <string_view>

#include "exchanges/exchange_entry.h"

namespace facedesk {

struct PushRecording {
    std::shared_ptr<ExchangeRecorder> recorder;  // none: nothing is recorded
    std::string peer;                            // "host:port" of the push service

    // One line, as it went on the wire without its CR LF. `outcome` says what
    // became of it; `failed` marks a line that did not go or did not arrive whole.
    void line(ExchangeDirection direction, std::string_view bytes, std::string outcome,
              bool failed = false, double durationMs = 0) const;
};

}  // namespace facedesk
