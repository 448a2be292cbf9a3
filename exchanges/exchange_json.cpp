/*
 * Turns exchanges into compact one-line JSON objects and reads such lines back. Writing measures
 * first and checks nothing later: lineBound gives the worst-case length, the caller provides that
 * much room, and RawJson moves a bare pointer through it. Reading goes through the JSON parser,
 * then through strict readers for time, kind, direction and body encoding; a line that fails there
 * yields no entry. Member names are spelled out on both sides, so writer and reader must change
 * together. The only state kept between calls is a per-thread cache of the last formatted second.
 */
#include "exchanges/exchange_json.h"

#include <openssl/evp.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <span>

#include "client/reply_reader.h"
#include "common/base64.h"

namespace facedesk {

using namespace std::chrono;

namespace {

// Indexed by the numeric value of ExchangeKind in both directions, so the order must follow the
// enum. The words are stored in the lines: renaming one makes lines already written unreadable.
constexpr std::string_view kKindNames[] = {"lan", "cloud", "ftp", "callback", "push"};

std::optional<std::string> base64Decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out(text.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0) return std::nullopt;
    // EVP_DecodeBlock counts the padding as decoded zero bytes.
    std::size_t size = static_cast<std::size_t>(n);
    // "TQ==" decodes to n = 3; its two padding characters take off two, which leaves the single
    // byte "M".
    if (!text.empty() && text.back() == '=') --size;
    if (text.size() > 1 && text[text.size() - 2] == '=') --size;
    out.resize(size);
    return out;
}

// True when one of the eight bytes may need more than copying: a control
// character, '"', '\\' or a byte of 0x80 and above. May say true for a
// plain byte that follows one of those (a borrow), never false for one.
bool wordNeedsLook(std::uint64_t w) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHighs = 0x8080808080808080ull;
    const auto below = [](std::uint64_t v, std::uint64_t n) {
        // Subtracting n sets a byte's top bit when the byte was below n: 0x1F - 0x20 gives 0xFF,
        // while 0x41 - 0x20 gives 0x21. Masking with ~v drops bytes whose top bit was set from the
        // start.
        return (v - kOnes * n) & ~v & kHighs;
    };
    // The XOR turns the character looked for into a zero byte, and "below 1" then finds that zero.
    return ((w & kHighs) | below(w, 0x20) | below(w ^ (kOnes * '"'), 1) |
            below(w ^ (kOnes * '\\'), 1)) != 0;
}

// The time as formatExchangeTime gives it, written to `out` (room for
// kTimeRoom); returns the end.
constexpr std::size_t kTimeRoom = 64;
char* writeExchangeTime(char* out, system_clock::time_point time);

// Writes JSON into room made beforehand (lineBound): the writer thread
// serialises every callback, and appending to a string piece by piece cost
// more than all its other work together.
class RawJson {
public:
    // `p` must point to at least lineBound bytes for the entry about to be written; no method here
    // checks for room.
    explicit RawJson(char* p) : p_(p) {}
    char* end() const { return p_; }

    void put(std::string_view text) {
        // An empty view may hold no pointer, which memcpy must not get.
        if (!text.empty()) std::memcpy(p_, text.data(), text.size());
        p_ += text.size();
    }
    void put(char c) { *p_++ = c; }
    void time(system_clock::time_point t) { p_ = writeExchangeTime(p_, t); }

    template <typename Number>
    void number(Number value) {
        // to_chars ignores the locale, so the decimal point stays a point. The shortest form of a
        // double needs at most 24 characters and a 64-bit integer 20, both within kNumberRoom. NaN
        // and infinity would come out as words that are not JSON, so callers must replace them
        // first.
        p_ = std::to_chars(p_, p_ + kNumberRoom, value).ptr;
    }

    // `text` as a JSON string; false, with nothing written, when the text is
    // not UTF-8. Plain ASCII is skipped eight bytes at a time.
    bool utf8String(std::string_view text) {
        static constexpr char kHex[] = "0123456789abcdef";
        // Kept so that a failed attempt can rewind; string() and body() then write their fallback
        // at the same place.
        char* const start = p_;
        put('"');
        // Start of the run not copied yet. Runs are copied whole when an escape interrupts them or
        // the text ends: for a"b the quote at i = 1 copies "a", sets clean to 2 and writes the
        // escape, and the final put copies "b".
        std::size_t clean = 0;
        bool checked = false;  // the rest of the text is known to be UTF-8
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (i + 8 <= text.size()) {
                std::uint64_t word;
                // memcpy because the text may start at any address, where reading a 64-bit value
                // directly would not be allowed.
                std::memcpy(&word, text.data() + i, sizeof word);
                if (!wordNeedsLook(word)) {
                    // Seven, since the loop's own ++i adds the eighth. A word that needs a look
                    // moves on by one byte only, and the test is repeated from the next byte.
                    i += 7;
                    continue;
                }
            }
            const auto c = static_cast<unsigned char>(text[i]);
            if (c >= 0x80) {
                // Everything before is ASCII: the text is UTF-8 when the rest is.
                if (!checked && !isValidUtf8(text.substr(i))) {
                    p_ = start;
                    return false;
                }
                // One successful check covers the whole remaining text, so isValidUtf8 runs at
                // most once per string. The bytes themselves need no escape and stay in the
                // current run.
                checked = true;
                continue;
            }
            if (c >= 0x20 && c != '"' && c != '\\') continue;
            put(text.substr(clean, i - clean));
            clean = i + 1;
            put('\\');
            switch (c) {
                case '"':
                case '\\':
                    put(static_cast<char>(c));
                    break;
                case '\n':
                    put('n');
                    break;
                case '\r':
                    put('r');
                    break;
                case '\t':
                    put('t');
                    break;
                default:
                    put("u00");
                    put(kHex[c >> 4]);
                    put(kHex[c & 0x0F]);
            }
        }
        put(text.substr(clean));
        put('"');
        return true;
    }

    // A JSON string of UTF-8 text. Texts come from peers too: a byte that is
    // not UTF-8 becomes U+FFFD rather than losing the entry.
    void string(std::string_view text) {
        if (utf8String(text)) return;
        // The library's writer does the repair (and the escaping).
        put(Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace));
    }

    // `key` is the member's name with its punctuation, `,"url":`.
    void member(std::string_view key, std::string_view value) {
        put(key);
        string(value);
    }
    template <typename Number>
    void numberMember(std::string_view key, Number value) {
        put(key);
        number(value);
    }

    // Pairs in an array rather than members of an object, as in [["Accept","a"],["Accept","b"]],
    // so order and repeated names survive. headersFrom reads this shape back.
    void headers(std::span<const HeaderView> list) {
        put('[');
        for (std::size_t i = 0; i < list.size(); ++i) {
            put(i == 0 ? "[" : ",[");
            string(list[i].name);
            put(',');
            string(list[i].value);
            put(']');
        }
        put(']');
    }

    // A body that is not valid UTF-8 goes as Base64, marked by its encoding
    // member.
    void body(std::string_view key, std::string_view encodingKey, std::string_view body) {
        // The key can go out before the encoding is known, because a failed utf8String rewinds
        // only to just behind it. The encoding member follows the value and is left out for plain
        // text, which takeBody reads as "no encoding".
        put(key);
        if (utf8String(body)) return;
        put('"');
        put(base64Encode(body));
        put('"');
        put(encodingKey);
        put(R"("base64")");
    }

    static constexpr std::size_t kNumberRoom = 32;

private:
    char* p_;
};

// Room enough for any entry's line: an escaped byte takes at most six
// (\u00XX, or Base64 and U+FFFD which take less), every text two quotes and
// a separator, plus the names, numbers and the time.
std::size_t lineBound(const ExchangeEntryView& e) {
    std::size_t texts = 0;
    // The eight texts listed below; each header adds two more.
    std::size_t count = 8;
    for (const std::string_view text : {e.peer, e.serial, e.operation, e.method, e.url,
                                        e.requestBody, e.responseBody, e.outcome}) {
        texts += text.size();
    }
    for (const auto list : {e.requestHeaders, e.responseHeaders}) {
        for (const auto& [name, value] : list) texts += name.size() + value.size();
        count += 2 * list.size();
    }
    // Four per text also covers a header's brackets: ,["a","b"] has eight characters besides its
    // two texts. An entry with one header A: b and nothing else gets 6 * 2 + 4 * 10 + 1024 = 1076.
    // A new text member in writeExchangeJsonLine must be counted here, or the writer runs past its
    // room.
    return 6 * texts + 4 * count + 1024;
}

// Lenient, unlike the rest of the reading: a pair of the wrong shape is dropped and the others are
// kept, and anything but an array gives no headers.
HeaderList headersFrom(const Json& list) {
    HeaderList headers;
    if (!list.is_array()) return headers;
    for (const Json& pair : list) {
        if (pair.is_array() && pair.size() == 2 && pair[0].is_string() && pair[1].is_string()) {
            headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
        }
    }
    return headers;
}

// False when the line names an encoding we cannot read.
bool takeBody(const Json& object, const char* name, const char* encodingName, const char* sizeName,
              std::string& body, std::size_t& size) {
    // value() falls back to the default only when the member is missing. One of the wrong type
    // throws, which exchangeFromJsonLine catches and turns into "no entry".
    std::string text = object.value(name, std::string{});
    const std::string encoding = object.value(encodingName, std::string{});
    if (encoding == "base64") {
        auto decoded = base64Decode(text);
        if (!decoded) return false;
        text = std::move(*decoded);
    } else if (!encoding.empty()) {
        return false;
    }
    const std::size_t recorded = object.value(sizeName, text.size());
    setRecordedBody(body, size, text);
    // The recorded size may exceed the text kept in the line: 100 bytes of body with a recorded
    // 5000 end up with a size of at least 5000. Without a recorded size the decoded length counts,
    // not the length of the Base64 text.
    size = std::max(size, recorded);
    return true;
}

// Takes exactly `count` decimal digits, with no sign or blanks, and checks the length itself, so
// callers may pass a position beyond the end. `value` is meaningful only when the result is true.
bool digits(std::string_view text, std::size_t pos, std::size_t count, int& value) {
    if (pos + count > text.size()) return false;
    value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace

// `kind` must be one of the values kKindNames covers; the index is not checked.
std::string_view kindName(ExchangeKind kind) {
    return kKindNames[static_cast<std::size_t>(kind)];
}

// The match is exact, including case. An unknown name gives nothing, and exchangeFromJsonLine then
// refuses the line.
std::optional<ExchangeKind> kindFromName(std::string_view name) {
    for (std::size_t i = 0; i < std::size(kKindNames); ++i) {
        if (kKindNames[i] == name) return static_cast<ExchangeKind>(i);
    }
    return std::nullopt;
}

std::string_view directionName(ExchangeDirection direction) {
    return direction == ExchangeDirection::Out ? "out" : "in";
}

std::optional<ExchangeDirection> directionFromName(std::string_view name) {
    if (name == "out") return ExchangeDirection::Out;
    if (name == "in") return ExchangeDirection::In;
    return std::nullopt;
}

namespace {

char* writeExchangeTime(char* out, system_clock::time_point time) {
    const auto ms = floor<milliseconds>(time.time_since_epoch()).count();
    // Rounds down for times before 1970 too, so the fraction stays within 0 to 999: -1 ms becomes
    // second -1 with fraction 999, where plain division would give second 0 and fraction -1.
    const std::time_t seconds = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    const int fraction = static_cast<int>(ms - static_cast<long long>(seconds) * 1000);
    // Entries come many to the second: the calendar part is worked out once
    // per second (and again when the zone changes).
    thread_local struct {
        std::time_t seconds = 0;
        std::string zone;
        long westOfUtc = 0;
        char date[64] = {};    // "YYYY-MM-DDTHH:MM:SS"
        char offset[16] = {};  // "+HH:MM"
    } cache;
    const char* zone = tzname[0] ? tzname[0] : "";
    // An empty date marks a cache that was never filled; without that test its initial second 0
    // could pass for a real entry. The cache belongs to one thread, so it needs no lock.
    if (cache.date[0] == '\0' || cache.seconds != seconds || cache.zone != zone ||
        cache.westOfUtc != ::timezone) {
        std::tm tm{};
        localtime_r(&seconds, &tm);
        // tm_gmtoff counts seconds east of UTC. The sign is taken off first so that division and
        // remainder work on a positive number: -12600 gives 210 minutes and "-03:30".
        long offset = tm.tm_gmtoff / 60;
        const char sign = offset < 0 ? '-' : '+';
        if (offset < 0) offset = -offset;
        std::snprintf(cache.date, sizeof cache.date, "%04d-%02d-%02dT%02d:%02d:%02d",
                      tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                      tm.tm_sec);
        std::snprintf(cache.offset, sizeof cache.offset, "%c%02ld:%02ld", sign, offset / 60 % 100,
                      offset % 60);
        cache.seconds = seconds;
        cache.zone = zone;
        cache.westOfUtc = ::timezone;
    }
    const std::size_t dateSize = std::strlen(cache.date);
    std::memcpy(out, cache.date, dateSize);
    // The fraction has three digits with leading zeros, so 7 ms is written as ".007".
    out += dateSize;
    *out++ = '.';
    *out++ = static_cast<char>('0' + fraction / 100);
    *out++ = static_cast<char>('0' + fraction / 10 % 10);
    *out++ = static_cast<char>('0' + fraction % 10);
    const std::size_t offsetSize = std::strlen(cache.offset);
    std::memcpy(out, cache.offset, offsetSize);
    // No terminating zero is written; callers must use the returned end. With a four-digit year
    // the text has 19 + 4 + 6 = 29 characters, well within kTimeRoom.
    return out + offsetSize;
}

}  // namespace

std::string formatExchangeTime(system_clock::time_point time) {
    char text[kTimeRoom];
    return std::string(text, writeExchangeTime(text, time));
}

std::optional<system_clock::time_point> parseExchangeTime(std::string_view text) {
    int y, mo, d, h, mi, s;
    // The order matters: the length test comes before the first direct index, text[4], and
    // guarantees the 19 characters of date and time that the later tests look at.
    if (!digits(text, 0, 4, y) || text.size() < 19 || text[4] != '-' || !digits(text, 5, 2, mo) ||
        text[7] != '-' || !digits(text, 8, 2, d) || (text[10] != 'T' && text[10] != ' ') ||
        !digits(text, 11, 2, h) || text[13] != ':' || !digits(text, 14, 2, mi) || text[16] != ':' ||
        !digits(text, 17, 2, s)) {
        return std::nullopt;
    }
    // Any numbers can be stored here; ok() below tells whether the day exists, so 2023-02-29 is
    // refused.
    const year_month_day date{year{y}, month{static_cast<unsigned>(mo)},
                              day{static_cast<unsigned>(d)}};
    // The clock counts nanoseconds in 64 bits: years far from ours do not fit.
    if (!date.ok() || y < 1900 || y > 2200 || h > 23 || mi > 59 || s > 60) return std::nullopt;
    std::size_t pos = 19;
    int ms = 0;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        int place = 100;
        const std::size_t first = pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            // The first digit counts hundreds: ".25" gives 200 + 50 = 250. After three digits
            // `place` is 0, so further ones are read but add nothing, and ".1239" gives 123.
            ms += (text[pos] - '0') * place;
            place /= 10;
            ++pos;
        }
        if (pos == first) return std::nullopt;
    }
    int offsetMinutes = 0;
    if (pos < text.size() && text[pos] == 'Z') {
        ++pos;
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        int oh, om;
        // digits() makes sure of the two hour digits, and the length test must then precede the
        // look at the colon.
        if (!digits(text, pos + 1, 2, oh) || pos + 3 >= text.size() || text[pos + 3] != ':' ||
            !digits(text, pos + 4, 2, om) || oh > 23 || om > 59) {
            return std::nullopt;
        }
        offsetMinutes = (oh * 60 + om) * (text[pos] == '-' ? -1 : 1);
        pos += 6;
    } else {
        // A time without an offset is refused, since it would not name one instant.
        return std::nullopt;
    }
    if (pos != text.size()) return std::nullopt;
    // The offset is subtracted to get UTC: 14:03:07+02:00 becomes 12:03:07. Second 60 is accepted
    // and simply runs over into the next minute.
    return sys_days{date} + hours{h} + minutes{mi} + seconds{s} + milliseconds{ms} -
           minutes{offsetMinutes};
}

// Strict check: decodes each sequence to its code point and tests the value, not just the bit
// patterns. An empty text is valid.
bool isValidUtf8(std::string_view text) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        unsigned min;
        unsigned cp;
        if ((c & 0xE0) == 0xC0) {
            // `min` is the smallest code point that needs this many bytes, and `cp` starts with
            // the payload bits of the lead byte.
            len = 2, min = 0x80, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3, min = 0x800, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4, min = 0x10000, cp = c & 0x07;
        } else {
            // A continuation byte without a lead, or a lead of 0xF8 and above.
            return false;
        }
        if (i + len > n) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: E2 82 AC goes from 0x02 to 0x82 to 0x20AC.
            cp = cp << 6 | (cc & 0x3F);
        }
        // Refuses overlong forms (C0 AF would give 0x2F, below 0x80), values beyond Unicode and
        // surrogates.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

std::string exchangeJsonLine(const ExchangeEntry& e) {
    std::string out;
    out.reserve(384 + e.url.size() + e.requestBody.size() + e.responseBody.size());
    appendExchangeJsonLine(out, e);
    return out;
}

void appendExchangeJsonLine(std::string& out, const ExchangeEntry& entry) {
    // Must stay alive until the line is written, as the view may refer to it.
    std::vector<HeaderView> headers;
    appendExchangeJsonLine(out, entryView(entry, headers));
}

void appendExchangeJsonLine(std::string& out, const ExchangeEntryView& e) {
    // An offset rather than a pointer, because the resize may move the text. The string first
    // grows to the worst case and is then cut back to the real end; what `out` held before stays
    // in front.
    const std::size_t start = out.size();
    out.resize(start + exchangeJsonLineBound(e));
    char* const end = writeExchangeJsonLine(out.data() + start, e);
    out.resize(static_cast<std::size_t>(end - out.data()));
}

// Leaves no place for a line end; a caller that adds one must ask for one byte more.
std::size_t exchangeJsonLineBound(const ExchangeEntryView& e) {
    return lineBound(e);
}

char* writeExchangeJsonLine(char* out, const ExchangeEntryView& e) {
    // Written directly rather than through a JSON document: the writer thread
    // serialises every callback, and building a document per entry costs
    // several times more. Reading goes through the parser.
    RawJson w(out);
    // The opening quotes of time, kind and direction stand at the end of one piece and the closing
    // ones at the start of the next. These three skip the escaping, since their texts hold nothing
    // that needs it.
    w.put(R"({"time":")");
    w.time(e.time);
    w.put(R"(","kind":")");
    w.put(kindName(e.kind));
    w.put(R"(","direction":")");
    w.put(directionName(e.direction));
    w.member(R"(","peer":)", e.peer);
    w.member(R"(,"serial":)", e.serial);
    w.member(R"(,"operation":)", e.operation);
    w.member(R"(,"method":)", e.method);
    w.member(R"(,"url":)", e.url);
    w.put(R"(,"requestHeaders":)");
    w.headers(e.requestHeaders);
    w.body(R"(,"requestBody":)", R"(,"requestBodyEncoding":)", e.requestBody);
    // The size written is never below the body's own length, counted in raw bytes even when the
    // body goes out as Base64.
    w.numberMember(R"(,"requestBodySize":)", std::max(e.requestBodySize, e.requestBody.size()));
    w.numberMember(R"(,"status":)", e.status);
    w.put(R"(,"responseHeaders":)");
    w.headers(e.responseHeaders);
    w.body(R"(,"responseBody":)", R"(,"responseBodyEncoding":)", e.responseBody);
    w.numberMember(R"(,"responseBodySize":)", std::max(e.responseBodySize, e.responseBody.size()));
    // JSON has no NaN or infinity; number() would write them as they are and spoil the line.
    w.numberMember(R"(,"durationMs":)", std::isfinite(e.durationMs) ? e.durationMs : 0.0);
    w.member(R"(,"outcome":)", e.outcome);
    w.put(e.failed ? R"(,"failed":true})" : R"(,"failed":false})");
    return w.end();
}

std::optional<ExchangeEntry> exchangeFromJsonLine(std::string_view line) {
    try {
        const Json o = parseReply(std::string(line));
        if (!o.is_object()) return std::nullopt;
        const auto time = parseExchangeTime(o.value("time", std::string{}));
        const auto kind = kindFromName(o.value("kind", std::string{}));
        const auto direction = directionFromName(o.value("direction", std::string{}));
        // These three are required. Other missing members get a default, yet a member of the wrong
        // type, such as a text for "status", costs the whole entry through the catch below.
        if (!time || !kind || !direction) return std::nullopt;
        ExchangeEntry e;
        e.time = *time;
        e.kind = *kind;
        e.direction = *direction;
        e.peer = o.value("peer", std::string{});
        e.serial = o.value("serial", std::string{});
        e.operation = o.value("operation", std::string{});
        e.method = o.value("method", std::string{});
        e.url = o.value("url", std::string{});
        e.requestHeaders = headersFrom(o.value("requestHeaders", Json::array()));
        e.responseHeaders = headersFrom(o.value("responseHeaders", Json::array()));
        if (!takeBody(o, "requestBody", "requestBodyEncoding", "requestBodySize", e.requestBody,
                      e.requestBodySize) ||
            !takeBody(o, "responseBody", "responseBodyEncoding", "responseBodySize", e.responseBody,
                      e.responseBodySize)) {
            return std::nullopt;
        }
        e.status = o.value("status", 0);
        e.durationMs = o.value("durationMs", 0.0);
        e.outcome = o.value("outcome", std::string{});
        e.failed = o.value("failed", false);
        return e;
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

std::vector<ExchangeEntry> parseJsonLines(std::string_view text, JsonLinesStats* stats) {
    std::vector<ExchangeEntry> entries;
    JsonLinesStats local;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // Without a line end `end` is npos, and substr then takes all that is left.
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Blank lines count neither as entries nor as skipped.
        if (line.empty()) continue;
        auto entry =
            line.size() <= kMaxExchangeLineBytes ? exchangeFromJsonLine(line) : std::nullopt;
        if (entry) {
            entries.push_back(std::move(*entry));
            ++local.entries;
        } else {
            ++local.skipped;
        }
    }
    // Replaces the caller's counts rather than adding to them.
    if (stats) *stats = local;
    return entries;
}

bool readJsonLinesFile(const std::string& path, const std::function<bool(ExchangeEntry&&)>& sink,
                       JsonLinesStats& stats, std::string& error) {
    stats = {};
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "Cannot open " + path;
        return false;
    }
    // The current line as far as it has been read; it carries over from one chunk to the next.
    // While `overLong` is set it stays empty and input is dropped up to the next line end.
    std::string line;
    bool overLong = false;
    char chunk[64 * 1024];
    // Ends the current line: parses or counts it, then resets both variables for the next one. The
    // result is false only when the sink asked to stop.
    const auto finishLine = [&]() {
        std::string_view text = line;
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        bool more = true;
        if (overLong) {
            ++stats.skipped;
        } else if (!text.empty()) {
            if (auto entry = exchangeFromJsonLine(text)) {
                ++stats.entries;
                more = sink(std::move(*entry));
            } else {
                ++stats.skipped;
            }
        }
        line.clear();
        overLong = false;
        return more;
    };
    while (in) {
        in.read(chunk, sizeof chunk);
        // The last read usually comes up short and sets the stream's fail state, but its bytes
        // still count, so gcount() is used before `in` is tested again.
        std::string_view data(chunk, static_cast<std::size_t>(in.gcount()));
        while (!data.empty()) {
            const std::size_t end = data.find('\n');
            const std::string_view piece = data.substr(0, end);
            if (!overLong) {
                // Tested before appending, so `line` never grows past the limit, however long the
                // input line is.
                if (line.size() + piece.size() > kMaxExchangeLineBytes) {
                    overLong = true;
                    line.clear();
                } else {
                    line.append(piece);
                }
            }
            // The rest of the line is in the next chunk, or the file ends here.
            if (end == std::string_view::npos) break;
            data.remove_prefix(end + 1);
            // Stopping at the sink's wish is a success, not a read error.
            if (!finishLine()) return true;
        }
    }
    // Only bad() means a failed read; reaching the end of the file sets the fail state as well.
    if (in.bad()) {
        error = "Cannot read " + path;
        return false;
    }
    // A last line without its line end: complete if it parses, torn if not.
    if (!line.empty() || overLong) finishLine();
    return true;
}

}  // namespace facedesk
