#include "exchanges/exchange_json.h"

#include <openssl/evp.h>

#include <cstdio>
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

Json headersJson(const HeaderList& headers) {
    Json list = Json::array();
    for (const auto& [name, value] : headers) list.push_back(Json::array({name, value}));
    return list;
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

void putBody(Json& object, const char* name, const char* encodingName, const std::string& body) {
    if (isValidUtf8(body)) {
        object[name] = body;
    } else {
        object[name] = base64Encode(body);
        object[encodingName] = "base64";
    }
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
    std::tm tm{};
    localtime_r(&seconds, &tm);
    long offset = tm.tm_gmtoff / 60;
    const char sign = offset < 0 ? '-' : '+';
    if (offset < 0) offset = -offset;
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02ld:%02ld",
                  tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  fraction, sign, offset / 60, offset % 60);
    return buf;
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
    if (!date.ok() || h > 23 || mi > 59 || s > 60) return std::nullopt;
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
    Json o = Json::object();
    o["time"] = formatExchangeTime(e.time);
    o["kind"] = kindName(e.kind);
    o["direction"] = directionName(e.direction);
    o["peer"] = e.peer;
    o["serial"] = e.serial;
    o["operation"] = e.operation;
    o["method"] = e.method;
    o["url"] = e.url;
    o["requestHeaders"] = headersJson(e.requestHeaders);
    putBody(o, "requestBody", "requestBodyEncoding", e.requestBody);
    o["requestBodySize"] = std::max(e.requestBodySize, e.requestBody.size());
    o["status"] = e.status;
    o["responseHeaders"] = headersJson(e.responseHeaders);
    putBody(o, "responseBody", "responseBodyEncoding", e.responseBody);
    o["responseBodySize"] = std::max(e.responseBodySize, e.responseBody.size());
    o["durationMs"] = e.durationMs;
    o["outcome"] = e.outcome;
    o["failed"] = e.failed;
    // Texts other than the bodies come from peers too: a stray byte becomes
    // U+FFFD rather than losing the entry.
    return o.dump(-1, ' ', false, Json::error_handler_t::replace);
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
