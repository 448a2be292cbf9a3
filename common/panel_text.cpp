#include "common/panel_text.h"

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
    std::string_view shown = value;
    if (shown.size() > kPanelValueLimit) {
        std::size_t cut = kPanelValueLimit;
        // Back to the start of a UTF-8 sequence, so no character is halved.
        while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
        shown = value.substr(0, cut);
    }
    std::string out;
    out.reserve(shown.size() + 16);
    for (std::size_t i = 0; i < shown.size();) {
        const std::size_t n = controlLength(shown, i);
        if (n == 0) {
            out += shown[i++];
            continue;
        }
        if (shown[i] == '\r') {
            out += "\\r";
        } else if (shown[i] == '\n') {
            out += "\\n";
        } else {
            for (std::size_t k = 0; k < n; ++k)
                appendHex(out, static_cast<unsigned char>(shown[i + k]));
        }
        i += n;
    }
    if (shown.size() < value.size()) {
        out += "…[";
        out += std::to_string(value.size());
        out += " bytes]";
    }
    return out;
}

}  // namespace facedesk
