#include "pushlink/line_framing.h"

namespace facedesk {

namespace {

// Length of the UTF-8 sequence starting at `s[i]`, or 1 for a byte that does
// not start a well-formed sequence (it is then replaced on its own).
std::size_t sequenceLength(std::string_view s, std::size_t i) {
    const auto lead = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        len = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        len = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        len = 4;
    } else {
        return 1;
    }
    if (i + len > s.size()) return 1;
    for (std::size_t k = 1; k < len; ++k) {
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
    }
    return len;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

std::string frameOutgoingLine(std::string_view utf8Text) {
    std::string out;
    out.reserve(utf8Text.size() + 2);
    std::size_t i = 0;
    while (i < utf8Text.size()) {
        if (static_cast<unsigned char>(utf8Text[i]) < 0x80) {
            out.push_back(utf8Text[i]);
            ++i;
        } else {
            out.push_back('?');
            i += sequenceLength(utf8Text, i);
        }
    }
    out += "\r\n";
    return out;
}

LineStatus takeLine(std::string& pending, std::string& line, std::string* raw) {
    const std::size_t lf = pending.find('\n');
    if (lf == std::string::npos) {
        // Fail early instead of buffering without bound; a trailing CR may
        // still belong to the terminator, so it does not count yet.
        const std::size_t n = pending.size();
        if (n > kMaxPushLineBytes + 1 || (n == kMaxPushLineBytes + 1 && pending.back() != '\r')) {
            return LineStatus::TooLong;
        }
        return LineStatus::Incomplete;
    }
    std::size_t len = lf;
    if (len > 0 && pending[len - 1] == '\r') --len;
    if (len > kMaxPushLineBytes) return LineStatus::TooLong;

    line.clear();
    line.reserve(len);
    for (std::size_t i = 0; i < len; ++i) {
        if (static_cast<unsigned char>(pending[i]) < 0x80) {
            line.push_back(pending[i]);
        } else {
            line += kReplacement;
        }
    }
    if (raw) raw->assign(pending, 0, len);
    pending.erase(0, lf + 1);
    return LineStatus::Line;
}

}  // namespace facedesk
