#pragma once
// Decoding of a callback request's parameters: the fields of a form body and
// of the query string, in that order, looked up by name without regard to case.
#include <string>
#include <string_view>
#include <vector>

namespace facedesk {

struct RequestParam {
    std::string name;
    std::string value;
};
using RequestParams = std::vector<RequestParam>;

// Replaces %XX escapes by their byte; with `plusIsBlank` also '+' by a blank
// (form fields). A '%' not followed by two hex digits stays as written.
std::string percentDecode(std::string_view text, bool plusIsBlank);

// An absolute-form target ("http://host:9901/x?a=1") as its origin form
// ("/x?a=1"); any other target as it is.
std::string originForm(std::string_view target);

// The request target up to the '?', and what follows it (empty if none).
std::string_view targetPath(std::string_view target);
std::string_view targetQuery(std::string_view target);

// True for "application/x-www-form-urlencoded", parameters such as a charset
// and letter case ignored.
bool isFormUrlEncoded(std::string_view contentType);

// Appends the fields of "a=1&b=2". Each '&'-separated piece is decoded whole
// and split at its first '='; a piece without '=' names nothing.
void appendFormFields(std::string_view encoded, RequestParams& out);

// The body's fields (only for a form content type) followed by the query's.
RequestParams requestParams(std::string_view target, std::string_view contentType,
                            std::string_view body);

// The value of the first parameter whose name matches (ASCII case ignored);
// empty when there is none.
std::string paramValue(const RequestParams& params, std::string_view name);

}  // namespace facedesk
