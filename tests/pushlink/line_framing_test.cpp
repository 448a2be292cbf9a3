/*
 * Checks both directions of the push line format with tables of input and expected output.
 * frameOutgoingLine turns a text into ASCII wire bytes ending in CR LF, and takeLine cuts one line
 * off the front of a buffer and leaves the rest there. The takeLine tests copy each input first,
 * because the call changes the buffer it is given.
 */
#include "pushlink/line_framing.h"

#include <gtest/gtest.h>

#include <string>

namespace facedesk {
namespace {

TEST(FrameOutgoingLine, AsciiPassesNonAsciiBecomesOneQuestionMarkPerCharacter) {
    const struct {
        std::string text;
        std::string wire;
    } cases[] = {
        {"", "\r\n"},
        {R"({"action":101})", "{\"action\":101}\r\n"},
        {"a\xE4\xBD\xA0\xE5\xA5\xBD"
         "b",
         "a??b\r\n"},                   // two CJK characters
        {"\xF0\x9F\x98\x80", "?\r\n"},  // one four-byte character
        {"x\xFFy\xC3", "x?y?\r\n"},     // stray bytes, cut sequence
    };
    for (const auto& c : cases) EXPECT_EQ(frameOutgoingLine(c.text), c.wire) << c.text;
}

// Incoming text is replaced per byte, not per character: C3 A9 is one character but yields two
// U+FFFD, each written as EF BF BD.
TEST(TakeLine, SplitsAtLfDropsOneCrAndReplacesNonAscii) {
    const struct {
        std::string in;
        LineStatus status;
        std::string line;
        std::string rest;
    } cases[] = {
        {"abc\r\nnext", LineStatus::Line, "abc", "next"},
        {"abc\nnext", LineStatus::Line, "abc", "next"},
        {"abc\r\r\n", LineStatus::Line, "abc\r", ""},
        {"\r\n", LineStatus::Line, "", ""},
        {"\n\n", LineStatus::Line, "", "\n"},
        {"K\xC3\xA9\n", LineStatus::Line, "K\xEF\xBF\xBD\xEF\xBF\xBD", ""},
        {"no end yet", LineStatus::Incomplete, "", "no end yet"},
        {"", LineStatus::Incomplete, "", ""},
    };
    for (const auto& c : cases) {
        std::string pending = c.in;
        std::string line;
        ASSERT_EQ(takeLine(pending, line), c.status) << c.in;
        // An incomplete line has no text to compare, but the buffer must stay whole so that later
        // bytes can complete it.
        if (c.status == LineStatus::Line) {
            EXPECT_EQ(line, c.line) << c.in;
        }
        EXPECT_EQ(pending, c.rest) << c.in;
    }
}

TEST(TakeLine, LongestLineIsAcceptedOneByteMoreIsAFailure) {
    // The limit leaves out the line end: this text plus CR LF passes, while a CR followed by
    // another byte counts as text and goes over.
    const std::string longest(kMaxPushLineBytes, 'x');
    const struct {
        std::string in;
        LineStatus status;
    } cases[] = {
        {longest + "\r\n", LineStatus::Line},     {longest + "\n", LineStatus::Line},
        {longest + "\r", LineStatus::Incomplete},  // the LF may still come
        {longest + "x\n", LineStatus::TooLong},   {longest + "x\r\n", LineStatus::TooLong},
        {longest + "x", LineStatus::TooLong},  // no need to wait for the end
        {longest + "\rx", LineStatus::TooLong},
    };
    for (const auto& c : cases) {
        std::string pending = c.in;
        std::string line;
        EXPECT_EQ(takeLine(pending, line), c.status) << c.in.size();
        if (c.status == LineStatus::Line) {
            EXPECT_EQ(line, longest);
        }
    }
}

}  // namespace
}  // namespace facedesk
