// Panel escaping: whatever bytes a peer or a reply holds, the shown text is
// one line of bounded length, and plain text passes through untouched.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/panel_text.h"
#include "fuzz/fuzz_check.h"

namespace {

using facedesk::kPanelValueLimit;

bool breaksOrHidesALine(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    if (b(0) < 0x20 || b(0) == 0x7F) return true;
    if (b(0) == 0xC2 && i + 1 < s.size() && b(1) >= 0x80 && b(1) <= 0x9F) return true;
    return b(0) == 0xE2 && i + 2 < s.size() && b(1) == 0x80 && (b(2) == 0xA8 || b(2) == 0xA9);
}

bool anyControl(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (breaksOrHidesALine(s, i)) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view value(reinterpret_cast<const char*>(data), size);
    const std::string shown = facedesk::panelText(value);

    FUZZ_CHECK(!anyControl(shown));
    // Four bytes per kept byte at most ("\xNN"), plus the length marker.
    FUZZ_CHECK(shown.size() <= 4 * kPanelValueLimit + 32);
    if (value.size() <= kPanelValueLimit) {
        FUZZ_CHECK(shown.find("…[") == std::string::npos || value.find("…[") != std::string::npos);
        if (!anyControl(value)) FUZZ_CHECK(shown == value);
    } else {
        const std::string marker = "…[" + std::to_string(value.size()) + " bytes]";
        FUZZ_CHECK(shown.size() > marker.size());
        FUZZ_CHECK(shown.compare(shown.size() - marker.size(), marker.size(), marker) == 0);
    }
    // Escaping what is already escaped changes nothing: no second round can
    // turn a shown text back into a line break.
    if (value.size() <= kPanelValueLimit && shown.size() <= kPanelValueLimit) {
        FUZZ_CHECK(facedesk::panelText(shown) == shown);
    }
    return 0;
}
