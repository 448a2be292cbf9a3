#include "common/panel_text.h"

#include <algorithm>

namespace facedesk {

namespace {

void appendHex(std::string& out, unsigned char byte) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out += "\\x";
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
}

// Bytes of a character that breaks or hides a line in the panel, starting
// at `at`; 0 for any other.
std::size_t controlLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char c = byte(0);
    if (c < 0x20 || c == 0x7F) return 1;
    const std::size_t left = text.size() - at;
    // U+0080..U+009F, among them NEL.
    if (c == 0xC2 && left >= 2 && byte(1) >= 0x80 && byte(1) <= 0x9F) return 2;
    // U+2028 LINE SEPARATOR and U+2029 PARAGRAPH SEPARATOR.
    if (c == 0xE2 && left >= 3 && byte(1) == 0x80 && (byte(2) == 0xA8 || byte(2) == 0xA9)) {
        return 3;
    }
    return 0;
}

}  // namespace

std::string panelText(std::string_view value) {
    // The limit holds for the text as shown: an escape takes four bytes for
    // one, so a value of control characters is cut sooner than plain text.
    std::string out;
    out.reserve(std::min(value.size(), kPanelValueLimit) + 16);
    std::size_t i = 0;
    while (i < value.size()) {
        const std::size_t n = controlLength(value, i);
        std::size_t shown = n;  // bytes of the value this step takes
        std::size_t width = 0;  // bytes it adds to the text
        if (n == 0) {
            // A whole UTF-8 sequence, so no character is halved.
            shown = 1;
            while (shown < 4 && i + shown < value.size() &&
                   (static_cast<unsigned char>(value[i + shown]) & 0xC0) == 0x80) {
                ++shown;
            }
            width = shown;
        } else {
            width = value[i] == '\r' || value[i] == '\n' ? 2 : 4 * n;
        }
        if (out.size() + width > kPanelValueLimit) break;
        if (n == 0) {
            out.append(value.substr(i, shown));
        } else if (value[i] == '\r') {
            out += "\\r";
        } else if (value[i] == '\n') {
            out += "\\n";
        } else {
            for (std::size_t k = 0; k < n; ++k)
                appendHex(out, static_cast<unsigned char>(value[i + k]));
        }
        i += shown;
    }
    if (i < value.size()) {
        out += "…[";
        out += std::to_string(value.size());
        out += " bytes]";
    }
    return out;
}

}  // namespace facedesk
