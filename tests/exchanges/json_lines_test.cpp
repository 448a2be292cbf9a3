// The JSON Lines form of entries: what the day files and exports hold.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>

#include "exchanges/exchange_json.h"
#include "tests/exchanges/entry_fixture.h"

namespace facedesk {
namespace {

using test::at;

// Checks use EXPECT, so one run reports each field that differs. The list is written out by hand:
// a field added to ExchangeEntry is not compared in the round trip until it gets a line here.
void expectSame(const ExchangeEntry& a, const ExchangeEntry& b) {
    EXPECT_EQ(a.time, b.time);
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.direction, b.direction);
    EXPECT_EQ(a.peer, b.peer);
    EXPECT_EQ(a.serial, b.serial);
    EXPECT_EQ(a.operation, b.operation);
    EXPECT_EQ(a.method, b.method);
    EXPECT_EQ(a.url, b.url);
    EXPECT_EQ(a.requestHeaders, b.requestHeaders);
    EXPECT_EQ(a.requestBody, b.requestBody);
    EXPECT_EQ(a.requestBodySize, b.requestBodySize);
    EXPECT_EQ(a.status, b.status);
    EXPECT_EQ(a.responseHeaders, b.responseHeaders);
    EXPECT_EQ(a.responseBody, b.responseBody);
    EXPECT_EQ(a.responseBodySize, b.responseBodySize);
    // Allows four units in the last place, since the duration passes through decimal text. NaN
    // would fail even against itself, so a NaN duration needs a check of its own.
    EXPECT_DOUBLE_EQ(a.durationMs, b.durationMs);
    EXPECT_EQ(a.outcome, b.outcome);
    EXPECT_EQ(a.failed, b.failed);
}

TEST(ExchangeTime, LocalTimeWithOffset) {
    // The New York rows are one millisecond apart across the start of daylight saving time:
    // 01:59:59.999 at -05:00 is followed by 03:00 at -04:00. Kolkata has an offset with minutes,
    // and -1 must borrow from the second before 1970, giving 59.999.
    const struct {
        const char* zone;
        long long unixMs;
        const char* text;
    } cases[] = {
        {"America/New_York", 1710053999999, "2024-03-10T01:59:59.999-05:00"},
        {"America/New_York", 1710054000000, "2024-03-10T03:00:00.000-04:00"},
        {"Asia/Kolkata", 0, "1970-01-01T05:30:00.000+05:30"},
        {"UTC", -1, "1969-12-31T23:59:59.999+00:00"},
    };
    for (const auto& c : cases) {
        // The formatter is given only the instant, so the offset it writes comes from the
        // process's time zone, which has to be set first.
        test::useZone(c.zone);
        EXPECT_EQ(formatExchangeTime(at(c.unixMs)), c.text) << c.zone;
        EXPECT_EQ(parseExchangeTime(c.text), at(c.unixMs)) << c.text;
    }
    // Z and a missing fraction are accepted too: 06:59:59Z is 01:59:59-05:00, the first row
    // without its 999 ms.
    EXPECT_EQ(parseExchangeTime("2024-03-10T06:59:59Z"), at(1710053999000));
    // In order: nothing at all, a day February lacks, no offset, no proper time, a dot without
    // digits, half an offset, and a year past 2262, where a signed 64-bit count of nanoseconds
    // since 1970 ends.
    for (const char* bad :
         {"", "2024-02-30T00:00:00Z", "2024-03-10T01:59:59", "2024-03-10 x",
          "2024-03-10T01:59:59.Z", "2024-03-10T01:59:59+5", "2948-05-01T10:03:07.250-04:00"}) {
        EXPECT_FALSE(parseExchangeTime(bad)) << bad;
    }
}

TEST(JsonLines, RoundTripOfEveryKind) {
    // The zone is process-wide and stays as an earlier test left it; the "-04:00" expected at the
    // end depends on setting it here.
    test::useZone();
    ExchangeEntry odd = test::lanGet();
    odd.url += "&x=\xC3";  // a stray byte from a peer outside the bodies
    odd.requestBody = "\\ \"quoted\" 张三 \xF0\x9F\x98\x80 \x7F";
    // Appending char by char keeps the NUL, which would end a C string.
    for (char c = 0; c < 0x20; ++c) odd.requestBody += c;  // every control byte
    // Far more than the body holds, as for a shortened body: the size must be stored by itself and
    // not worked out from the text.
    odd.requestBodySize = 100000;
    odd.requestHeaders.emplace_back("X-Odd", "\xFF");
    odd.durationMs = std::numeric_limits<double>::quiet_NaN();

    // The odd entry stays out of this list because its URL, header and duration come back changed,
    // which expectSame would reject.
    const ExchangeEntry entries[] = {test::lanGet(), test::callbackIn(), test::ftpPhoto(),
                                     test::pushLine()};
    std::string text;
    for (const ExchangeEntry& e : entries) {
        const std::string line = exchangeJsonLine(e);
        // A raw line feed inside an entry would split it in two for the reader.
        EXPECT_EQ(line.find('\n'), std::string::npos);
        text += line + "\n";
    }
    JsonLinesStats stats;
    const auto back = parseJsonLines(text, &stats);
    ASSERT_EQ(back.size(), std::size(entries));
    EXPECT_EQ(stats.skipped, 0u);
    for (std::size_t i = 0; i < back.size(); ++i) expectSame(back[i], entries[i]);

    const auto oddBack = exchangeFromJsonLine(exchangeJsonLine(odd));
    ASSERT_TRUE(oddBack);
    EXPECT_EQ(oddBack->requestBody, odd.requestBody);
    EXPECT_EQ(oddBack->requestBodySize, 100000u);
    // The lone lead byte at the end comes back as U+FFFD, which is EF BF BD in UTF-8; everything
    // before it is untouched.
    EXPECT_EQ(oddBack->url, odd.url.substr(0, odd.url.size() - 1) + "\xEF\xBF\xBD");
    EXPECT_EQ(oddBack->requestHeaders.back().second, "\xEF\xBF\xBD");
    EXPECT_EQ(oddBack->durationMs, 0.0) << "JSON has no NaN";

    EXPECT_NE(exchangeJsonLine(test::lanGet()).find(R"("time":"2024-05-01T10:03:07.250-04:00")"),
              std::string::npos);
}

// The writer skips plain text a word at a time: a byte that needs escaping
// or checking must be seen wherever it falls in a word, and in the tail.
TEST(JsonLines, EveryOddByteAtEveryPlaceInAWord) {
    std::vector<std::string> odd = {"\"", "\\", "\x7F", "\xC3\xA9", "\xFF", "\xE5\xBC\xA0"};
    // The count-and-char constructor makes a one-byte string even for NUL.
    for (char c = 0; c < 0x20; ++c) odd.emplace_back(1, c);
    for (const std::string& piece : odd) {
        // The filler is 17 bytes in total, so the piece moves from the very start to the very end,
        // past two 8-byte words and into a tail. At 7, a piece of two bytes lies across the first
        // word boundary of the body.
        for (std::size_t at = 0; at <= 17; ++at) {
            ExchangeEntry e = test::callbackIn();
            e.requestBody = std::string(at, 'a') + piece + std::string(17 - at, 'b');
            e.requestBodySize = e.requestBody.size();
            const std::string line = exchangeJsonLine(e);
            ASSERT_EQ(line.find('\n'), std::string::npos);
            const auto back = exchangeFromJsonLine(line);
            ASSERT_TRUE(back) << line;
            // This holds for the lone FF as well: bodies come back byte for byte, while the URL
            // and headers in the test above get U+FFFD instead.
            EXPECT_EQ(back->requestBody, e.requestBody)
                << "byte " << int(unsigned(piece[0])) << " at " << at;
        }
    }
}

TEST(JsonLines, UnreadableLinesAreSkipped) {
    test::useZone();
    const std::string good = exchangeJsonLine(test::lanGet());
    // Of six lines, two are read and three are skipped; the blank one counts as neither.
    const std::string text = good + "\n" +                     // fine
                             "\n" +                            // blank: nothing
                             "not json\n" +                    // corrupt
                             R"({"kind":"lan"})" + "\n" +      // JSON, but no entry
                             good + "\r\n" +                   // CR LF is fine too
                             good.substr(0, good.size() / 2);  // torn by a power loss
    JsonLinesStats stats;
    const auto entries = parseJsonLines(text, &stats);
    EXPECT_EQ(entries.size(), 2u);
    EXPECT_EQ(stats.entries, 2u);
    EXPECT_EQ(stats.skipped, 3u);
}

TEST(JsonLines, FileReaderStreamsAndBoundsLines) {
    test::useZone();
    // This process's own, so that test programs run side by side.
    const auto path = std::filesystem::temp_directory_path() /
                      ("facedesk_jsonl_reader_test_" + std::to_string(::getpid()) + ".jsonl");
    const std::string good = exchangeJsonLine(test::callbackIn());
    {
        // The inner scope closes the file, so that all of it is written before the reader opens
        // it.
        std::ofstream out(path, std::ios::binary);
        out << good << "\n"
            << std::string(kMaxExchangeLineBytes + 10, 'x') << "\n"  // over-long: skipped unread
            << good << "\n"
            << good;  // last line without its end, but whole
    }
    std::size_t seen = 0;
    JsonLinesStats stats;
    std::string error;
    // The sink returns true to ask for more. Its limit of 100 is never reached, so the reader must
    // go past the over-long line and on to the unended last one.
    ASSERT_TRUE(readJsonLinesFile(
        path.string(),
        [&](ExchangeEntry&& e) {
            EXPECT_EQ(e.operation, "/attendance");
            return ++seen < 100;
        },
        stats, error));
    EXPECT_EQ(seen, 3u);
    EXPECT_EQ(stats.skipped, 1u);

    // The sink may stop early.
    seen = 0;
    // The first entry makes 1 < 1 false and ends the reading. Stopping that way is still success,
    // unlike the missing file below.
    ASSERT_TRUE(readJsonLinesFile(
        path.string(), [&](ExchangeEntry&&) { return ++seen < 1; }, stats, error));
    EXPECT_EQ(seen, 1u);
    std::filesystem::remove(path);
    EXPECT_FALSE(readJsonLinesFile(
        path.string(), [](ExchangeEntry&&) { return true; }, stats, error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace facedesk
