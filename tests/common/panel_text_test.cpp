/*
 * Checks how panelText fits a value for one line of display. Control characters and Unicode line
 * separators become visible escapes, other text passes unchanged, and text over kPanelValueLimit
 * is cut and followed by its original byte count.
 */
#include "common/panel_text.h"

#include <gtest/gtest.h>

#include <string>

namespace facedesk {
namespace {

TEST(PanelText, EscapesWhatWouldBreakOrHideALine) {
    struct Case {
        const char* what;
        std::string value;
        std::string shown;
    };
    const Case cases[] = {
        {"plain text and CJK stay", "abc 识别 {\"a\":\"\\/\"}", "abc 识别 {\"a\":\"\\/\"}"},
        {"CR LF", "a\r\nb", "a\\r\\nb"},
        {"bare CR, bare LF", "\ra\n", "\\ra\\n"},
        {"NUL, tab, ESC, DEL", std::string("\0\t\x1b\x7f", 4), "\\x00\\x09\\x1B\\x7F"},
        {"NEL and other C1",
         "a\xC2\x85"
         "b\xC2\x9F",
         "a\\xC2\\x85b\\xC2\\x9F"},
        {"line and paragraph separators", "\xE2\x80\xA8\xE2\x80\xA9",
         "\\xE2\\x80\\xA8\\xE2\\x80\\xA9"},
        {"neighbours of the separators stay", "\xE2\x80\xA7\xC2\xA0", "\xE2\x80\xA7\xC2\xA0"},
        {"a lone lead byte at the end stays", "a\xE2\x80", "a\xE2\x80"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(panelText(c.value), c.shown) << c.what;
}

TEST(PanelText, LongValuesAreShortenedWithTheirLength) {
    const std::string exact(kPanelValueLimit, 'a');
    EXPECT_EQ(panelText(exact), exact);

    const std::string longer = exact + "b";
    // 4097 is the length of the whole input, 4096 + 1, not of the part cut off.
    EXPECT_EQ(panelText(longer), exact + "…[4097 bytes]");

    // The cut never halves a character: "识" is three bytes.
    std::string cjk(kPanelValueLimit - 1, 'a');
    cjk += "识识";
    // The 4095 letters leave one byte, too few for a three-byte character. The input is 4095 + 6 =
    // 4101 bytes.
    EXPECT_EQ(panelText(cjk), std::string(kPanelValueLimit - 1, 'a') + "…[4101 bytes]");

    // The limit holds for the text as shown: escapes count with their own
    // length, and none is cut in half.
    const std::string feeds(1000000, '\n');
    std::string shown;
    // Each line feed takes two characters when shown, so half the limit fills it.
    for (std::size_t i = 0; i < kPanelValueLimit / 2; ++i) shown += "\\n";
    EXPECT_EQ(panelText(feeds), shown + "…[1000000 bytes]");
    const std::string tabs = "ab" + std::string(5000, '\t');
    const std::string tabsShown = panelText(tabs);
    EXPECT_EQ(tabsShown.substr(0, 6), "ab\\x09");
    // After "ab" 4094 bytes remain. A tab takes four, so 1023 fit (4092 bytes) and two bytes stay
    // unused.
    EXPECT_EQ(tabsShown.size(),
              2 + (kPanelValueLimit - 2) / 4 * 4 + std::string("…[5002 bytes]").size());
    EXPECT_TRUE(tabsShown.ends_with("\\x09…[5002 bytes]"));
}

}  // namespace
}  // namespace facedesk
