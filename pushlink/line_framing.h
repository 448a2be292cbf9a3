#pragma once
// Framing of the push link: one 7-bit ASCII line per message. Pure functions
// over byte buffers, so the rules are tested without sockets.
#include <cstddef>
#include <string>
#include <string_view>

namespace facedesk {

// A received line (without its CR LF) may hold at most this many bytes.
inline constexpr std::size_t kMaxPushLineBytes = 16384;

// The wire form of one outgoing line: every character outside ASCII of the
// UTF-8 text becomes "?" (one per character; a stray byte counts as one),
// followed by CR LF.
std::string frameOutgoingLine(std::string_view utf8Text);

enum class LineStatus {
    Line,        // a complete line was taken out of the buffer
    Incomplete,  // no LF yet; wait for more bytes
    TooLong,     // the line exceeds kMaxPushLineBytes: the link counts as failed
};

// Takes the first line out of `pending`. A line ends at LF; one CR right before
// the LF is dropped; every byte outside ASCII becomes U+FFFD, so `line` is
// always valid UTF-8. Bytes after the LF stay in `pending`. With `raw`, that
// also gets the line's bytes as received, without the CR LF.
LineStatus takeLine(std::string& pending, std::string& line, std::string* raw = nullptr);

}  // namespace facedesk
