#pragma once
// The one reading of a whole number typed by the installer or sent by a peer:
// an optional sign ("+" or "-"), then decimal digits only, nothing around
// them, and a value that fits the type.
#include <charconv>
#include <concepts>
#include <optional>
#include <string_view>

namespace facedesk {

template <std::integral Int>
std::optional<Int> parseDecimal(std::string_view text) {
    // from_chars takes '-' but not '+'; peers and installers write either.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    Int value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace facedesk
