/*
 * Encodes bytes as padded Base64 in one pass; the line form cuts that finished text into pieces,
 * so both carry the same characters, and empty input gives an empty string.
 */
#include "common/base64.h"

namespace facedesk {

std::string base64Encode(std::string_view bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Without the unsigned casts, a byte of 0x80 or more could sign-extend and overwrite its
        // neighbours' bits.
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                           static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[v >> 18 & 63];
        out += kAlphabet[v >> 12 & 63];
        out += kAlphabet[v >> 6 & 63];
        out += kAlphabet[v & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // One leftover byte becomes two characters and "==", two become three and "=".
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kAlphabet[v >> 18 & 63];
        out += kAlphabet[v >> 12 & 63];
        out += rest == 2 ? kAlphabet[v >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

std::string base64EncodeLines(std::string_view bytes) {
    const std::string flat = base64Encode(bytes);
    std::string out;
    out.reserve(flat.size() + flat.size() / 76 * 2 + 2);
    for (std::size_t pos = 0; pos < flat.size(); pos += 76) {
        out.append(flat, pos, 76);
        // A shorter last line gets no break: 58 bytes encode to 80 characters, written as 76, CR
        // LF, then 4.
        if (pos + 76 <= flat.size()) out += "\r\n";
    }
    return out;
}

}  // namespace facedesk
