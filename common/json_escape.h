#pragma once
// Compact JSON text that is plain printable ASCII: "/" written as "\/", the
// usual two-character escapes for quote, backslash and control characters,
// everything outside printable ASCII as \uXXXX (UTF-16, surrogate pairs above
// the BMP). nlohmann's ensure_ascii leaves "/" alone, hence our own writer.
#include <string>

#include <nlohmann/json.hpp>

namespace facedesk {

std::string writeEscapedJson(const nlohmann::ordered_json& value);

}  // namespace facedesk
