/*
 * Pins the timestamp text and the signature built from it to fixed strings, so that a change in
 * either function shows up without a platform.
 */
#include "client/cloud_sign.h"

#include <gtest/gtest.h>

#include "common/md5.h"

namespace facedesk {
namespace {

// Midnight gives 1577836800 in whatever zone the test runs, and 999 ms are dropped, not rounded
// up.
TEST(CloudSign, TimestampReadsTheLocalWallClockAsUtcInWholeSeconds) {
    EXPECT_EQ(cloudTimestamp(makeLocalDateTime(2020, 1, 1)), "1577836800");
    EXPECT_EQ(cloudTimestamp(makeLocalDateTime(2020, 1, 1, 0, 0, 0, 999)), "1577836800");
    EXPECT_EQ(cloudTimestamp(makeLocalDateTime(1970, 1, 1, 0, 0, 7)), "7");
}

TEST(CloudSign, SignIsLowerCaseMd5OverKeyTimestampSecretAsUtf8) {
    // The plain digest is checked first, so a failure further down points at the joining or the
    // encoding.
    EXPECT_EQ(md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(cloudSign("1BBD292A8224F32EB05FE9C268A6663A", "1577836800",
                        "7B97645BA9DE760E3972F4782348FB0F"),
              "e419cd509d11f6c1e1bc8242fbc97dc3");
    EXPECT_EQ(cloudSign("钥匙", "1577836800", "秘密"), "9c013cad31491b767acbc11c0a13fec6");
}

}  // namespace
}  // namespace facedesk
