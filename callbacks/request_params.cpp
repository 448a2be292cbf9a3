/*
 * Splits a request target into path and query and decodes form fields into a list of name and
 * value pairs. requestParams appends the body's fields before the query's, and paramValue takes
 * the first match, so that order decides which one wins. The views returned by the target
 * functions point into the caller's text and must not outlive it.
 */
#include "callbacks/request_params.h"

namespace facedesk {

namespace {

// Returns -1 for a character that is no hex digit, which percentDecode takes as "not an escape".
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    }
    return true;
}

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

std::string percentDecode(std::string_view text, bool plusIsBlank) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Both digits must lie inside the text: "%4" at the end is copied as written, while "%41"
        // becomes "A".
        if (c == '%' && i + 2 < text.size()) {
            const int hi = hexDigit(text[i + 1]);
            const int lo = hexDigit(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(plusIsBlank && c == '+' ? ' ' : c);
    }
    return out;
}

std::string originForm(std::string_view target) {
    const auto hasScheme = [target](std::string_view scheme) {
        return target.size() >= scheme.size() &&
               equalsIgnoringCase(target.substr(0, scheme.size()), scheme);
    };
    std::size_t authority = 0;
    if (hasScheme("http://")) {
        authority = 7;
    } else if (hasScheme("https://")) {
        authority = 8;
    } else {
        return std::string{target};
    }
    const auto end = target.find_first_of("/?", authority);
    if (end == std::string_view::npos) return "/";
    std::string origin{target.substr(end)};
    if (origin.front() == '?') origin.insert(0, 1, '/');
    return origin;
}

std::string_view targetPath(std::string_view target) {
    return target.substr(0, target.find('?'));
}

std::string_view targetQuery(std::string_view target) {
    const auto mark = target.find('?');
    return mark == std::string_view::npos ? std::string_view{} : target.substr(mark + 1);
}

bool isFormUrlEncoded(std::string_view contentType) {
    return equalsIgnoringCase(trimBlanks(contentType.substr(0, contentType.find(';'))),
                              "application/x-www-form-urlencoded");
}

void appendFormFields(std::string_view encoded, RequestParams& out) {
    while (!encoded.empty()) {
        const auto amp = encoded.find('&');
        // The '&' split comes before decoding, so an escaped "%26" stays inside its value. The '='
        // split comes after: "a%3Db=1" decodes to "a=b=1" and yields name "a" with value "b=1".
        const std::string piece = percentDecode(encoded.substr(0, amp), true);
        encoded = amp == std::string_view::npos ? std::string_view{} : encoded.substr(amp + 1);
        const auto eq = piece.find('=');
        if (eq == std::string::npos) continue;
        out.push_back({piece.substr(0, eq), piece.substr(eq + 1)});
    }
}

RequestParams requestParams(std::string_view target, std::string_view contentType,
                            std::string_view body) {
    RequestParams params;
    // With "ip=1" in the body and "ip=2" in the query, paramValue returns "1".
    if (isFormUrlEncoded(contentType)) appendFormFields(body, params);
    appendFormFields(targetQuery(target), params);
    return params;
}

std::string paramValue(const RequestParams& params, std::string_view name) {
    for (const auto& p : params) {
        if (equalsIgnoringCase(p.name, name)) return p.value;
    }
    return {};
}

}  // namespace facedesk
