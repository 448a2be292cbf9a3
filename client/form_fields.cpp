/*
 * Keeps a request's form fields in insertion order, with unique names and no empty values, and
 * joins them into one form-encoded text.
 */
#include "client/form_fields.h"

#include <algorithm>

namespace facedesk {

std::string formEncode(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    for (const char ch : text) {
        // A plain char may be signed, and a negative value would index kHex out of range below.
        const auto c = static_cast<unsigned char>(ch);
        // Only ASCII letters and digits count: every byte of a non-ASCII
        // character is written as %XX.
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '*' || c == '-' || c == '.' || c == '_';
        if (keep) {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            // The high four bits come first: a slash is 0x2F, giving digits 2 and 15 and so %2F.
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

void FormFields::set(const std::string& name, const std::string& value) {
    const auto it = std::find_if(items_.begin(), items_.end(),
                                 [&](const auto& item) { return item.first == name; });
    if (value.empty()) {
        if (it != items_.end()) items_.erase(it);
    } else if (it != items_.end()) {
        it->second = value;
    } else {
        items_.emplace_back(name, value);
    }
}

std::string FormFields::encoded() const {
    std::string out;
    for (const auto& [name, value] : items_) {
        // Each pair adds at least its equals sign, so an empty text means that this is the first
        // pair.
        if (!out.empty()) out += '&';
        out += formEncode(name);
        out += '=';
        out += formEncode(value);
    }
    return out;
}

}  // namespace facedesk
