#pragma once
// The one request encoder of the LAN and cloud requests (client and hidden
// page): method, base URL, path pieces and ordered fields in, the exact URL
// and form body out.
#include <string>
#include <string_view>
#include <vector>

#include "client/http_transport.h"

namespace facedesk {

struct RequestField {
    std::string_view name;
    std::string_view value;
};

struct RequestSpec {
    HttpMethod method = HttpMethod::Get;
    std::string_view base;               // "http://host:port/", used as it is
    std::vector<std::string_view> path;  // pieces, joined by "/"; an empty piece keeps its slash
    std::vector<RequestField> fields;    // in the order sent
};

struct EncodedRequest {
    HttpMethod method = HttpMethod::Get;
    std::string url;
    std::string body;  // the form of a POST or PUT; empty otherwise
};

// GET and DELETE carry the fields as a query: every pair is written, an empty
// value as "name=". POST and PUT carry them as a form (HTML form encoding, an
// empty value left out). Path pieces and query names and values are
// percent-encoded, so a blank or a "/" inside a value never changes the
// request's shape.
EncodedRequest encodeRequest(const RequestSpec& spec);

// RFC 3986: letters, digits and -._~ stay, every other byte becomes %XX
// (upper-case hex).
void appendPercentEncoded(std::string& out, std::string_view text);

// A fixed route such as "person/create" as its pieces.
std::vector<std::string_view> routePieces(std::string_view route);

// The pieces joined by "/", unencoded: how a log names the operation.
std::string joinedPath(const std::vector<std::string_view>& pieces);

}  // namespace facedesk
