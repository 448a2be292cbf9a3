/*
 * Runs one table of texts through parseDecimal for 64-bit and 32-bit results, covering signs,
 * leading zeros, the edges of the ranges and input that must be rejected whole.
 */
#include "common/decimal.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace facedesk {
namespace {

TEST(Decimal, SignDigitsAndRange) {
    const struct {
        const char* text;
        std::optional<std::int64_t> wide;
        // Empty also where the value fits 64 bits but not 32: 2147483648 is one past the largest
        // int32_t and must give no value, not a wrapped one.
        std::optional<std::int32_t> narrow;
    } cases[] = {
        {"80", 80, 80},
        {"-5", -5, -5},
        {"+7", 7, 7},
        {"007", 7, 7},
        {"2147483647", 2147483647, 2147483647},
        {"2147483648", 2147483648, std::nullopt},
        {"-2147483648", -2147483648LL, -2147483647 - 1},
        {"9223372036854775807", INT64_MAX, std::nullopt},
        {"9223372036854775808", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"+", std::nullopt, std::nullopt},
        {"-", std::nullopt, std::nullopt},
        {"+-5", std::nullopt, std::nullopt},
        {"--5", std::nullopt, std::nullopt},
        {" 80", std::nullopt, std::nullopt},
        {"80 ", std::nullopt, std::nullopt},
        {"8 0", std::nullopt, std::nullopt},
        {"1.5", std::nullopt, std::nullopt},
        {"0x10", std::nullopt, std::nullopt},
        {"abc", std::nullopt, std::nullopt},
        {"\xEF\xBC\x98", std::nullopt, std::nullopt},  // a full-width digit
    };
    for (const auto& c : cases) {
        // Optionals are compared, so a rejected text cannot pass as 0.
        EXPECT_EQ(parseDecimal<std::int64_t>(c.text), c.wide) << c.text;
        EXPECT_EQ(parseDecimal<std::int32_t>(c.text), c.narrow) << c.text;
    }
}

}  // namespace
}  // namespace facedesk
