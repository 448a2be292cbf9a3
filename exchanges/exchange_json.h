#pragma once
// The JSON form of one exchange: one object per line in the day files and in
// JSON Lines exports, and the names and time stamps shared with the HAR export.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exchanges/exchange_entry.h"

namespace facedesk {

// "lan", "cloud", "ftp", "callback", "push" / "out", "in".
std::string_view kindName(ExchangeKind kind);
std::optional<ExchangeKind> kindFromName(std::string_view name);
std::string_view directionName(ExchangeDirection direction);
std::optional<ExchangeDirection> directionFromName(std::string_view name);

// ISO 8601 in local time with milliseconds and the UTC offset,
// "2024-05-01T14:03:07.250+02:00".
std::string formatExchangeTime(std::chrono::system_clock::time_point time);
// Reads that form back; also takes "Z" for the offset and a missing fraction.
std::optional<std::chrono::system_clock::time_point> parseExchangeTime(std::string_view text);

bool isValidUtf8(std::string_view text);

// One compact JSON object without a line end. A body that is not valid UTF-8
// goes as Base64, marked by "requestBodyEncoding"/"responseBodyEncoding".
std::string exchangeJsonLine(const ExchangeEntry& entry);
// The same line appended to `out` (the log's writer builds its batch so).
void appendExchangeJsonLine(std::string& out, const ExchangeEntry& entry);
void appendExchangeJsonLine(std::string& out, const ExchangeEntryView& entry);
// The same written to memory of the caller's: room enough for any line of
// `entry`, and the line written there (returns its end).
std::size_t exchangeJsonLineBound(const ExchangeEntryView& entry);
char* writeExchangeJsonLine(char* out, const ExchangeEntryView& entry);
// The entry of one such line; nothing when the line is not one.
std::optional<ExchangeEntry> exchangeFromJsonLine(std::string_view line);

// Lines longer than this are no entry of ours (two full bodies escaped at
// worst six bytes per byte stay well below it) and are skipped unread.
inline constexpr std::size_t kMaxExchangeLineBytes = 2 * 1024 * 1024;

struct JsonLinesStats {
    std::size_t entries = 0;
    std::size_t skipped = 0;  // torn, corrupt or over-long lines
};

// Every entry of a JSON Lines text; unreadable lines (a torn last line after a
// power loss, say) are skipped and counted, never fatal.
std::vector<ExchangeEntry> parseJsonLines(std::string_view text, JsonLinesStats* stats = nullptr);

// Streams the entries of a JSON Lines file to `sink` (which returns false to
// stop) without holding more than one line in memory. False with `error` only
// when the file cannot be read at all.
bool readJsonLinesFile(const std::string& path, const std::function<bool(ExchangeEntry&&)>& sink,
                       JsonLinesStats& stats, std::string& error);

}  // namespace facedesk
