/*
 * Replaces the values of secret names in URLs, form and JSON bodies and headers. The entry
 * functions run maskTexts(), which sends the URL through maskUrl() and both bodies through
 * maskBody(); these end in maskFormText() or maskJsonText(), and a form value that holds JSON goes
 * from the first to the second. JSON is scanned, not parsed, so a body cut short can still be
 * masked. The functions that take an `out` return false and leave it alone when nothing needed
 * masking, so callers then use the original.
 */
#include "exchanges/masking.h"

#include "callbacks/request_params.h"
#include "client/form_fields.h"

namespace facedesk {

namespace {

constexpr std::string_view kSecretNames[] = {"pass",      "oldpass", "newpass", "pwd",
                                             "appsecret", "token",   "sign"};

// `lowerB` must already be in lower case, since only `a` is folded.
bool equalsIgnoringCase(std::string_view a, std::string_view lowerB) {
    if (a.size() != lowerB.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lowerB[i]) return false;
    }
    return true;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The end of the string token that starts at `pos` (just after its closing
// quote), or text.size() for a string cut short.
std::size_t stringEnd(std::string_view text, std::size_t pos) {
    for (std::size_t i = pos + 1; i < text.size(); ++i) {
        // An escape takes the next character with it, so a quote after a backslash does not end
        // the string.
        if (text[i] == '\\') {
            ++i;
        } else if (text[i] == '"') {
            return i + 1;
        }
    }
    return text.size();
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The text of a JSON string token, as far as a member name needs it: escapes
// of ASCII characters are resolved, anything else becomes '?'.
std::string decodeName(std::string_view token) {
    std::string name;
    const std::size_t end =
        token.size() >= 2 && token.back() == '"' ? token.size() - 1 : token.size();
    for (std::size_t i = 1; i < end; ++i) {
        if (token[i] != '\\') {
            name += token[i];
            continue;
        }
        if (++i >= end) break;
        const char c = token[i];
        if (c == 'u') {
            int code = 0;
            bool ok = i + 4 < end;
            for (std::size_t k = 1; ok && k <= 4; ++k) {
                const int v = hexValue(token[i + k]);
                ok = v >= 0;
                code = code * 16 + v;
            }
            name += ok && code < 0x80 ? static_cast<char>(code) : '?';
            i += 4;
        } else {
            name += c == '"' || c == '\\' || c == '/' ? c : '?';
        }
    }
    return name;
}

// The end of the value that starts at `pos`: a string, a balanced object or
// array (strings inside skipped), or a bare literal or number.
std::size_t valueEnd(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return pos;
    const char first = text[pos];
    if (first == '"') return stringEnd(text, pos);
    if (first == '{' || first == '[') {
        // Braces and brackets share one count. The opening one at `pos` raises it to 1 before any
        // closing one is met, so it cannot wrap below zero.
        std::size_t depth = 0;
        for (std::size_t i = pos; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '"') {
                i = stringEnd(text, i) - 1;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if ((c == '}' || c == ']') && --depth == 0) {
                return i + 1;
            }
        }
        // Never closed, as in a shortened body: the value runs to the end, so nothing of it is
        // left showing.
        return text.size();
    }
    std::size_t i = pos;
    while (i < text.size() && text[i] != ',' && text[i] != '}' && text[i] != ']' &&
           !isSpace(text[i])) {
        ++i;
    }
    return i;
}

bool looksLikeJson(std::string_view text) {
    for (const char c : text) {
        if (isSpace(c)) continue;
        return c == '{' || c == '[';
    }
    return false;
}

// A form or query value that holds JSON, encoded or not.
bool valueMayHoldJson(std::string_view raw) {
    // A cheap test on the first character, so that only likely values are decoded and scanned: %7b
    // is '{' and %5b is '['.
    if (raw.empty()) return false;
    if (raw.front() == '{' || raw.front() == '[') return true;
    return raw.size() >= 3 && raw[0] == '%' &&
           (equalsIgnoringCase(raw.substr(0, 3), "%7b") ||
            equalsIgnoringCase(raw.substr(0, 3), "%5b"));
}

// The reply to such an exchange has its top-level "data" masked too. The query is cut off before
// the path is compared, so "/v1/auth?x=1" counts.
bool isAuthExchange(ExchangeKind kind, std::string_view url, std::string_view operation) {
    if (kind != ExchangeKind::Cloud) return false;
    std::string_view path = url;
    path = path.substr(0, path.find_first_of("?#"));
    return path.ends_with("/auth") || operation == "auth";
}

}  // namespace

bool isSecretName(std::string_view name) {
    for (const std::string_view secret : kSecretNames) {
        if (equalsIgnoringCase(name, secret)) return true;
    }
    return false;
}

// Walks from string to string and treats one followed by ':' as a name. In {"token":"abc","n":1}
// the name ends at 8, the value spans 9 to 14, and `copied` moves to 14; the tail from there is
// added last. `depth` counts open objects and arrays, for the sake of `alsoData`.
bool maskJsonText(std::string_view text, std::string& out, bool alsoData) {
    std::string result;
    std::size_t copied = 0;  // text[0, copied) is in `result` already
    std::size_t depth = 0;
    bool changed = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '{' || c == '[') {
            ++depth;
            continue;
        }
        if (c == '}' || c == ']') {
            if (depth > 0) --depth;
            continue;
        }
        if (c != '"') continue;
        const std::size_t end = stringEnd(text, i);
        std::size_t colon = end;
        while (colon < text.size() && isSpace(text[colon])) ++colon;
        // A string cut short reaches the end of the text, so it lands here too and is not taken
        // for a name.
        if (colon >= text.size() || text[colon] != ':') {
            i = end - 1;  // a value, not a name
            continue;
        }
        const std::string_view token = text.substr(i, end - i);
        // Most names hold no escape: compare them where they stand.
        std::string decoded;
        std::string_view name = token.substr(
            1, token.size() >= 2 && token.back() == '"' ? token.size() - 2 : token.size() - 1);
        if (name.find('\\') != std::string_view::npos) {
            decoded = decodeName(token);
            name = decoded;
        }
        // "data" counts only directly in the outermost object: in {"a":{"data":1}} the depth is 2
        // and the value stays.
        const bool secret = isSecretName(name) || (alsoData && depth == 1 && name == "data");
        std::size_t value = colon + 1;
        while (value < text.size() && isSpace(text[value])) ++value;
        if (!secret || value >= text.size()) {
            // Goes on inside the value, so secrets nested in an object or array are found.
            i = colon;
            continue;
        }
        const std::size_t stop = valueEnd(text, value);
        // An empty password is no secret, and seeing it helps.
        if (text.substr(value, stop - value) == "\"\"") {
            i = stop - 1;
            continue;
        }
        // Takes over everything up to the value, name and colon included. The mask is written as a
        // JSON string, so masking a number or an object keeps the JSON valid.
        result.append(text.substr(copied, value - copied));
        result += '"';
        result += kMaskedValue;
        result += '"';
        copied = stop;
        changed = true;
        // A masked object is skipped whole, with both its brackets, so `depth` stays right.
        i = stop - 1;
    }
    if (!changed) return false;
    result.append(text.substr(copied));
    out = std::move(result);
    return true;
}

bool maskFormText(std::string_view text, std::string& out) {
    // Built only once a value needs masking: most texts hold no secret, and
    // the disk log masks every entry it writes.
    std::string result;
    std::size_t copied = 0;  // text[0, copied) is in `result` already
    bool changed = false;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t amp = text.find('&', pos);
        if (amp == std::string_view::npos) amp = text.size();
        const std::string_view piece = text.substr(pos, amp - pos);
        const std::size_t eq = piece.find('=');
        if (eq != std::string_view::npos) {
            const std::string_view rawName = piece.substr(0, eq);
            const std::string_view rawValue = piece.substr(eq + 1);
            // A name is decoded only when it holds an escape, so p%61ss is still found as pass.
            const bool secret = rawName.find_first_of("%+") == std::string_view::npos
                                    ? isSecretName(rawName)
                                    : isSecretName(percentDecode(rawName, true));
            std::string masked;
            // A secret's value is replaced whole, an empty one left as it is. Another value is
            // rewritten only when it holds JSON with a secret in it, and only then is `masked`
            // filled.
            const bool replace = (!rawValue.empty() && secret) ||
                                 (!secret && valueMayHoldJson(rawValue) &&
                                  maskJsonText(percentDecode(rawValue, true), masked));
            if (replace) {
                result.append(text.substr(copied, pos - copied));
                result.append(rawName);
                result += '=';
                if (secret) {
                    result.append(kMaskedValue);
                } else {
                    // The value was decoded for the scan, so it is encoded again; a raw '&' in the
                    // JSON would split the field.
                    result.append(formEncode(masked));
                }
                copied = amp;
                changed = true;
            }
        }
        pos = amp + 1;
    }
    if (!changed) return false;
    result.append(text.substr(copied));
    out = std::move(result);
    return true;
}

bool maskUrl(std::string_view url, std::string& out) {
    const std::size_t question = url.find('?');
    if (question == std::string_view::npos) return false;
    // A fragment is kept as it is: "/cb?pass=x#top" has its '?' at 3 and '#' at 10, so the query
    // is the 6 characters from 4.
    const std::size_t hash = url.find('#', question);
    const std::size_t queryEnd = hash == std::string_view::npos ? url.size() : hash;
    std::string query;
    if (!maskFormText(url.substr(question + 1, queryEnd - question - 1), query)) return false;
    out = std::string(url.substr(0, question + 1)) + query + std::string(url.substr(queryEnd));
    return true;
}

bool maskBody(std::string_view body, std::string& out, bool alsoData) {
    if (looksLikeJson(body)) return maskJsonText(body, out, alsoData);
    if (body.find('=') != std::string_view::npos) return maskFormText(body, out);
    return false;
}

namespace {

template <typename Name, typename Value>
bool needsMask(const Name& name, const Value& value) {
    return isSecretName(name) && value != kMaskedValue;
}

// What masking changes in an entry or a view of one: the masked texts, and
// whether a header needs it. False when nothing does.
template <typename Entry>
bool maskTexts(const Entry& entry, MaskedTexts& texts) {
    texts.urlChanged = maskUrl(entry.url, texts.url);
    texts.requestChanged = maskBody(entry.requestBody, texts.requestBody);
    texts.responseChanged = maskBody(entry.responseBody, texts.responseBody,
                                     isAuthExchange(entry.kind, entry.url, entry.operation));
    texts.headersChanged = false;
    for (const auto& list : {std::span(entry.requestHeaders), std::span(entry.responseHeaders)}) {
        for (const auto& [name, value] : list) {
            if (needsMask(name, value)) texts.headersChanged = true;
        }
    }
    return texts.urlChanged || texts.requestChanged || texts.responseChanged ||
           texts.headersChanged;
}

}  // namespace

bool maskEntryInto(const ExchangeEntry& entry, ExchangeEntry& out) {
    MaskedTexts texts;
    if (!maskTexts(entry, texts)) return false;
    // A full copy also clears what an earlier entry left in a reused `out`.
    out = entry;
    if (texts.urlChanged) out.url = std::move(texts.url);
    // The recorded sizes stay: they tell what went on the wire.
    if (texts.requestChanged) out.requestBody = std::move(texts.requestBody);
    if (texts.responseChanged) out.responseBody = std::move(texts.responseBody);
    for (auto* list : {&out.requestHeaders, &out.responseHeaders}) {
        for (auto& header : *list) {
            if (isSecretName(header.first)) header.second = kMaskedValue;
        }
    }
    return true;
}

// Avoids copying the entry: `out` refers to data of `entry` and `texts`, so both must outlive it,
// and `texts` must not be reused while `out` is read.
bool maskViewInto(const ExchangeEntryView& entry, MaskedTexts& texts, ExchangeEntryView& out) {
    if (!maskTexts(entry, texts)) return false;
    out = entry;
    if (texts.urlChanged) out.url = texts.url;
    if (texts.requestChanged) out.requestBody = texts.requestBody;
    if (texts.responseChanged) out.responseBody = texts.responseBody;
    if (texts.headersChanged) {
        // Both header lists go into one vector. The spans are taken only after the last insert,
        // since growing would move the elements. With 2 request and 3 response headers, the
        // request gets elements 0 to 1 and the reply 2 to 4.
        texts.headers.assign(entry.requestHeaders.begin(), entry.requestHeaders.end());
        texts.headers.insert(texts.headers.end(), entry.responseHeaders.begin(),
                             entry.responseHeaders.end());
        for (HeaderView& header : texts.headers) {
            if (isSecretName(header.name)) header.value = kMaskedValue;
        }
        const std::span<const HeaderView> all(texts.headers);
        out.requestHeaders = all.first(entry.requestHeaders.size());
        out.responseHeaders = all.subspan(entry.requestHeaders.size());
    }
    return true;
}

ExchangeEntry maskedEntry(const ExchangeEntry& entry) {
    ExchangeEntry out;
    return maskEntryInto(entry, out) ? out : entry;
}

}  // namespace facedesk
