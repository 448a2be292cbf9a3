#include "common/json_escape.h"

#include <cstdio>
#include <vector>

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

using Json = nlohmann::ordered_json;

// One open object or array and how far it has been written.
struct Frame {
    const Json* node;
    Json::const_iterator next;
    bool first;
};

// Opens a container (its frame goes on the stack) or writes a scalar whole.
void begin(std::string& out, const Json& v, std::vector<Frame>& stack) {
    switch (v.type()) {
        case Json::value_t::object:
            out += '{';
            stack.push_back({&v, v.cbegin(), true});
            break;
        case Json::value_t::array:
            out += '[';
            stack.push_back({&v, v.cbegin(), true});
            break;
        case Json::value_t::string:
            writeString(out, v.get_ref<const std::string&>());
            break;
        default:
            // Numbers, Booleans and null are ASCII already.
            out += v.dump();
    }
}

}  // namespace

// With a stack of its own rather than recursion, so no nesting a peer sends
// can overflow the call stack.
std::string writeEscapedJson(const nlohmann::ordered_json& value) {
    std::string out;
    std::vector<Frame> stack;
    begin(out, value, stack);
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.node->cend()) {
            out += top.node->is_object() ? '}' : ']';
            stack.pop_back();
            continue;
        }
        if (!top.first) out += ',';
        top.first = false;
        if (top.node->is_object()) {
            writeString(out, top.next.key());
            out += ':';
        }
        const Json& child = *top.next;
        ++top.next;
        begin(out, child, stack);  // may move the stack: `top` is not used after this
    }
    return out;
}

}  // namespace facedesk
