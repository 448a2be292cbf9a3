/*
 * Checks the text values a simulated terminal is given and converts some of them: identifiers,
 * free text, IPv4 addresses and masks, URLs, whole numbers, times and JSON nesting. The functions
 * keep no state and report bad input through false or an empty optional, without saying why. The
 * strict parsers build on digitsAt(), which accepts nothing but ASCII digits of a fixed width, so
 * signs and spaces cannot slip through.
 */
#include "sim/field_checks.h"

#include <algorithm>
#include <chrono>

#include "common/decimal.h"
#include "common/time_stamps.h"

namespace facedesk::sim {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Fixed-width digits at `pos`.
std::optional<int> digitsAt(std::string_view text, std::size_t pos, std::size_t count) {
    // Too short a text counts as no number; without this check the loop would read past the end.
    if (pos + count > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (!isDigit(text[i])) return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

std::optional<std::uint32_t> parseIpv4(std::string_view text) {
    std::uint32_t value = 0;
    int parts = 0;
    std::size_t pos = 0;
    while (parts < 4) {
        std::size_t end = pos;
        while (end < text.size() && isDigit(text[end])) ++end;
        const std::size_t len = end - pos;
        // A leading zero is refused because some parsers read such an octet as octal; a single "0"
        // is fine. The limit of three digits also keeps the value small.
        if (len == 0 || len > 3 || (len > 1 && text[pos] == '0')) return std::nullopt;
        // Always holds a value here, as the scan above has found `len` digits.
        const int octet = *digitsAt(text, pos, len);
        if (octet > 255) return std::nullopt;
        value = (value << 8) | static_cast<std::uint32_t>(octet);
        ++parts;
        if (parts < 4) {
            if (end >= text.size() || text[end] != '.') return std::nullopt;
            pos = end + 1;
        } else if (end != text.size()) {
            // Text after the fourth octet, even a space, makes the address invalid.
            return std::nullopt;
        }
    }
    return value;
}

}  // namespace

bool isValidId(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    for (const char c : id) {
        const bool ok =
            isDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

// Accepts UTF-8 without ASCII control characters. The limit counts bytes, not characters, and
// empty text passes.
bool isCleanText(std::string_view text, std::size_t maxBytes, bool allowBreaks) {
    if (text.size() > maxBytes) return false;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            const bool isBreak = c == '\r' || c == '\n';
            // allowBreaks admits only CR and LF; a tab is refused either way.
            if ((c < 0x20 && !(allowBreaks && isBreak)) || c == 0x7F) return false;
            ++i;
            continue;
        }
        int extra = 0;
        std::uint32_t cp = 0;
        // The lead byte tells how many continuation bytes follow and supplies the top bits of the
        // code point. A stray continuation byte matches none of the patterns and is refused.
        if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // The last continuation byte must lie inside the text: a three-byte sequence cut after two
        // bytes at the start has 0 + 2 >= 2 and is refused.
        if (i + static_cast<std::size_t>(extra) >= text.size()) return false;
        for (int k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past Unicode are not UTF-8.
        static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        // kMin is indexed by the number of continuation bytes. The pair C0 80 decodes to 0, below
        // the 0x80 that two bytes require, and is refused as overlong.
        if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

bool isValidIpv4(std::string_view text) {
    return parseIpv4(text).has_value();
}

bool isValidSubnetMask(std::string_view text) {
    const auto mask = parseIpv4(text);
    if (!mask) return false;
    // Contiguous ones from the top: inverting gives 0...01...1, and adding one
    // to that leaves a single bit (or zero).
    const std::uint32_t inverted = ~*mask;
    return (inverted & (inverted + 1)) == 0;
}

bool isHttpUrl(std::string_view text) {
    constexpr std::string_view kScheme = "http://";
    if (text.size() > 1024 || !text.starts_with(kScheme)) return false;
    for (const char c : text) {
        // Refuses spaces, control characters and anything outside ASCII, so international
        // characters have to arrive already encoded.
        if (c <= 0x20 || c >= 0x7F) return false;
    }
    const std::string_view rest = text.substr(kScheme.size());
    const auto slash = rest.find('/');
    const std::string_view hostPort = rest.substr(0, slash);
    if (hostPort.empty() || hostPort.find('@') != std::string_view::npos) return false;
    // A bracketed IPv6 literal keeps its colons; a port after it, or after a
    // plain host, must be a number from 1 to 65535.
    std::string_view port;
    if (hostPort.front() == '[') {
        const auto close = hostPort.find(']');
        // A position below 2 means empty brackets. What stands between them is not checked
        // further.
        if (close == std::string_view::npos || close < 2) return false;
        const std::string_view after = hostPort.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return false;
            port = after.substr(1);
            if (port.empty()) return false;
        }
    } else {
        // The first colon splits host and port, so a second one lands in the port text and fails
        // the number check.
        const auto colon = hostPort.find(':');
        if (colon == 0) return false;
        if (colon != std::string_view::npos) {
            port = hostPort.substr(colon + 1);
            // Has to be refused here, because an empty port at the end means that none was given.
            if (port.empty()) return false;
        }
    }
    return port.empty() || parseWhole(port, 1, 65535).has_value();
}

std::optional<std::int64_t> parseWhole(std::string_view text, std::int64_t min, std::int64_t max) {
    // Stricter than the console: a terminal takes no '+', nor '-' where no
    // negative number is allowed.
    if (text.empty() || text.front() == '+') return std::nullopt;
    // Catches "-0" too, which would otherwise pass the range check as 0.
    if (text.front() == '-' && min >= 0) return std::nullopt;
    const auto value = parseDecimal<std::int64_t>(text);
    if (!value || *value < min || *value > max) return std::nullopt;
    return value;
}

// Takes hh:mm:ss with two digits each and returns the seconds since midnight: "23:59:59" gives
// 86399.
std::optional<int> parseTimeOfDay(std::string_view text) {
    if (text.size() != 8 || text[2] != ':' || text[5] != ':') return std::nullopt;
    const auto h = digitsAt(text, 0, 2), m = digitsAt(text, 3, 2), s = digitsAt(text, 6, 2);
    if (!h || !m || !s || *h > 23 || *m > 59 || *s > 59) return std::nullopt;
    return *h * 3600 + *m * 60 + *s;
}

std::optional<std::int64_t> parseDateTimeStamp(std::string_view text) {
    // yyyy-mm-dd hh:mm:ss or yyyy-mm-dd-hh-mm-ss
    if (text.size() != 19 || text[4] != '-' || text[7] != '-') return std::nullopt;
    const bool spaced = text[10] == ' ' && text[13] == ':' && text[16] == ':';
    const bool dashed = text[10] == '-' && text[13] == '-' && text[16] == '-';
    // The two forms cannot be mixed: a space before the hour requires colons, a dash requires
    // dashes.
    if (!spaced && !dashed) return std::nullopt;
    const auto y = digitsAt(text, 0, 4), mo = digitsAt(text, 5, 2), d = digitsAt(text, 8, 2);
    const auto h = digitsAt(text, 11, 2), mi = digitsAt(text, 14, 2), s = digitsAt(text, 17, 2);
    if (!y || !mo || !d || !h || !mi || !s) return std::nullopt;
    if (*y < 1970 || *h > 23 || *mi > 59 || *s > 59) return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year{*y},
                                           std::chrono::month{static_cast<unsigned>(*mo)},
                                           std::chrono::day{static_cast<unsigned>(*d)}};
    // Catches what the digit checks let through, such as month 13, day 0 or 30 February, before
    // the date is converted.
    if (!date.ok()) return std::nullopt;
    const LocalDateTime dt =
        makeLocalDateTime(*y, static_cast<unsigned>(*mo), static_cast<unsigned>(*d), *h, *mi, *s);
    // The first eight hours of 1970 lie before the terminals' base.
    if (dt < makeLocalDateTime(1970, 1, 1, 8)) return std::nullopt;
    return DateTimeToMs(dt);
}

// Finds the deepest nesting in one pass without recursion, so very deep input cannot exhaust the
// stack. It only counts brackets and does not check that they match; [{"a":"]"}] gives 2, as the
// bracket in the string is skipped.
int jsonDepth(std::string_view text) {
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                // Skips the escaped character, so that \" does not end the string.
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

}  // namespace facedesk::sim
