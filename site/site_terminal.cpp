/*
 * Decides whether a terminal may stand on a list: the address is checked first, then the length
 * and encoding of each text, and the first failure gives the reason returned.
 */
#include "site/site_terminal.h"

#include <arpa/inet.h>

namespace facedesk {

bool isIpv4Address(std::string_view text) {
    if (text.empty() || text.size() > 15) return false;
    // inet_pton reads up to a NUL, which a string_view need not have.
    const std::string copy(text);
    in_addr address{};
    // inet_pton takes exactly the dotted-quad form (no octal, no short forms).
    return ::inet_pton(AF_INET, copy.c_str(), &address) == 1;
}

bool isCleanUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == 0) return false;
        std::size_t extra = 0;
        char32_t code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        // The sequence's last byte is at i + extra, so one cut off by the end of the text fails
        // before it is read.
        if (i + extra >= text.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: C3 A9 starts with 3 and becomes (3 << 6) |
            // 0x29 = 0xE9.
            code = (code << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and code points beyond Unicode.
        static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
        // The bytes C0 80 decode to 0, below the 0x80 that two bytes must reach, so they are
        // refused.
        if (code < kLeast[extra] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
            return false;
        i += extra + 1;
    }
    return true;
}

std::string checkSiteTerminal(const SiteTerminal& t) {
    if (!isIpv4Address(t.ip)) return "\"" + t.ip + "\" is not an IPv4 address";
    for (const std::string* text : {&t.name, &t.password, &t.serial}) {
        if (text->size() > kSiteTextLimit)
            return "a text is longer than " + std::to_string(kSiteTextLimit) + " bytes";
        if (!isCleanUtf8(*text)) return "a text is not valid UTF-8";
    }
    return {};
}

}  // namespace facedesk
