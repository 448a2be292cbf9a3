// The rows of the LAN operation catalogue, in the order of the terminal's
// index. Each row is the whole description of one operation: see
// client/lan_catalog.h for what its members mean.
#include "client/lan_catalog.h"

namespace facedesk {

namespace {

using enum LanVerb;
using enum LanParamKind;
using enum LanSuccess;
using enum LanYield;

// Shared by the rows that call this value personId, such as face/find and person/deletePasstime.
// The rows person/delete and person/find call it id, so this constant can't stand in there. An
// edit to the name, help or default here changes each row that lists it.
const LanParam kPersonId{"personId", Text, "person identifier", "10001"};
// In face/createOrUpdate, face/create and face/update it comes second, after kPersonId, and the
// Offline_ methods pass their values by that position. In face/delete it stands alone: a face is
// deleted by its own id, without the person.
const LanParam kFaceId{"faceId", Text, "face identifier", "10001"};
// Used by face/createOrUpdate and face/create. It leaves `lines` at its default, which is the one
// difference from kPictureLines, so choose between the two by what the operation needs and not by
// the name or help, which are the same.
const LanParam kPictureUnbroken{"imgBase64", PictureFile, "face photo file (JPEG or BMP)", ""};
// Used by face/update. Designated initializers let it set `lines` without spelling out the members
// in between. The row device/setActScreenImg sets `lines` too but writes its own parameter because
// its help text differs, while changeLogo leaves it unset.
const LanParam kPictureLines{.name = "imgBase64",
                             .kind = PictureFile,
                             .help = "face photo file (JPEG or BMP)",
                             .lines = true};

// The order is a contract with the callers: Offline_createPerson, Offline_personCreate and
// Offline_personUpdate pass {id, name, idcardNum} by position. A person without a card still needs
// an empty third value, because a wrong argument count throws std::invalid_argument. The names
// must also match the members of kPersonField: renaming "name" here alone would leave the field
// naming a parameter the row does not have, which throws as well.
const std::vector<LanParam> kPersonParams{
    {"id", Text, "person identifier", "10001"},
    {"name", Text, "person name", "张三"},
    {"idcardNum", Text, "ID or IC card number", ""},
};
// A person travels as one JSON object.
const LanField kPersonField{.name = "person",
                            .encoding = LanEncoding::Object,
                            .members = {{"id"}, {"name"}, {"idcardNum"}}};

// Shared by findRecords and findICRecords, whose methods pass five values in exactly this order.
// Pages count from 0, so length 20 with index 2 asks for the 41st to 60th record. The two limits
// are Text and not a date kind because they carry different forms: "0" for no limit, a full
// date-time, or the date form with "-00-00-00" that recordLimit makes for older terminals.
const std::vector<LanParam> kRecordParams{
    {"personId", Text, "person whose records are wanted; -1: every person's records", "10001"},
    {"length", Number, "records per page", "20"},
    {"index", Number, "page number, from 0", "0"},
    {"startTime", Text, "start: 0 (no limit) or yyyy-mm-dd hh:mm:ss", "0"},
    {"endTime", Text, "end: 0 (no limit) or yyyy-mm-dd hh:mm:ss", "0"},
};
// One text serves both record rows, so it has to stay true of face and card records alike. The
// adjacent literals are joined without a separator, so each piece but the last ends with its own
// space. The view points at a literal and stays valid for the whole run.
constexpr std::string_view kRecordsAbout =
    "Prints one page of the records as JSON: pageInfo (index, length, total, size) and records "
    "(personId, time in milliseconds, the photo's path on the terminal's FTP service, state, "
    "type). personId -1 lists every person's records; a person with no records gives an empty "
    "page.";

// The parameter set, member by member in the terminal's order.
const std::vector<LanParam> kConfigParams{
    {"companyName", Text, "name the terminal shows", "人脸识别"},
    {"identifyDistance", Number, "recognition distance class, 0: no limit", "0"},
    {"ttsMod", Number, "speech synthesis: 1 on, 2 off", "1"},
    {"serialPortMod", Number, "serial port: 1 door, 2 user ID, 3 Wiegand", "1"},
    {"showNameMod", Text, "name display template", "{name}"},
    {"identifyScores", Number, "recognition score threshold", "80"},
    {"saveIdentifyTime", Number, "interval between recognitions of one person", "0"},
    {"isReboot", Flag, "restart automatically", "true"},
    {"ttsModType", Number, "voice: 1 none, 2 name, 100 custom", "2"},
    {"ttsModContent", Text, "custom voice template", "{name}"},
    {"displayModType", Number, "display: 1 name, 100 custom", "1"},
    {"displayModContent", Text, "custom display template", "{name}"},
    {"comModType", Number, "serial output: 1 to 4, 100 custom", "1"},
    {"comModContent", Text, "custom serial output template", "#WG{idcardNum}#"},
    {"slogan", Text, "slogan", ""},
    {"intro", Text, "company introduction", ""},
    {"recStrangerType", Number, "strangers: 1 not recognised, 2 recognised", "1"},
    {"recStrangerTimesThreshold", Text, "attempts before a stranger counts (1-10)", "3"},
    {"ttsModStrangerType", Text, "stranger voice: 1 none, 2 alarm, 100 custom", "1"},
    {"ttsModStrangerContent", Text, "custom stranger announcement", "注意陌生人"},
    {"multiplayerDetection", Number, "1 several faces, 2 the largest face", "1"},
    {"recRank", Number, "1 without liveness check, 3 with it", "1"},
    {"wg", Text, "Wiegand output template", "#WG{idcardNum}#"},
    {"delayTimeForCloseDoor", Number, "door-open delay in ms", "500"},
};

// Every parameter as a member of the same name, in order.
std::vector<LanMember> membersOf(const std::vector<LanParam>& params) {
    // Starts empty and grows in step with `params`, so the result has the same length and order;
    // an empty parameter list gives an empty object description.
    std::vector<LanMember> members;
    // Only the name is given, so the rest of the member keeps its defaults, just as {"id"} does in
    // kPersonField. A member that needs another JSON form, like isDHCPMod in setWifi, has to be
    // written out by hand. For setConfig this yields 24 members, and a parameter added to
    // kConfigParams joins the object without a second edit.
    for (const LanParam& p : params) members.push_back({p.name});
    return members;
}

// A row states just what differs from the defaults: `verb` appears for Get and Ftp, `success`
// where ResultIsOne is required, `message` where Msg is. lanCall finds a row by its path, so a
// path changed here must change in the calling method too. `yields` pairs with the caller's outs
// by position: in person/create, IdOfData fills guid and DataAsJson fills reData. The DownloadImg
// row describes parameters, but TOvira::Offline_DownloadImg runs its own FTP transfer and does not
// pass through lanCall.
std::vector<LanOperation> buildOperations() {
    // Members must follow their declaration order (path, verb, summary, params, fields and so on),
    // or the row does not compile. Several parameters can share one field: createPasstime with
    // periods "08:00:00,12:00:00", "" and "14:00:00,18:00:00" sends one passtime of
    // "08:00:00,12:00:00,14:00:00,18:00:00". Mind the DHCP codes: setNetInfo takes 2 as manual,
    // but setWifi turns its number into a Boolean by NonZero, so 0 is manual there and 2 would
    // switch DHCP on.
    return {
        {.path = "getDeviceKey",
         .verb = Get,
         .summary = "read the serial number",
         .yields = {Data},
         .about = "Prints the terminal's serial number (its device key)."},
        // Persons and faces
        {.path = "person/createOrUpdate",
         .summary = "create a person, or change the one with the same id",
         .params = kPersonParams,
         .fields = {kPersonField},
         .yields = {IdOfData, DataAsJson}},
        {.path = "person/create",
         .summary = "create a person",
         .params = kPersonParams,
         .fields = {kPersonField},
         .message = LanMessage::Msg,
         .yields = {IdOfData, DataAsJson}},
        {.path = "person/update",
         .summary = "change a person's name or card number",
         .params = kPersonParams,
         .fields = {kPersonField},
         .message = LanMessage::Msg},
        {.path = "person/delete",
         .summary = "delete a person",
         .params = {{"id", Text, "person identifier", "10001"}}},
        {.path = "person/find",
         .verb = Get,
         .summary = "look up a person",
         .params = {{"id", Text, "person identifier", "10001"}},
         .yields = {DataAsJson}},
        {.path = "face/createOrUpdate",
         .summary = "register a face photo, or replace the one with the same face id",
         .params = {kPersonId, kFaceId, kPictureUnbroken},
         .success = ResultIsOne,
         .yields = {Data, Data}},
        {.path = "face/create",
         .summary = "register a face photo",
         .params = {kPersonId, kFaceId, kPictureUnbroken},
         .message = LanMessage::Msg,
         .yields = {Data, Data}},
        {.path = "face/update",
         .summary = "replace a face photo",
         .params = {kPersonId, kFaceId, kPictureLines},
         .message = LanMessage::Msg},
        {.path = "face/delete", .summary = "delete a face photo", .params = {kFaceId}},
        {.path = "face/takeImg",
         .summary = "let the terminal take a face photo with its camera",
         .params = {kPersonId}},
        {.path = "face/find",
         .summary = "list a person's faces",
         .params = {kPersonId},
         .yields = {Data},
         .about = "Prints the person's faces as JSON, each with its photo's path on the "
                  "terminal's FTP service."},
        {.path = "face/deletePerson",
         .summary = "delete all faces of a person",
         .params = {kPersonId}},
        {.path = "face/icCardRegist",
         .summary = "start registering an IC card for a person",
         .params = {kPersonId},
         .yields = {Data}},
        // Access times and validity
        {.path = "person/createPasstime",
         .summary = "let a person in during up to three daily periods",
         .params = {kPersonId,
                    {"passtime1", Text, "first period hh:mm:ss,hh:mm:ss", "00:00:00,23:59:59"},
                    {"passtime2", Text, "second period, or empty", ""},
                    {"passtime3", Text, "third period, or empty", ""}},
         .fields = {{.name = "passtime",
                     .encoding = LanEncoding::Object,
                     .members = {{"personId"},
                                 {"passtime",
                                  LanJson::Periods,
                                  {"passtime1", "passtime2", "passtime3"}}}}},
         .success = ResultIsOne},
        {.path = "person/deletePasstime",
         .summary = "drop a person's daily periods",
         .params = {kPersonId}},
        {.path = "person/permissionsCreate",
         .summary = "let a person in until a moment",
         .params = {kPersonId,
                    {"time", Text, "last valid moment yyyy-mm-dd hh:mm:ss", "2028-03-15 23:59:59"}},
         .success = ResultIsOne},
        {.path = "person/permissionsDelete",
         .summary = "drop a person's validity limit",
         .params = {kPersonId},
         .success = ResultIsOne},
        // Records and photos
        {.path = "findRecords",
         .verb = Get,
         .summary = "list face recognition records (one page)",
         .params = kRecordParams,
         .yields = {DataAsJson},
         .about = kRecordsAbout},
        {.path = "findICRecords",
         .verb = Get,
         .summary = "list card recognition records (one page)",
         .params = kRecordParams,
         .yields = {DataAsJson},
         .about = kRecordsAbout},
        {.path = "deleteRecords",
         .summary = "delete records up to a moment",
         .params = {{"time", Text, "yyyy-mm-dd hh:mm:ss", "2017-09-19 14:21:35"}},
         .yields = {Data}},
        {.path = "deleteRecordsByUnixTime",
         .summary = "delete records up to a time stamp",
         .params = {{.name = "unixTime",
                     .kind = Number,
                     .help = "milliseconds from 1970-01-01 08:00:00 on this computer's clock; "
                             "empty: now",
                     .wide = true,
                     .nowWhenEmpty = true}},
         .yields = {Data}},
        {.path = "DownloadImg",
         .verb = Ftp,
         .summary = "fetch a record or face photo from the terminal's FTP service",
         .params = {{"ftpUrl", Text, "the photo's URL as a reply names it", ""},
                    {"ASourceFile", Text, "remote file name; empty: the URL's last part", ""},
                    {"ADestFile", Text, "local file; empty: the remote name in this folder", ""}}},
        // Configuration and display
        {.path = "setConfig",
         .summary = "set the whole parameter set",
         .params = kConfigParams,
         .fields = {{.name = "config",
                     .encoding = LanEncoding::Object,
                     .members = membersOf(kConfigParams)}},
         .yields = {DataAsJson}},
        {.path = "changeLogo",
         .summary = "change the logo",
         .params = {{"imgBase64", PictureFile,
                     "logo picture file (JPEG or BMP); -1 clears the logo", ""}}},
        {.path = "setScreenOrt",
         .summary = "set the screen orientation",
         .params = {{"orientation", Number, "1 landscape, 2 portrait", "1"}},
         .yields = {Reply}},
        {.path = "device/setScreenMode",
         .summary = "set the big-screen mode",
         .params = {{"screenMode", Number, "1 traditional, 2 custom", "1"}}},
        {.path = "device/setActScreenImg",
         .summary = "set the big-screen background",
         .params = {{.name = "imgBase64",
                     .kind = PictureFile,
                     .help = "background picture file (JPEG or BMP, under 1920x1080)",
                     .lines = true}}},
        {.path = "setBigScreenInfo",
         .summary = "set the big-screen text",
         .params = {{.name = "info",
                     .help = "the text, line breaks included",
                     .defaultValue = "Veltra智能科技有限公司",
                     .crlf = true}}},
        // Administration
        {.path = "setPassWord",
         .summary = "change the terminal's password",
         .params = {{"oldPass", Text, "current password", ""},
                    {"newPass", Text, "new password", ""}},
         .yields = {Data}},
        {.path = "setNetInfo",
         .summary = "change the wired network settings",
         .params = {{"isDHCPMod", Number, "1 DHCP, 2 manual", "1"},
                    {"ip", Text, "new address", ""},
                    {"gateway", Text, "gateway", ""},
                    {"subnetMask", Text, "subnet mask", ""},
                    {"DNS", Text, "DNS server", ""}},
         .about = "The terminal moves to its new address: reach it there afterwards."},
        {.path = "setWifi",
         .summary = "change the wireless network settings",
         .params = {{"ssId", Text, "network name", ""},
                    {"pwd", Text, "network password", ""},
                    {"isDHCPMod", Number, "0 manual, otherwise DHCP", "1"},
                    {"ip", Text, "address", ""},
                    {"gateway", Text, "gateway", ""},
                    {"dns", Text, "DNS server", ""}},
         .fields = {{.name = "wifiMsg",
                     .encoding = LanEncoding::Object,
                     .members = {{"ssId"},
                                 {"pwd"},
                                 {"isDHCPMod", LanJson::NonZero},
                                 {"ip"},
                                 {"gateway"},
                                 {"dns"}}}}},
        {.path = "setIdentifyCallBack",
         .summary = "set the recognition callback URL",
         .params = {{"callbackUrl", Text, "URL", "http://192.168.1.188:9901/attendance"}},
         .yields = {Data}},
        {.path = "setDeviceHeartBeat",
         .summary = "set the heartbeat callback URL",
         .params = {{"url", Text, "URL", "http://192.168.1.188:9901/heartbeat"}},
         .yields = {Data}},
        {.path = "setImgRegCallBack",
         .summary = "set the photo registration callback URL",
         .params = {{"url", Text, "URL", "http://192.168.1.188:9901/imgreg"}},
         .yields = {Data}},
        {.path = "restartDevice", .summary = "restart the terminal"},
        {.path = "setTime",
         .summary = "set the terminal's clock to this computer's",
         .fields = {{.name = "timestamp", .encoding = LanEncoding::ClockStamp}},
         .yields = {Reply}},
        {.path = "device/reset",
         .summary = "reset the terminal to its factory state",
         .fields = {{.name = "delete", .encoding = LanEncoding::Constant, .value = "false"}},
         .yields = {ReplyWhatever}},
        {.path = "device/openDoorControl", .summary = "open the door"},
    };
}

}  // namespace

// Do not call this from the initializer of a global in another file. The rows copy kPersonParams,
// kConfigParams and the other constants above, and those vectors may still be empty while the
// program's globals are being set up.
const std::vector<LanOperation>& lanOperations() {
    // Built on the first call and kept until the program ends, so later calls cost nothing and
    // references to rows stay valid. The language makes this first call safe between threads; if
    // building throws, the next call tries again.
    static const std::vector<LanOperation> operations = buildOperations();
    return operations;
}

}  // namespace facedesk
