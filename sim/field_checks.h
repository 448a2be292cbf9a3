#pragma once
// Strict readings of the values a terminal receives. Each returns nothing (or
// false) for text the terminal refuses, so a bad field gets an error reply.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace facedesk::sim {

// Person and face identifiers: 1 to 64 of A-Z a-z 0-9 _ -. They name the
// photo files the FTP service serves, so nothing else is let in.
bool isValidId(std::string_view id);
// Text of at most `maxBytes` that is valid UTF-8 without control characters
// (line breaks allowed when `allowBreaks`).
bool isCleanText(std::string_view text, std::size_t maxBytes, bool allowBreaks = false);
// Dotted-quad IPv4 address.
bool isValidIpv4(std::string_view text);
// A dotted-quad mask of contiguous leading ones.
bool isValidSubnetMask(std::string_view text);
// "http://host[:port]/path", printable ASCII, at most 1024 bytes.
bool isHttpUrl(std::string_view text);
// A decimal whole number from `min` to `max`, digits only (a leading '-'
// allowed when `min` is negative).
std::optional<std::int64_t> parseWhole(std::string_view text, std::int64_t min, std::int64_t max);
// "hh:mm:ss" as seconds of the day.
std::optional<int> parseTimeOfDay(std::string_view text);
// "yyyy-mm-dd hh:mm:ss", or the older "yyyy-mm-dd-hh-mm-ss", as the
// terminal's millisecond stamp (from 1970-01-01 08:00:00 local time).
std::optional<std::int64_t> parseDateTimeStamp(std::string_view text);
// Largest bracket depth of a JSON text, strings skipped.
int jsonDepth(std::string_view text);

}  // namespace facedesk::sim
