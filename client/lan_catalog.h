#pragma once
// The catalogue of LAN operations, the one place an operation is described.
// A row says how the request is made (path, verb, the fields after "pass" in
// order and how each is encoded from the operation's parameters) and how the
// reply is read (the member that decides success, what rltMsg receives, what
// each out-parameter receives). TOvira's Offline_ methods, the batch engine,
// the command line (its runs, `operations` and `help`) and the simulator's
// routing all read these rows; README.md tells how to add one.
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace facedesk {

class TOvira;

enum class LanVerb { Get, Post, Ftp };
// The member that decides success: "success" true, or "result" equal to 1.
enum class LanSuccess { Success, ResultIsOne };
// What rltMsg receives from a parsed reply: the whole reply, or its "msg".
enum class LanMessage { Reply, Msg };
// What an out-parameter receives on success.
enum class LanYield {
    Data,           // "data" read as text
    DataAsJson,     // "data" parsed again and written back compactly
    IdOfData,       // member "id" of data-as-JSON
    Reply,          // the whole reply as compact JSON text
    ReplyWhatever,  // the whole reply, written before success is decided
};

enum class LanParamKind {
    Text,         // sent as typed
    Number,       // a decimal whole number (32-bit unless `wide`)
    Flag,         // true/false (also 1/0)
    PictureFile,  // typed: a JPEG or BMP file, sent as Base64; "-1" is passed on as it is
};

struct LanParam {
    std::string_view name;  // the operation's own name for it
    LanParamKind kind = LanParamKind::Text;
    std::string_view help;          // in the installer's words
    std::string_view defaultValue;  // as typed; empty: an empty value
    bool wide = false;              // a 64-bit number
    bool lines = false;             // a picture sent in the MIME line form (CR LF every 76)
    bool nowWhenEmpty = false;      // a wide number whose empty value is the current time stamp
    bool crlf = false;              // a text whose typed line breaks are sent as CR LF
};

// How a member of a JSON field's object is written.
enum class LanJson {
    AsParam,  // by the parameter's kind: text a string, number an integer, flag a Boolean
    NonZero,  // a number written as a Boolean: false for 0, true otherwise
    Periods,  // the `from` parameters joined by ",": the first always, the others when not empty
};

struct LanMember {
    std::string_view name;  // also the parameter it comes from, unless `from` names them
    LanJson as = LanJson::AsParam;
    std::vector<std::string_view> from = {};
};

enum class LanEncoding {
    Param,       // the parameter of the same name: a text as it is, a number in decimal
    Object,      // a JSON object of `members`, in their order, as compact text
    Constant,    // the fixed text `value`
    ClockStamp,  // milliseconds from 1970-01-01 08:00:00 to now, both on this computer's clock
};

// One form field (POST) or query pair (GET) after "pass".
struct LanField {
    std::string_view name;
    LanEncoding encoding = LanEncoding::Param;
    std::string_view value = {};          // Constant
    std::vector<LanMember> members = {};  // Object
};

struct LanOperation {
    std::string_view path;  // relative to the terminal's URL, letter case as on the wire
    LanVerb verb = LanVerb::Post;
    std::string_view summary;  // one line, in the installer's words
    std::vector<LanParam> params = {};
    // The fields after "pass", in the order sent; empty: every parameter as
    // a field of its own name, in the order of the parameters.
    std::vector<LanField> fields = {};
    LanSuccess success = LanSuccess::Success;
    LanMessage message = LanMessage::Reply;
    // One per out-parameter, in order; filled on success only (ReplyWhatever excepted).
    std::vector<LanYield> yields = {};
    std::string_view about = {};  // more for `help`, in the installer's words
};

// One parameter's value: the text sent, and the number or flag read from it.
struct LanArg {
    LanArg() = default;
    LanArg(std::string value) : text(std::move(value)) {}
    LanArg(const char* value) : text(value) {}
    LanArg(std::int32_t value) : LanArg(std::int64_t{value}) {}
    LanArg(std::int64_t value) : text(std::to_string(value)), number(value) {}
    LanArg(bool value) : text(value ? "true" : "false"), flag(value) {}

    std::string text;  // as typed; for a picture file, the Base64 to send
    std::int64_t number = 0;
    bool flag = false;
};
using LanArgs = std::vector<LanArg>;

// Values by parameter name, as typed; a missing name takes its default.
using LanValues = std::map<std::string, std::string, std::less<>>;

struct LanCallResult {
    bool sent = false;    // false: a value was refused and nothing went to the terminal
    bool ok = false;      // the terminal reported success
    std::string data;     // the last out-parameter's text, when the operation has one
    std::string message;  // the client's rltMsg, or why a value was refused
};

// Picture files above this size are refused before anything is read whole.
inline constexpr std::size_t kLanPictureFileLimit = 8 * 1024 * 1024;

// Every operation, in the order of the terminal's index.
const std::vector<LanOperation>& lanOperations();
// By path ("person/create"); null when there is none.
const LanOperation* findLanOperation(std::string_view path);
// "GET", "POST" or "FTP".
std::string_view lanVerbName(LanVerb verb);

// Parses `values` against the parameters: every value must belong to a
// parameter and read as its kind. False with the reason in `error`.
bool parseLanValues(const LanOperation& op, const LanValues& values, LanArgs& args,
                    std::string& error);
// Parses, then runs the operation on `client` (already initialised).
LanCallResult runLanOperation(TOvira& client, const LanOperation& op, const LanValues& values);

}  // namespace facedesk
