/*
 * Builds a request's URL and body from views of its parts. The base is copied unchanged, the path
 * pieces are percent-encoded one by one, and the method then decides whether the fields go into
 * the query or the form. Splitting a route and joining its pieces again gives the same text, as
 * neither step encodes.
 */
#include "client/request_encoder.h"

#include "client/form_fields.h"

namespace facedesk {

void appendPercentEncoded(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char ch : text) {
        // Where char is signed, a byte from 0x80 up would be negative and index outside kHex. As
        // unsigned, 0xE4 gives %E4.
        const auto c = static_cast<unsigned char>(ch);
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                                (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                                c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
}

// The pieces point into the caller's text, which must outlive them. "a/b/" gives "a", "b" and an
// empty piece; an empty route gives one empty piece.
std::vector<std::string_view> routePieces(std::string_view route) {
    std::vector<std::string_view> pieces;
    for (;;) {
        const auto slash = route.find('/');
        pieces.push_back(route.substr(0, slash));
        if (slash == std::string_view::npos) break;
        route.remove_prefix(slash + 1);
    }
    return pieces;
}

std::string joinedPath(const std::vector<std::string_view>& pieces) {
    std::string out;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) out += '/';
        out += pieces[i];
    }
    return out;
}

EncodedRequest encodeRequest(const RequestSpec& spec) {
    EncodedRequest request;
    request.method = spec.method;
    std::string& url = request.url;
    url.reserve(spec.base.size() + 64);
    url += spec.base;
    for (std::size_t i = 0; i < spec.path.size(); ++i) {
        // No slash goes before the first piece, so base has to end with its own.
        if (i > 0) url += '/';
        appendPercentEncoded(url, spec.path[i]);
    }
    if (spec.method == HttpMethod::Get || spec.method == HttpMethod::Delete) {
        // Without fields the URL gets no "?". Repeated names are all written here, unlike in the
        // form.
        char separator = '?';
        for (const auto& field : spec.fields) {
            url += separator;
            appendPercentEncoded(url, field.name);
            url += '=';
            appendPercentEncoded(url, field.value);
            separator = '&';
        }
    } else {
        // The field list's rules: an empty value is not sent, a repeated name
        // keeps its first place.
        FormFields form;
        for (const auto& field : spec.fields) {
            form.set(std::string(field.name), std::string(field.value));
        }
        request.body = form.encoded();
    }
    return request;
}

}  // namespace facedesk
