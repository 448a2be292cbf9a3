// Site list as CSV: export and import round trip, and every bad line reported
// with its number while the others come in.
#include <gtest/gtest.h>

#include "site/site_csv.h"

namespace facedesk {
namespace {

// Exports four terminals whose fields need different quoting, then imports the text into an empty
// list. The two lists must match entry by entry, apart from the serial.
TEST(SiteCsv, ExportThenImportGivesTheSameList) {
    SiteList list;
    // The rows cover a plain entry, a comma, a quote, a line break inside a name, spaces around a
    // password, and an empty name with an empty password. An empty serial means that none has been
    // learned yet.
    for (const SiteTerminal& t : {
             SiteTerminal{"门口 1号", "127.0.0.101", "12345678", "SN1"},
             SiteTerminal{"a,b", "127.0.0.102", "p\"w", ""},
             SiteTerminal{"two\r\nlines", "127.0.0.103", " spaced ", ""},
             SiteTerminal{"", "127.0.0.104", "", ""},
         }) {
        // add() returns an empty string on success and the reason otherwise.
        ASSERT_EQ(list.add(t), "");
    }
    const std::string text = exportSiteCsv(list);
    // Fields without special characters are written bare, and records end in CRLF. This pins the
    // exact bytes, which a round trip alone would not.
    EXPECT_TRUE(text.starts_with("name,ip,password\r\n门口 1号,127.0.0.101,12345678\r\n"));
    // A quote inside a field is doubled and the field is quoted, so p"w becomes "p""w".
    EXPECT_NE(text.find("\"a,b\",127.0.0.102,\"p\"\"w\"\r\n"), std::string::npos);

    SiteList back;
    const SiteImport result = importSiteCsv(text, back);
    EXPECT_TRUE(result.problems.empty());
    EXPECT_EQ(result.added, 4u);
    ASSERT_EQ(back.size(), 4u);
    for (std::size_t i = 0; i < back.size(); ++i) {
        SiteTerminal expected = list.at(i);
        expected.serial.clear();  // the serial is learned, not exported
        EXPECT_EQ(back.at(i), expected);
    }
}

TEST(SiteCsv, BadLinesAreReportedAndTheRestImported) {
    const std::string text =
        "\xEF\xBB\xBFname,ip,password\r\n"        // 1
        "门口,127.0.0.101,pw1\r\n"                // 2
        "bad ip,300.1.1.1,x\r\n"                  // 3
        "\"quoted\nname\",127.0.0.102,\"p,w\"\n"  // 4-5
        "too,few\n"                               // 6
        "x\"y,127.0.0.103,p\n"                    // 7
        "dup,127.0.0.101,p\n"                     // 8
        "\"after\"x,127.0.0.104,p\n"              // 9
        "\xFF,127.0.0.105,p\n"                    // 10
        "\n"                                      // 11
        "\"open,127.0.0.106,p\n"                  // 12
        "last, 127.0.0.107 ,p";                   // 13
    SiteList list;
    const SiteImport result = importSiteCsv(text, list);

    std::vector<std::pair<std::size_t, std::string>> problems;
    for (const auto& p : result.problems) problems.emplace_back(p.line, p.message);
    const std::vector<std::pair<std::size_t, std::string>> expected = {
        {3, "\"300.1.1.1\" is not an IPv4 address"},
        {6, "expected 3 fields, found 2"},
        {7, "a quote inside a field without quotes"},
        {8, "127.0.0.101 already stands on line 2"},
        {9, "text after a closing quote"},
        {10, "not valid UTF-8 text"},
        {12, "a quoted field is not closed"},
    };
    EXPECT_EQ(problems, expected);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list.at(0), (SiteTerminal{"门口", "127.0.0.101", "pw1", ""}));
    EXPECT_EQ(list.at(1), (SiteTerminal{"quoted\nname", "127.0.0.102", "p,w", ""}));
    EXPECT_EQ(list.at(2), (SiteTerminal{"last", "127.0.0.107", "p", ""}));
}

TEST(SiteCsv, HeaderNamesTheColumnsAndListedTerminalsAreUpdated) {
    SiteList list;
    ASSERT_EQ(list.add({"old", "127.0.0.101", "old pw", "SN1"}), "");
    const SiteImport result =
        importSiteCsv("IP,note,Password,Name\n127.0.0.101,x,new pw,new\n127.0.0.102,y,p,b\n", list);
    EXPECT_TRUE(result.problems.empty());
    EXPECT_EQ(result.updated, 1u);
    EXPECT_EQ(result.added, 1u);
    EXPECT_EQ(list.at(0), (SiteTerminal{"new", "127.0.0.101", "new pw", "SN1"}));
    EXPECT_EQ(list.at(1), (SiteTerminal{"b", "127.0.0.102", "p", ""}));

    for (const char* wrong : {"", "127.0.0.103,a,b\n", "name,ip\nx,127.0.0.103\n"}) {
        SiteList empty;
        const SiteImport refused = importSiteCsv(wrong, empty);
        ASSERT_EQ(refused.problems.size(), 1u) << wrong;
        EXPECT_EQ(refused.problems[0].line, 1u);
        EXPECT_EQ(empty.size(), 0u);
    }
}

TEST(SiteCsv, TheListStopsAtItsLimit) {
    std::string text = "name,ip,password\n";
    // The loop runs up to and including the limit, so the text holds one terminal too many.
    for (std::size_t i = 0; i <= kSiteTerminalLimit; ++i) {
        // The index is spread over three octets to keep the addresses distinct: i = 300 gives
        // 10.1.44.1.
        text += "t," + std::to_string(10 + i / 65536) + "." + std::to_string(i / 256 % 256) + "." +
                std::to_string(i % 256) + ".1,p\n";
    }
    SiteList list;
    const SiteImport result = importSiteCsv(text, list);
    EXPECT_EQ(list.size(), kSiteTerminalLimit);
    ASSERT_EQ(result.problems.size(), 1u);
    EXPECT_EQ(result.problems[0].line, kSiteTerminalLimit + 2);
}

}  // namespace
}  // namespace facedesk
