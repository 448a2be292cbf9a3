// Pure pieces of the device client: form encoding, the field list, reading
// reply members, the JSON objects catalogue rows send inside fields, the FTP
// directory rule.
#include <gtest/gtest.h>

#include <stdexcept>

#include "client/form_fields.h"
#include "client/ftp_download.h"
#include "client/lan_exchange.h"
#include "client/reply_reader.h"

namespace facedesk {
namespace {

// These characters pass through unescaped, as in the standard web form encoding. The tilde is not
// among them, although it stays plain in a query.
TEST(WireFormEncode, KeepsLettersDigitsAndStarDashDotUnderscore) {
    EXPECT_EQ(formEncode("AZaz09*-._"), "AZaz09*-._");
}

// Escaping works on bytes, not characters: 张 is E5 BC A0 in UTF-8, so the two characters of the
// name give six escapes. The hex digits must be upper case.
TEST(WireFormEncode, BlankIsPlusAndEverythingElseIsUpperHexPerUtf8Byte) {
    EXPECT_EQ(formEncode("a b"), "a+b");
    EXPECT_EQ(formEncode("~+&=/%"), "%7E%2B%26%3D%2F%25");
    EXPECT_EQ(formEncode("张三"), "%E5%BC%A0%E4%B8%89");
    EXPECT_EQ(formEncode("{\"id\":\"1\"}"), "%7B%22id%22%3A%221%22%7D");
    // Line breaks are kept as they are, neither dropped nor turned into a single newline.
    EXPECT_EQ(formEncode("a\r\nb"), "a%0D%0Ab");
}

// Setting an empty value removes the name if it is there and does nothing otherwise, so an encoded
// list has no "name=" without a value.
TEST(WireFormFields, EmptyValueRemovesOrAddsNothingAndOrderIsKept) {
    FormFields f;
    f.set("pass", "");
    f.set("b", "2");
    f.set("a", "1");
    f.set("c", "x y");
    EXPECT_EQ(f.encoded(), "b=2&a=1&c=x+y");
    f.set("b", "");
    // A second set replaces the value in its old place. Were it appended instead, the result would
    // be "c=x+y&a=9".
    f.set("a", "9");
    EXPECT_EQ(f.encoded(), "a=9&c=x+y");
    f.clear();
    EXPECT_EQ(f.encoded(), "");
}

// Only a true member counts. A missing member, a null and a reply that is not an object all read
// as false without throwing, so callers need not check the shape first.
TEST(WireReplyReader, Success) {
    EXPECT_TRUE(memberSuccess(parseReply(R"({"success":true})")));
    EXPECT_FALSE(memberSuccess(parseReply(R"({"success":false})")));
    EXPECT_FALSE(memberSuccess(parseReply(R"({"result":1})")));
    EXPECT_FALSE(memberSuccess(parseReply(R"([1,2])")));
    EXPECT_FALSE(memberSuccess(parseReply(R"({"success":null})")));
}

// Numbers, numeric text and booleans are all turned into an integer. Whatever cannot be read gives
// 0, so a caller cannot tell an absent result from a real 0 or false.
TEST(WireReplyReader, ResultFollowsTheCloudRule) {
    EXPECT_EQ(memberResult(parseReply(R"({"result":1})")), 1);
    EXPECT_EQ(memberResult(parseReply(R"({"result":-3})")), -3);
    EXPECT_EQ(memberResult(parseReply(R"({"result":1.0})")), 1);
    EXPECT_EQ(memberResult(parseReply(R"({"result":"1"})")), 1);
    EXPECT_EQ(memberResult(parseReply(R"({"result":"12"})")), 12);
    EXPECT_EQ(memberResult(parseReply(R"({"result":true})")), 1);
    EXPECT_EQ(memberResult(parseReply(R"({"result":false})")), 0);
    EXPECT_EQ(memberResult(parseReply(R"({"result":"ok"})")), 0);
    // The whole text must be a number; reading just the leading digits would give 1 here and turn
    // a bad reply into a success.
    EXPECT_EQ(memberResult(parseReply(R"({"result":"1x"})")), 0);
    EXPECT_EQ(memberResult(parseReply(R"({"success":true})")), 0);
    EXPECT_EQ(memberResult(parseReply(R"("text")")), 0);
}

TEST(WireReplyReader, MsgAndData) {
    const Json r = parseReply(R"({"msg":"x","data":{"b":1,"a":[1,"张"]}})");
    EXPECT_EQ(memberMsg(r), "x");
    EXPECT_EQ(memberDataText(r), R"({"b":1,"a":[1,"张"]})");
    EXPECT_EQ(memberMsg(parseReply("{}")), "");
    EXPECT_EQ(memberDataText(parseReply("{}")), "");
    // A string gives its bare text without quotes, while other values give their compact JSON
    // text.
    EXPECT_EQ(memberDataText(parseReply(R"({"data":"A1B2"})")), "A1B2");
    EXPECT_EQ(memberDataText(parseReply(R"({"data":12})")), "12");
}

// A string is parsed and then written out again, which is why the blanks inside it disappear and
// both forms compare equal.
TEST(WireReplyReader, DataAsJsonIsTheSameForAStringHoldingJsonAndTheObject) {
    const Json asObject = parseReply(R"({"data":{"id":"10001","name":"张三"}})");
    const Json asString = parseReply(R"({"data":"{ \"id\" : \"10001\", \"name\":\"张三\" }"})");
    EXPECT_EQ(memberDataAsJson(asObject), R"({"id":"10001","name":"张三"})");
    EXPECT_EQ(memberDataAsJson(asString), memberDataAsJson(asObject));
    // Plain text such as a task id is not JSON and throws here, while memberDataText returns it.
    // The right reader depends on what the operation sends in data.
    EXPECT_THROW(memberDataAsJson(parseReply(R"({"data":"A1B2"})")), Json::exception);
}

TEST(WireReplyReader, NonJsonThrowsWithTheParserText) {
    try {
        parseReply("<html></html>");
        // Reached only if parseReply returns normally, which would mean the page was accepted.
        FAIL();
    } catch (const Json::exception& e) {
        EXPECT_NE(std::string(e.what()).find("parse error"), std::string::npos);
    }
}

// 512 levels are accepted. The refused replies wrap their arrays in an object, which makes them
// 514 and 200001 levels deep. The large one would use up the stack if the depth were not limited
// before recursing.
TEST(WireReplyReader, DeepNestingIsAParseErrorNotACrash) {
    const auto nested = [](std::size_t levels) {
        return std::string(levels, '[') + std::string(levels, ']');
    };
    EXPECT_EQ(compactText(parseReply(nested(512))), nested(512));
    for (const std::size_t levels : {513, 200000}) {
        try {
            parseReply(R"({"data":)" + nested(levels) + "}");
            ADD_FAILURE() << levels << " levels were accepted";
        } catch (const Json::exception& e) {
            EXPECT_NE(std::string(e.what()).find("parse error"), std::string::npos);
        }
    }
    // Brackets inside strings are text, not nesting.
    const std::string inString = R"({"msg":")" + std::string(100000, '[') + R"(\"{"})";
    // The text holds an escaped quote followed by a brace, so a depth count must also honour the
    // backslash to know that the string has not ended yet.
    EXPECT_EQ(memberMsg(parseReply(inString)), std::string(100000, '[') + "\"{");
}

// The one field in which a catalogue row packs its values.
std::string packed(std::string_view path, const LanArgs& args) {
    // The path must be in the catalogue, because the lookup result is dereferenced unchecked.
    const auto fields = encodeLanFields(*findLanOperation(path), args);
    EXPECT_EQ(fields.size(), 1u);
    // A failed EXPECT does not return, so the empty list has to be handled before indexing.
    return fields.empty() ? "" : fields[0].value;
}

// Empty values stay as members of the object, unlike empty form fields, which are left out.
TEST(WireLanObjects, PersonHasThreeStringMembersAlwaysPresent) {
    EXPECT_EQ(packed("person/create", {"10001", "张三", ""}),
              R"({"id":"10001","name":"张三","idcardNum":""})");
    EXPECT_EQ(packed("person/update", {"", "", ""}), R"({"id":"","name":"","idcardNum":""})");
}

// The first period is written as it is; each later one that is not empty adds a comma and its
// text. A gap in the middle therefore leaves no double comma, but an empty first period followed
// by a filled one gives a leading comma.
TEST(WireLanObjects, PasstimeJoining) {
    const auto joined = [](const char* p1, const char* p2, const char* p3) {
        const Json object = parseReply(packed("person/createPasstime", {"10001", p1, p2, p3}));
        EXPECT_EQ(object["personId"], "10001");
        return object["passtime"].get<std::string>();
    };
    EXPECT_EQ(joined("00:00:00,23:59:59", "", ""), "00:00:00,23:59:59");
    EXPECT_EQ(joined("08:00:00,12:00:00", "", "14:00:00,18:00:00"),
              "08:00:00,12:00:00,14:00:00,18:00:00");
    EXPECT_EQ(joined("", "08:00:00,12:00:00", ""), ",08:00:00,12:00:00");
    EXPECT_EQ(joined("a,b", "c,d", "e,f"), "a,b,c,d,e,f");
    EXPECT_EQ(joined("", "", ""), "");
    EXPECT_EQ(packed("person/createPasstime", {"10001", "a,b", "", ""}),
              R"({"personId":"10001","passtime":"a,b"})");
}

// The numeric mode becomes a JSON boolean: 0 gives false and 2 gives true, so it is not a
// comparison with 1.
TEST(WireLanObjects, WifiHasBooleanModeAndLowerCaseDns) {
    EXPECT_EQ(
        packed("setWifi", {"net", "pw", 0, "1.2.3.4", "1.2.3.1", "8.8.8.8"}),
        R"({"ssId":"net","pwd":"pw","isDHCPMod":false,"ip":"1.2.3.4","gateway":"1.2.3.1","dns":"8.8.8.8"})");
    EXPECT_EQ(parseReply(packed("setWifi", {"", "", 2, "", "", ""}))["isDHCPMod"], true);
}

// Encoding throws when there are fewer values than parameters, and when a field names something
// that is not among the parameters. Nothing is sent half filled.
TEST(WireLanObjects, ARowThatDoesNotFitItsValuesIsRefused) {
    const LanOperation& person = *findLanOperation("person/create");
    EXPECT_THROW(encodeLanFields(person, {"10001", "张三"}), std::invalid_argument);
    const LanOperation stray{.path = "x", .params = {{"a"}}, .fields = {{"b"}}};
    EXPECT_THROW(encodeLanFields(stray, {"1"}), std::invalid_argument);
}

// The URL is split at slashes and each piece from the fourth to the second last is written with a
// slash before it. The first URL splits into "ftp:", "", the host, "a", "b" and "f.jpg", which
// gives "/a/b". Empty pieces count too, hence "//a/" in the last case; too few pieces give an
// empty directory.
TEST(WireFtpDirectory, PiecesFourToSecondLast) {
    EXPECT_EQ(ftpDirectoryOf("ftp://192.168.1.185:8010/a/b/f.jpg"), "/a/b");
    EXPECT_EQ(ftpDirectoryOf("ftp://h:p/a/f.jpg"), "/a");
    EXPECT_EQ(ftpDirectoryOf("ftp://h:p/f.jpg"), "");
    EXPECT_EQ(ftpDirectoryOf("f.jpg"), "");
    EXPECT_EQ(ftpDirectoryOf("ftp://h//a//f.jpg"), "//a/");
}

// A name must be a single path component. Dots matter only when they are the whole name, so
// "..jpg" passes while ".." does not, and both kinds of slash are refused.
TEST(WireFtpDirectory, PlainFileNames) {
    EXPECT_TRUE(isPlainFileName("f.jpg"));
    EXPECT_TRUE(isPlainFileName("..jpg"));
    EXPECT_FALSE(isPlainFileName(""));
    EXPECT_FALSE(isPlainFileName("."));
    EXPECT_FALSE(isPlainFileName(".."));
    EXPECT_FALSE(isPlainFileName("a/b.jpg"));
    EXPECT_FALSE(isPlainFileName("../b.jpg"));
    EXPECT_FALSE(isPlainFileName("a\\b.jpg"));
    // The length is passed explicitly, since a plain literal would end at the zero byte and test
    // only "a".
    EXPECT_FALSE(isPlainFileName(std::string("a\0b", 3)));
    // FTP commands end at a line break, so a name holding one would be split into two commands.
    EXPECT_FALSE(isPlainFileName("a\r\nDELE b"));
}

}  // namespace
}  // namespace facedesk
