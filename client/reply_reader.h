#pragma once
// Reading the members of a terminal's or the platform's JSON reply.
#include <nlohmann/json.hpp>
#include <string>

namespace facedesk {

using Json = nlohmann::ordered_json;

// Parses `text`; throws nlohmann::json::exception (with the parser's text) when
// it is not JSON or nests deeper than 512 levels.
Json parseReply(const std::string& text);
// Compact JSON text, non-ASCII written as it is.
std::string compactText(const Json& value);

bool memberSuccess(const Json& reply);      // "success" as Boolean; missing: false
long long memberResult(const Json& reply);  // "result" as integer; missing: 0
std::string memberMsg(const Json& reply);   // "msg" as text; missing: empty
// "data" as text: a string gives its content, anything else its compact JSON
// text, a missing member an empty text.
std::string memberDataText(const Json& reply);
// "data" as text parsed again as JSON and written back compactly (so a string
// holding JSON and the same object give the same text). Throws when unparsable.
std::string memberDataAsJson(const Json& reply);

}  // namespace facedesk
