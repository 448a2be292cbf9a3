#pragma once
// MD5 digest (RFC 1321) as the cloud platform's sign wants it.
#include <string>
#include <string_view>

namespace facedesk {

// 32 lower-case hexadecimal digits of the MD5 digest of `bytes`.
std::string md5Hex(std::string_view bytes);

}  // namespace facedesk
