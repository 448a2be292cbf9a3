#pragma once
// One value as the information panel shows it: always on one line and of
// bounded length, whatever a peer or a reply put into it.
#include <cstddef>
#include <string>
#include <string_view>

namespace facedesk {

// Values whose text as shown would be longer than this many bytes are shortened.
inline constexpr std::size_t kPanelValueLimit = 4096;

// CR and LF as "\r" and "\n"; every other control character (C0, DEL, the
// C1 range, and the Unicode line and paragraph separators) as "\xNN" per
// byte. When that text would pass kPanelValueLimit bytes, it keeps as much of
// it as fits (never half a character or half an escape) and ends in
// "…[N bytes]" with the value's full length N.
std::string panelText(std::string_view value);

}  // namespace facedesk
