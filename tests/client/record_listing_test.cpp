// The data texts of the face and record queries turned into panel lines, and
// the fully escaped JSON of ./face.json.
#include <gtest/gtest.h>

#include "client/record_listing.h"
#include "common/json_escape.h"

namespace facedesk {
namespace {

using nlohmann::ordered_json;

// Each expected text is a whole JSON value, quotes included. The emoji is U+1F600: less 0x10000
// that leaves 0xF600, whose upper ten bits 0x3D give d83d and whose lower ten bits 0x200 give
// de00. DEL is escaped too, though it is ASCII. The object keeps "b" before "a", because
// ordered_json preserves insertion order.
TEST(EscapedJson, IsPlainAsciiWithSolidusAndNonAsciiEscaped) {
    const struct {
        ordered_json value;
        std::string text;
    } cases[] = {
        {"ftp://h/a/f.jpg", R"("ftp:\/\/h\/a\/f.jpg")"},
        {"q\"b\\", R"("q\"b\\")"},
        {"\b\f\n\r\t\x01", R"("\b\f\n\r\t\u0001")"},
        {"张三", R"("\u5f20\u4e09")"},
        {"\xF0\x9F\x98\x80", R"("\ud83d\ude00")"},  // above the BMP: a surrogate pair
        {"\x7F", R"("\u007f")"},
        {ordered_json::parse(R"({"b":[1,-2.5,true,null],"a":{}})"),
         R"({"b":[1,-2.5,true,null],"a":{}})"},
        {ordered_json::array(), "[]"},
    };
    for (const auto& c : cases) EXPECT_EQ(writeEscapedJson(c.value), c.text) << c.text;
}

// FF can never occur in UTF-8 and gives one replacement. E5 BC is the start of a three-byte
// character cut short, and gives two, one for each byte. The literal is split after \xFF because a
// following "b" would otherwise be read as another hex digit.
TEST(EscapedJson, IllFormedUtf8BecomesReplacementCharacter) {
    // Strings built by hand may carry stray bytes; the file must stay ASCII.
    EXPECT_EQ(writeEscapedJson(ordered_json(std::string("a\xFF"
                                                        "b\xE5\xBC"))),
              R"("a\ufffdb\ufffd\ufffd")");
}

TEST(EscapedJson, WritesAnyDepthWithoutRecursing) {
    // Built by moving, since copying a value this deep would recurse itself.
    constexpr std::size_t kDepth = 200000;
    ordered_json value = ordered_json::array();
    // Counting starts at 1 because the initial empty array is already one level, so the finished
    // value is exactly kDepth levels deep.
    for (std::size_t i = 1; i < kDepth; ++i) {
        ordered_json outer = ordered_json::array();
        outer.push_back(std::move(value));
        value = std::move(outer);
    }
    EXPECT_EQ(writeEscapedJson(value), std::string(kDepth, '[') + std::string(kDepth, ']'));
}

TEST(RecordListing, PageLineRecordLinesAndPhotos) {
    // Times are milliseconds since 1970, given as text or as a number, and are shown eight hours
    // ahead of UTC: "0" becomes 08:00:00. 57600000 is 16 hours, which lands exactly on the next
    // local midnight. State 4294967297 is 2^32 + 1, so its low 32 bits leave 1.
    const auto listing = listRecords(R"({"pageInfo":{"index":0,"length":20,"total":3,"size":1},
        "records":[
          {"personId":"10001","time":"0","path":"ftp://h:8010/a/b/r1.jpg","state":1,"type":"face_0"},
          {"personId":"STRANGERBABY","time":"57600000","path":"r2.jpg","state":4294967297,"type":"face_2"},
          {"personId":"10002","time":1505802056000}]})");
    ASSERT_TRUE(listing.ok) << listing.error;
    EXPECT_EQ(listing.pageLine, "pageInfo: index:0,length:20,total:3,size:1;");
    ASSERT_EQ(listing.recordLines.size(), 3u);
    EXPECT_EQ(listing.recordLines[0],
              "10001,1970-01-01 08:00:00,ftp://h:8010/a/b/r1.jpg,r1.jpg,1,face_0");
    // Exactly midnight shows the date alone; state is shown as a 32-bit integer.
    EXPECT_EQ(listing.recordLines[1], "STRANGERBABY,1970-01-02,r2.jpg,r2.jpg,1,face_2");
    // A missing path empties both the path and the file name column, a missing state reads as 0,
    // and a missing type leaves the trailing comma. The column count therefore stays the same.
    EXPECT_EQ(listing.recordLines[2], "10002,2017-09-19 14:20:56,,,0,");
    // The record without a path still gets a photo entry, so photos and recordLines can be matched
    // by index.
    ASSERT_EQ(listing.photos.size(), 3u);
    EXPECT_EQ(listing.photos[0].path, "ftp://h:8010/a/b/r1.jpg");
    EXPECT_EQ(listing.photos[0].fileName, "r1.jpg");
    EXPECT_EQ(listing.photos[1].fileName, "r2.jpg");
}

TEST(RecordListing, MissingPageMembersReadAsZeroAndEmptyRecordsListNothing) {
    // A total of 7 beside an empty record list is accepted: the page line repeats what pageInfo
    // says and is not counted from the records.
    const auto listing = listRecords(R"({"pageInfo":{"total":7},"records":[]})");
    ASSERT_TRUE(listing.ok);
    EXPECT_EQ(listing.pageLine, "pageInfo: index:0,length:0,total:7,size:0;");
    EXPECT_TRUE(listing.recordLines.empty());
}

TEST(RecordListing, DataOfAnotherShapeIsAnErrorNotACrash) {
    // Absent pageInfo is an error, unlike absent members inside it. Of the last two times, the row
    // of nines does not fit a signed 64-bit integer, while 9223372036854775807 is the largest one
    // that does and must be refused all the same.
    const char* cases[] = {
        "",
        "not json",
        "[]",
        R"({"records":[]})",
        R"({"pageInfo":[],"records":[]})",
        R"({"pageInfo":{},"records":{}})",
        R"({"pageInfo":{"index":"x"},"records":[]})",
        R"({"pageInfo":{},"records":[7]})",
        R"({"pageInfo":{},"records":[{"time":"12a"}]})",
        R"({"pageInfo":{},"records":[{"time":""}]})",
        R"({"pageInfo":{},"records":[{"time":"1","path":{}}]})",
        R"({"pageInfo":{},"records":[{"time":"99999999999999999999"}]})",
        R"({"pageInfo":{},"records":[{"time":"9223372036854775807"}]})",
    };
    for (const char* data : cases) {
        const auto listing = listRecords(data);
        EXPECT_FALSE(listing.ok) << data;
        EXPECT_FALSE(listing.error.empty()) << data;
    }
}

TEST(FaceListing, LinesAndPhotosWithMissingMembersEmpty) {
    // The second face has no personId, so its line starts with a comma instead of shifting the
    // other columns. The feature member does not appear in the line.
    const auto listing = listFaces(
        R"([{"personId":"10001","faceId":"f1","path":"ftp://h/a/f1.jpg","feature":"x"},
            {"faceId":"f2","path":"f2.jpg"}])");
    ASSERT_TRUE(listing.ok) << listing.error;
    EXPECT_EQ(listing.faceLines,
              (std::vector<std::string>{"10001,f1,ftp://h/a/f1.jpg", ",f2,f2.jpg"}));
    ASSERT_EQ(listing.photos.size(), 2u);
    EXPECT_EQ(listing.photos[0].fileName, "f1.jpg");
    EXPECT_EQ(listing.photos[1].fileName, "f2.jpg");
}

TEST(Listings, NestingBeyondTheReplyReadersLimitIsAnError) {
    // Builds arrays nested to the given depth: 2 gives "[[]]".
    const auto nested = [](std::size_t levels) {
        return std::string(levels, '[') + std::string(levels, ']');
    };
    // The deepest a terminal may send still lists (it is no face, so the
    // face listing refuses it by shape, not by depth).
    EXPECT_EQ(listFaces(nested(512)).error.find("JSON"), std::string::npos);
    // 513 is the first depth past the limit; 300000 is deep enough to exhaust the stack of a
    // parser that calls itself for each level.
    for (const std::size_t levels : {513, 300000}) {
        const auto faces = listFaces(nested(levels));
        EXPECT_FALSE(faces.ok);
        EXPECT_NE(faces.error.find("nested deeper than 512"), std::string::npos) << faces.error;
        EXPECT_FALSE(faces.faces.is_array());  // nothing for ./face.json
        // The nested text already sits inside an object, an array and another object, so 513
        // levels here make 516 in total.
        const auto records =
            listRecords(R"({"pageInfo":{},"records":[{"type":)" + nested(levels) + "}]}");
        EXPECT_FALSE(records.ok);
        EXPECT_NE(records.error.find("nested deeper than 512"), std::string::npos);
    }
}

TEST(FaceListing, DataOfAnotherShapeIsAnError) {
    // These cover a top level that is no array, text that is no JSON, an element that is no
    // object, and a path that is no string.
    for (const char* data : {"{}", "oops", "[1]", R"([{"path":[]}])"}) {
        const auto listing = listFaces(data);
        EXPECT_FALSE(listing.ok) << data;
        EXPECT_FALSE(listing.error.empty()) << data;
    }
}

}  // namespace
}  // namespace facedesk
