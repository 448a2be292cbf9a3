#pragma once
// Where the exchanges of one facedesk-cli run go: the last exchange with each
// peer (which decides a failure's exit status and gives a terminal's reply
// for its JSON line), and, with --har, every exchange for the HAR file, the
// oldest left out beyond the limits.
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "exchanges/exchange_entry.h"

namespace facedesk::cli {

class RunRecorder final : public ExchangeRecorder {
public:
    // Exchanges kept for the HAR file, by count and by their bodies' bytes.
    static constexpr std::size_t kHarEntryLimit = 10000;
    static constexpr std::size_t kHarByteLimit = 256u << 20;

    // `keepLast`: the last exchange per peer, for runs whose peers are the
    // terminals named (not the callback server's, whose peers are unbounded).
    RunRecorder(bool keepLast, bool keepForHar) : keepLast_(keepLast), keepForHar_(keepForHar) {}

    void record(ExchangeEntry entry) override;

    // The last exchange with `peer` ("address:port"), handed over once.
    std::optional<ExchangeEntry> takeLast(const std::string& peer);

    // Every exchange kept, oldest first, and how many were left out.
    std::deque<ExchangeEntry> takeKept(std::size_t& leftOut);

private:
    const bool keepLast_;
    const bool keepForHar_;
    std::mutex mutex_;
    std::map<std::string, ExchangeEntry> last_;
    std::deque<ExchangeEntry> kept_;
    std::size_t keptBytes_ = 0;
    std::size_t leftOut_ = 0;
};

// Writes the exchanges as HAR 1.2, secrets masked, whole or not at all.
// False with the reason in `error`.
bool writeHarFile(const std::string& file, const std::deque<ExchangeEntry>& entries,
                  std::string& error);

// The end of a run with --har: writes what `recorder` kept, says what was
// left out, and returns the run's exit status, or 2 when a run that
// succeeded could not write its file.
int finishHar(const std::string& file, RunRecorder& recorder, int status);

}  // namespace facedesk::cli
