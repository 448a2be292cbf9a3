#include "common/json_escape.h"

#include <cstdio>

namespace facedesk {

namespace {

void appendU(std::string& out, unsigned unit) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04x", unit & 0xFFFFu);
    out += buf;
}

// Decodes one UTF-8 sequence at s[i]; an ill-formed one yields U+FFFD and
// consumes one byte, so a stray byte never breaks the ASCII guarantee.
char32_t nextCodePoint(const std::string& s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    int len = 0;
    char32_t cp = 0;
    if (b0 < 0x80) {
        ++i;
        return b0;
    } else if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
    } else {
        ++i;
        return 0xFFFD;
    }
    if (i + static_cast<std::size_t>(len) > s.size()) {
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    static constexpr char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += static_cast<std::size_t>(len);
    return cp;
}

void writeString(std::string& out, const std::string& s) {
    out += '"';
    for (std::size_t i = 0; i < s.size();) {
        const char32_t cp = nextCodePoint(s, i);
        switch (cp) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '/':
                out += "\\/";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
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
                if (cp >= 0x20 && cp < 0x7F) {
                    out += static_cast<char>(cp);
                } else if (cp < 0x10000) {
                    appendU(out, static_cast<unsigned>(cp));
                } else {
                    const char32_t v = cp - 0x10000;
                    appendU(out, static_cast<unsigned>(0xD800 + (v >> 10)));
                    appendU(out, static_cast<unsigned>(0xDC00 + (v & 0x3FF)));
                }
        }
    }
    out += '"';
}

void write(std::string& out, const nlohmann::ordered_json& v) {
    switch (v.type()) {
        case nlohmann::json::value_t::object: {
            out += '{';
            bool first = true;
            for (const auto& [key, member] : v.items()) {
                if (!first) out += ',';
                first = false;
                writeString(out, key);
                out += ':';
                write(out, member);
            }
            out += '}';
            break;
        }
        case nlohmann::json::value_t::array: {
            out += '[';
            bool first = true;
            for (const auto& element : v) {
                if (!first) out += ',';
                first = false;
                write(out, element);
            }
            out += ']';
            break;
        }
        case nlohmann::json::value_t::string:
            writeString(out, v.get_ref<const std::string&>());
            break;
        default:
            // Numbers, Booleans and null are ASCII already.
            out += v.dump();
    }
}

}  // namespace

std::string writeEscapedJson(const nlohmann::ordered_json& value) {
    std::string out;
    write(out, value);
    return out;
}

}  // namespace facedesk
