/*
 * Builds canned HTTP replies and reads values out of recorded requests. The reply factories start
 * from a default CannedReply and change just what their case needs. On the request side,
 * splitPairs turns query or form text into decoded name and value pairs, and the RecordedRequest
 * methods search such lists in order. Header names are compared without regard to case, field and
 * query names exactly.
 */
#include "sim/recorded_exchange.h"

#include <algorithm>
#include <cctype>

namespace facedesk::sim {

CannedReply CannedReply::json(std::string body) {
    CannedReply r;
    r.body = std::move(body);
    return r;
}

CannedReply CannedReply::html(int status, std::string body) {
    CannedReply r;
    r.status = status;
    r.contentType = "text/html; charset=ISO-8859-1";
    r.body = std::move(body);
    return r;
}

CannedReply CannedReply::html500() {
    return html(500,
                "<html><head><title>500 Internal Server Error</title></head>"
                "<body><h1>Internal Server Error</h1></body></html>");
}

// Differs from connectionReset: this is still a reply, with the default status and no content.
CannedReply CannedReply::emptyBody() {
    return json("");
}

CannedReply CannedReply::stall(int ms, std::string jsonBody) {
    CannedReply r = json(std::move(jsonBody));
    r.stallMs = ms;
    return r;
}

CannedReply CannedReply::connectionReset() {
    CannedReply r;
    r.reset = true;
    return r;
}

namespace {

// Returns -1 for anything but a hex digit, which decode uses to recognise broken escapes.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Works in one pass, so decoded output is not decoded again: "%2541" becomes "%41". A broken or
// cut-off escape such as "100%" or "%4" is kept literally rather than refused.
std::string decode(std::string_view text, bool plusIsBlank) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+' && plusIsBlank) {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
                   hexValue(text[i + 2]) >= 0) {
            // "%41" gives 4 * 16 + 1 = 65, the letter A. The two digits are then skipped here and
            // the percent sign by the loop.
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// The first of several equal names wins. An absent name and an empty value both give an empty
// string; hasField and hasHeader tell them apart.
std::string lookup(const NameValues& items, std::string_view name) {
    for (const auto& [n, v] : items) {
        if (n == name) return v;
    }
    return {};
}

// Keeps order and duplicates, so repeated names show up in the result.
std::vector<std::string> names(const NameValues& items) {
    std::vector<std::string> out;
    out.reserve(items.size());
    for (const auto& item : items) out.push_back(item.first);
    return out;
}

}  // namespace

bool equalsNoCase(std::string_view a, std::string_view b) {
    // The sizes must be compared first, because std::equal reads as many characters from b as a
    // has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string formDecode(std::string_view text) {
    return decode(text, true);
}

std::string percentDecode(std::string_view text) {
    return decode(text, false);
}

// Splits before decoding, so an escaped "%26" or "%3D" stays part of its value. "a=1&b&c=x=y"
// gives (a, 1), (b, empty) and (c, x=y), as only the first equals sign separates. Empty text gives
// no pairs, but a trailing "&" adds one with an empty name and value.
NameValues splitPairs(std::string_view text, bool plusIsBlank) {
    NameValues out;
    if (text.empty()) return out;
    std::size_t start = 0;
    for (;;) {
        const auto amp = text.find('&', start);
        const std::string_view pair = text.substr(start, amp - start);
        const auto eq = pair.find('=');
        if (eq == std::string_view::npos) {
            out.emplace_back(decode(pair, plusIsBlank), "");
        } else {
            out.emplace_back(decode(pair.substr(0, eq), plusIsBlank),
                             decode(pair.substr(eq + 1), plusIsBlank));
        }
        if (amp == std::string_view::npos) break;
        start = amp + 1;
    }
    return out;
}

// Gives the first matching header when a name is repeated, and an empty string when there is none.
std::string RecordedRequest::header(std::string_view name) const {
    for (const auto& [n, v] : headers) {
        if (equalsNoCase(n, name)) return v;
    }
    return {};
}

bool RecordedRequest::hasHeader(std::string_view name) const {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& h) { return equalsNoCase(h.first, name); });
}

std::string RecordedRequest::field(std::string_view name) const {
    return lookup(fields, name);
}

bool RecordedRequest::hasField(std::string_view name) const {
    return std::any_of(fields.begin(), fields.end(),
                       [&](const auto& f) { return f.first == name; });
}

std::vector<std::string> RecordedRequest::fieldNames() const {
    return names(fields);
}

// An empty result may also mean the name is absent; queryNames shows whether it was sent.
std::string RecordedRequest::queryValue(std::string_view name) const {
    return lookup(queryPairs, name);
}

std::vector<std::string> RecordedRequest::queryNames() const {
    return names(queryPairs);
}

}  // namespace facedesk::sim
