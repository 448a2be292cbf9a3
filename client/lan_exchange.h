#pragma once
// The one request/reply mechanism of the LAN operations. Each
// Offline_ operation is a LanOp declaration plus its fields and out-parameters;
// TOvira::lanRequest does the rest.
#include <string>
#include <string_view>

namespace facedesk {

enum class LanVerb { Get, Post };
// The member that decides success.
enum class LanSuccess { Success, ResultIsOne };
// What rltMsg receives from a parsed reply.
enum class LanMessage { Reply, Msg };

struct LanOp {
    std::string_view path;  // relative to OfflineUrl, letter case as on the wire
    LanVerb verb = LanVerb::Post;
    LanSuccess success = LanSuccess::Success;
    LanMessage message = LanMessage::Reply;
};

// One form field (POST) or query pair (GET) after "pass".
struct LanField {
    std::string_view name;
    std::string value;
};

// What an out-parameter receives.
enum class LanYield {
    Data,           // "data" read as text
    DataAsJson,     // "data" parsed again and written back compactly
    IdOfData,       // member "id" of data-as-JSON
    Reply,          // the whole reply as compact JSON text
    ReplyWhatever,  // the whole reply, written before success is decided
};

struct LanOut {
    LanYield yield;
    std::string* target;
};

}  // namespace facedesk
