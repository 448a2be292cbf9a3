// Push link framing: the received byte stream cut into lines, and outgoing
// text turned into its 7-bit wire form.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "pushlink/line_framing.h"

namespace {

using namespace facedesk;

bool validUtf8WithoutNewline(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '\n') return false;
        if (c < 0x80) {
            ++i;
            continue;
        }
        // Only the replacement character stands for a byte outside ASCII.
        if (s.substr(i, 3) != "\xEF\xBF\xBD") return false;
        i += 3;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    // Received side: the input arrives in two pieces split at its first byte's
    // value, so lines spanning reads are covered too.
    const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
    std::string pending;
    std::string line;
    std::size_t taken = 0;
    for (const std::string_view piece : {input.substr(0, cut), input.substr(cut)}) {
        pending.append(piece);
        for (;;) {
            const std::size_t before = pending.size();
            const LineStatus status = takeLine(pending, line);
            if (status != LineStatus::Line) {
                if (status == LineStatus::Incomplete) {
                    FUZZ_CHECK(pending.find('\n') == std::string::npos);
                }
                break;
            }
            FUZZ_CHECK(pending.size() < before);
            FUZZ_CHECK(validUtf8WithoutNewline(line));
            taken += before - pending.size();
        }
    }
    FUZZ_CHECK(taken + pending.size() == size);

    // Sent side: pure ASCII ending in CR LF, with no more characters than bytes.
    const std::string wire = frameOutgoingLine(input);
    FUZZ_CHECK(wire.size() >= 2 && wire.size() <= size + 2);
    FUZZ_CHECK(wire.compare(wire.size() - 2, 2, "\r\n") == 0);
    for (const char c : wire) FUZZ_CHECK(static_cast<unsigned char>(c) < 0x80);

    // A framed line without line breaks of its own comes back unchanged.
    if (input.find_first_of("\r\n") == std::string_view::npos && size <= kMaxPushLineBytes) {
        std::string back = wire;
        FUZZ_CHECK(takeLine(back, line) == LineStatus::Line);
        FUZZ_CHECK(back.empty());
        FUZZ_CHECK(line == wire.substr(0, wire.size() - 2));
    }
    return 0;
}
