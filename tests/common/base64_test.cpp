/*
 * Checks Base64 encoding with and without padding, and the line form that puts CR LF after each
 * full 76 characters.
 */
#include "common/base64.h"

#include <gtest/gtest.h>

namespace facedesk {
namespace {

TEST(Base64, EncodesPaddingCases) {
    EXPECT_EQ(base64Encode(""), "");
    EXPECT_EQ(base64Encode("f"), "Zg==");
    EXPECT_EQ(base64Encode("fo"), "Zm8=");
    EXPECT_EQ(base64Encode("foo"), "Zm9v");
    // The explicit length of 3 keeps the zero byte, at which a plain C string would end. The
    // sextets are 63, 48, 3 and 62, so both / and + appear.
    EXPECT_EQ(base64Encode(std::string("\xff\x00\xfe", 3)), "/wD+");
}

TEST(Base64, LineFormBreaksAfterEvery76IncludingAnExactLastLine) {
    const std::string exact(57, 'a');  // 57 bytes -> exactly 76 characters
    EXPECT_EQ(base64EncodeLines(exact), base64Encode(exact) + "\r\n");
    const std::string longer(60, 'a');  // 80 characters: one break, no trailing one
    const std::string lines = base64EncodeLines(longer);
    EXPECT_EQ(lines.substr(76, 2), "\r\n");
    EXPECT_EQ(lines.size(), 82u);
    EXPECT_EQ(lines.substr(0, 76) + lines.substr(78), base64Encode(longer));
    EXPECT_EQ(base64EncodeLines(""), "");
}

}  // namespace
}  // namespace facedesk
