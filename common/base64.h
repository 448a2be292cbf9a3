#pragma once
// Base64 of a picture file's encoded bytes, as the terminals and the platform
// take it: unbroken, or in the MIME line form (CR LF after every 76 characters,
// also after a last line of exactly 76).
#include <string>
#include <string_view>

namespace facedesk {

std::string base64Encode(std::string_view bytes);
std::string base64EncodeLines(std::string_view bytes);

}  // namespace facedesk
