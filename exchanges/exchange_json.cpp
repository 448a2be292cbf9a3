#include "exchanges/exchange_json.h"

#include <openssl/evp.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>

#include "client/reply_reader.h"
#include "common/base64.h"

namespace facedesk {

using namespace std::chrono;

namespace {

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
    if (!text.empty() && text.back() == '=') --size;
    if (text.size() > 1 && text[text.size() - 2] == '=') --size;
    out.resize(size);
    return out;
}

// Appends `text` as a JSON string; false, with `out` as it was, when the
// text is not UTF-8. One pass for the common ASCII text.
bool appendUtf8String(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    const std::size_t start = out.size();
    out += '"';
    std::size_t clean = 0;
    bool checked = false;  // the rest of the text is known to be UTF-8
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            // Everything before is ASCII: the text is UTF-8 when the rest is.
            if (!checked && !isValidUtf8(text.substr(i))) {
                out.resize(start);
                return false;
            }
            checked = true;
            continue;
        }
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text.substr(clean, i - clean));
        clean = i + 1;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0x0F];
        }
    }
    out.append(text.substr(clean));
    out += '"';
    return true;
}

// A JSON string of UTF-8 text. Texts come from peers too: a byte that is
// not UTF-8 becomes U+FFFD rather than losing the entry.
void appendString(std::string& out, std::string_view text) {
    if (appendUtf8String(out, text)) return;
    // The library's writer does the repair (and the escaping).
    out += Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

void member(std::string& out, std::string_view name, std::string_view value) {
    out += ",\"";
    out += name;
    out += "\":";
    appendString(out, value);
}

template <typename Number>
void numberMember(std::string& out, std::string_view name, Number value) {
    out += ",\"";
    out += name;
    out += "\":";
    out += std::to_string(value);
}

void headersMember(std::string& out, std::string_view name, const HeaderList& headers) {
    out += ",\"";
    out += name;
    out += "\":[";
    for (std::size_t i = 0; i < headers.size(); ++i) {
        out += i == 0 ? "[" : ",[";
        appendString(out, headers[i].first);
        out += ',';
        appendString(out, headers[i].second);
        out += ']';
    }
    out += ']';
}

// A body that is not valid UTF-8 goes as Base64, marked by its encoding member.
void bodyMember(std::string& out, std::string_view name, std::string_view encodingName,
                const std::string& body) {
    const std::size_t start = out.size();
    out += ",\"";
    out += name;
    out += "\":";
    if (appendUtf8String(out, body)) return;
    out.resize(start);
    member(out, name, base64Encode(body));
    member(out, encodingName, "base64");
}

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
    size = std::max(size, recorded);
    return true;
}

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

std::string_view kindName(ExchangeKind kind) {
    return kKindNames[static_cast<std::size_t>(kind)];
}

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

std::string formatExchangeTime(system_clock::time_point time) {
    const auto ms = floor<milliseconds>(time.time_since_epoch()).count();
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
    if (cache.date[0] == '\0' || cache.seconds != seconds || cache.zone != zone ||
        cache.westOfUtc != ::timezone) {
        std::tm tm{};
        localtime_r(&seconds, &tm);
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
    char frac[8];
    std::snprintf(frac, sizeof frac, ".%03d", fraction);
    std::string out = cache.date;
    out += frac;
    out += cache.offset;
    return out;
}

std::optional<system_clock::time_point> parseExchangeTime(std::string_view text) {
    int y, mo, d, h, mi, s;
    if (!digits(text, 0, 4, y) || text.size() < 19 || text[4] != '-' || !digits(text, 5, 2, mo) ||
        text[7] != '-' || !digits(text, 8, 2, d) || (text[10] != 'T' && text[10] != ' ') ||
        !digits(text, 11, 2, h) || text[13] != ':' || !digits(text, 14, 2, mi) || text[16] != ':' ||
        !digits(text, 17, 2, s)) {
        return std::nullopt;
    }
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
        if (!digits(text, pos + 1, 2, oh) || pos + 3 >= text.size() || text[pos + 3] != ':' ||
            !digits(text, pos + 4, 2, om) || oh > 23 || om > 59) {
            return std::nullopt;
        }
        offsetMinutes = (oh * 60 + om) * (text[pos] == '-' ? -1 : 1);
        pos += 6;
    } else {
        return std::nullopt;
    }
    if (pos != text.size()) return std::nullopt;
    return sys_days{date} + hours{h} + minutes{mi} + seconds{s} + milliseconds{ms} -
           minutes{offsetMinutes};
}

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
            len = 2, min = 0x80, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3, min = 0x800, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4, min = 0x10000, cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > n) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = cp << 6 | (cc & 0x3F);
        }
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

void appendExchangeJsonLine(std::string& out, const ExchangeEntry& e) {
    // Written directly rather than through a JSON document: the writer thread
    // serialises every callback, and building a document per entry costs
    // several times more. Reading goes through the parser.
    out += R"({"time":")";
    out += formatExchangeTime(e.time);
    out += R"(","kind":")";
    out += kindName(e.kind);
    out += R"(","direction":")";
    out += directionName(e.direction);
    out += '"';
    member(out, "peer", e.peer);
    member(out, "serial", e.serial);
    member(out, "operation", e.operation);
    member(out, "method", e.method);
    member(out, "url", e.url);
    headersMember(out, "requestHeaders", e.requestHeaders);
    bodyMember(out, "requestBody", "requestBodyEncoding", e.requestBody);
    numberMember(out, "requestBodySize", std::max(e.requestBodySize, e.requestBody.size()));
    numberMember(out, "status", e.status);
    headersMember(out, "responseHeaders", e.responseHeaders);
    bodyMember(out, "responseBody", "responseBodyEncoding", e.responseBody);
    numberMember(out, "responseBodySize", std::max(e.responseBodySize, e.responseBody.size()));
    out += R"(,"durationMs":)";
    char buf[64];
    const double duration = std::isfinite(e.durationMs) ? e.durationMs : 0.0;
    out.append(buf,
               static_cast<std::size_t>(std::to_chars(buf, buf + sizeof buf, duration).ptr - buf));
    member(out, "outcome", e.outcome);
    out += e.failed ? R"(,"failed":true})" : R"(,"failed":false})";
}

std::optional<ExchangeEntry> exchangeFromJsonLine(std::string_view line) {
    try {
        const Json o = parseReply(std::string(line));
        if (!o.is_object()) return std::nullopt;
        const auto time = parseExchangeTime(o.value("time", std::string{}));
        const auto kind = kindFromName(o.value("kind", std::string{}));
        const auto direction = directionFromName(o.value("direction", std::string{}));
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
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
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
    std::string line;
    bool overLong = false;
    char chunk[64 * 1024];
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
        std::string_view data(chunk, static_cast<std::size_t>(in.gcount()));
        while (!data.empty()) {
            const std::size_t end = data.find('\n');
            const std::string_view piece = data.substr(0, end);
            if (!overLong) {
                if (line.size() + piece.size() > kMaxExchangeLineBytes) {
                    overLong = true;
                    line.clear();
                } else {
                    line.append(piece);
                }
            }
            if (end == std::string_view::npos) break;
            data.remove_prefix(end + 1);
            if (!finishLine()) return true;
        }
    }
    if (in.bad()) {
        error = "Cannot read " + path;
        return false;
    }
    // A last line without its line end: complete if it parses, torn if not.
    if (!line.empty() || overLong) finishLine();
    return true;
}

}  // namespace facedesk
