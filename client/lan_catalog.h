#pragma once
// The registry of LAN operations: one entry per Offline_ operation of TOvira,
// with its terminal path, verb and parameters (in the order the operation
// sends them), and a run function that parses typed-in values and calls the
// TOvira method. The batch engine and the command line reach terminals
// through it, so every caller gets the window's encodings.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace facedesk {

class TOvira;

enum class LanParamKind {
    Text,         // sent as typed
    Number,       // a decimal whole number (32-bit unless `wide`)
    Flag,         // true/false (also 1/0)
    PictureFile,  // a JPEG or BMP file, sent as Base64; "-1" is passed on as it is
};

struct LanParam {
    std::string_view name;  // the operation's own name for it
    LanParamKind kind = LanParamKind::Text;
    std::string_view help;
    std::string_view defaultValue;  // as typed; empty: an empty value
    bool wide = false;              // a 64-bit number
    bool lines = false;             // a picture sent in the MIME line form (CR LF every 76)
};

// One parsed parameter value.
struct LanArg {
    std::string text;  // as typed; for a picture file, the Base64 to send
    std::int64_t number = 0;
    bool flag = false;
};
using LanArgs = std::vector<LanArg>;

struct LanOperation {
    std::string_view path;    // relative to the terminal's URL; "DownloadImg" for the FTP photo
    std::string_view verb;    // "GET", "POST" or "FTP"
    std::string_view method;  // the TOvira member, e.g. "Offline_SetTime"
    std::string_view summary;
    std::vector<LanParam> params;
    // True when the operation hands back a data text (its out-parameter).
    bool yieldsData = false;
    // Calls the method; `args` holds one parsed value per parameter, in order.
    bool (*run)(TOvira& client, const LanArgs& args, std::string& data) = nullptr;
};

// Values by parameter name, as typed; a missing name takes its default.
using LanValues = std::map<std::string, std::string, std::less<>>;

struct LanCallResult {
    bool sent = false;    // false: a value was refused and nothing went to the terminal
    bool ok = false;      // the terminal reported success
    std::string data;     // the out-parameter text, when the operation has one
    std::string message;  // the client's rltMsg, or why a value was refused
};

// Picture files above this size are refused before anything is read whole.
inline constexpr std::size_t kLanPictureFileLimit = 8 * 1024 * 1024;

// Every operation, in the order of the terminal's index.
const std::vector<LanOperation>& lanOperations();
// By path ("person/create") or by method name ("Offline_personCreate").
const LanOperation* findLanOperation(std::string_view name);

// Parses `values` against the parameters: every value must belong to a
// parameter and read as its kind. False with the reason in `error`.
bool parseLanValues(const LanOperation& op, const LanValues& values, LanArgs& args,
                    std::string& error);
// Parses, then calls the operation on `client` (already initialised).
LanCallResult runLanOperation(TOvira& client, const LanOperation& op, const LanValues& values);

}  // namespace facedesk
