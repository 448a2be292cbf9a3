// Secrets are masked wherever they travel, and nothing else changes.
#include <gtest/gtest.h>

#include "exchanges/masking.h"

#include "exchanges/exchange_json.h"
#include "tests/exchanges/entry_fixture.h"

namespace facedesk {
namespace {

// One row of a table: the label is printed when the row fails, and input and expected are compared
// as whole texts, so a change outside the secret fails too.
struct MaskCase {
    const char* what;
    const char* input;
    const char* expected;  // equal to input: nothing to mask
};

// The mask functions return whether they changed anything, and the output counts only then;
// otherwise the caller goes on with its input, as here.
std::string maskedBody(const char* input, bool alsoData = false) {
    std::string out;
    return maskBody(input, out, alsoData) ? out : std::string(input);
}

TEST(Masking, BodiesAndQueries) {
    // Form names are compared decoded and without regard to case, but written back as they came:
    // p%61ss reads as pass and stays p%61ss. The match is on the whole name, so passtime and
    // passive are left alone. In wifiMsg only the value of pwd changes within the encoded JSON.
    // For JSON, a masked number or object becomes a string; the "}" inside a string must not end
    // the object early, and a value cut off before its closing quote gets one.
    const MaskCase cases[] = {
        {"form: pass first", "pass=12345678&personId=10001", "pass=***&personId=10001"},
        {"form: password change", "pass=1&oldPass=2&newPass=3", "pass=***&oldPass=***&newPass=***"},
        {"form: any letter case", "PASS=1&Token=abc&SIGN=f00", "PASS=***&Token=***&SIGN=***"},
        {"form: encoded name", "p%61ss=1&x=2", "p%61ss=***&x=2"},
        {"form: whole names only", "passtime=%7B%7D&personId=1&passive=1",
         "passtime=%7B%7D&personId=1&passive=1"},
        {"form: an empty password stays visible", "pass=&id=1", "pass=&id=1"},
        {"form: cloud auth", "appKey=K&timestamp=1700000000&sign=0123abcd",
         "appKey=K&timestamp=1700000000&sign=***"},
        {"form: JSON inside a field",
         "pass=1&wifiMsg=%7B%22ssId%22%3A%22lab%22%2C%22pwd%22%3A%22secret%22%7D",
         "pass=***&wifiMsg=%7B%22ssId%22%3A%22lab%22%2C%22pwd%22%3A%22***%22%7D"},
        {"form: secret last, as in a body cut short", "id=1&pass=1234", "id=1&pass=***"},
        {"JSON: string, number and object values",
         R"({"token":"t0k","n":{"appSecret":42,"sign":{"a":[1,"}"]}},"ok":true})",
         R"({"token":"***","n":{"appSecret":"***","sign":"***"},"ok":true})"},
        {"JSON: spacing kept", "{ \"pwd\" : \"x\" ,\n \"ssId\": \"pwd\" }",
         "{ \"pwd\" : \"***\" ,\n \"ssId\": \"pwd\" }"},
        {"JSON: escaped name", R"({"p\u0061ss":"x"})", R"({"p\u0061ss":"***"})"},
        {"JSON: shortened body", R"({"a":"b","token":"abcdef)", R"({"a":"b","token":"***")"},
        {"JSON: secret as a value only", R"({"name":"token","list":["pass"]})",
         R"({"name":"token","list":["pass"]})"},
        {"neither JSON nor form", "just text with pass inside", "just text with pass inside"},
    };
    for (const MaskCase& c : cases) EXPECT_EQ(maskedBody(c.input), c.expected) << c.what;
}

TEST(Masking, UrlQueryOnly) {
    // Only what lies between ? and # is searched. In the last row the value of sign ends at the #,
    // and pass=p after it is kept, just as the path /pass/token is.
    const MaskCase cases[] = {
        {"LAN GET", "http://127.0.0.2:8090/findRecords?pass=1234&personId=10001&startTime=0",
         "http://127.0.0.2:8090/findRecords?pass=***&personId=10001&startTime=0"},
        {"cloud GET", "http://h:8006/v1/A/device?versionNo=v1&appId=A&token=T&deviceKey=",
         "http://h:8006/v1/A/device?versionNo=v1&appId=A&token=***&deviceKey="},
        {"path named like a secret", "http://h/pass/token", "http://h/pass/token"},
        {"fragment kept", "http://h/x?sign=s#pass=p", "http://h/x?sign=***#pass=p"},
    };
    for (const MaskCase& c : cases) {
        std::string out;
        EXPECT_EQ(maskUrl(c.input, out) ? out : std::string(c.input), c.expected) << c.what;
    }
}

TEST(Masking, EntryAndAuthToken) {
    ExchangeEntry auth;
    auth.kind = ExchangeKind::Cloud;
    auth.url = "http://127.0.0.3:8006/v1/APP/auth";
    auth.operation = "auth";
    auth.requestHeaders = {{"Content-Type", "application/x-www-form-urlencoded"}, {"token", "t"}};
    auth.requestBody = "appKey=K&timestamp=1&sign=abc";
    auth.requestBodySize = auth.requestBody.size();
    // "data" stands at two depths on purpose: in a cloud auth reply the outer one is the token and
    // is masked, the one inside "more" is not.
    auth.responseBody = R"({"result":1,"data":"TOKEN-123","msg":"ok","more":{"data":"x"}})";

    const ExchangeEntry m = maskedEntry(auth);
    EXPECT_EQ(m.requestBody, "appKey=K&timestamp=1&sign=***");
    // The body shrinks from sign=abc's original text or grows with the mask, but the recorded size
    // is carried over unchanged.
    EXPECT_EQ(m.requestBodySize, auth.requestBodySize) << "the size tells what went on the wire";
    EXPECT_EQ(m.requestHeaders[1].second, "***");
    EXPECT_EQ(m.responseBody, R"({"result":1,"data":"***","msg":"ok","more":{"data":"x"}})");

    // "data" of any other reply is no secret.
    ExchangeEntry lan = auth;
    // The reply body is kept from the auth entry, so only the kind, URL and operation decide that
    // its "data" stays. The headers and request body are cleared because their token and sign
    // would be masked in any entry, and the empty pass= gives nothing to mask.
    lan.kind = ExchangeKind::Lan;
    lan.url = "http://127.0.0.2:8090/getDeviceKey?pass=";
    lan.operation = "getDeviceKey";
    lan.requestHeaders.clear();
    lan.requestBody.clear();
    ExchangeEntry untouched;
    // False means that nothing needed masking, which is what lets a caller use the entry as it is.
    EXPECT_FALSE(maskEntryInto(lan, untouched));
    // With true, secrets are shown: even the auth token comes through.
    EXPECT_EQ(entryForDisplay(auth, true).responseBody, auth.responseBody);
}

// The log's writer masks views of packed entries: the same bytes must come out.
TEST(Masking, ViewsMaskLikeEntries) {
    ExchangeEntry auth;
    auth.kind = ExchangeKind::Cloud;
    auth.url = "http://127.0.0.3:8006/v1/APP/auth?token=T&x=1";
    // "Sign" tests the letter case of header names, and the token that already reads *** tests
    // masking something twice.
    auth.requestHeaders = {{"Host", "h"}, {"Sign", "s"}, {"token", "***"}};
    auth.requestBody = "appKey=K&sign=abc";
    auth.responseHeaders = {{"pwd", "p"}};
    auth.responseBody = R"({"result":1,"data":"TOKEN-123"})";
    for (const ExchangeEntry& e :
         {auth, test::lanGet(), test::callbackIn(), test::ftpPhoto(), test::pushLine()}) {
        // These buffers are declared outside the calls and live until the line is written, since a
        // view refers to text and headers held elsewhere.
        std::vector<HeaderView> headers;
        const ExchangeEntryView view = entryView(e, headers);
        MaskedTexts texts;
        ExchangeEntryView masked;
        ExchangeEntry scratch;
        const bool changed = maskViewInto(view, texts, masked);
        EXPECT_EQ(changed, maskEntryInto(e, scratch)) << e.url;
        std::string line;
        // When nothing changed, the plain view is the one to write; masked is used only after a
        // true result.
        appendExchangeJsonLine(line, changed ? masked : view);
        // Comparing the written lines covers both forms at once, though a view and an entry are
        // different types.
        EXPECT_EQ(line, exchangeJsonLine(maskedEntry(e)));
    }
}

}  // namespace
}  // namespace facedesk
