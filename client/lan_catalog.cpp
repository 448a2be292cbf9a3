#include "client/lan_catalog.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "callbacks/callback_record.h"
#include "client/ovira.h"
#include "common/base64.h"
#include "common/time_stamps.h"

namespace facedesk {

namespace {

using enum LanParamKind;

// Short names for the run functions: argument i as text, number or flag.
const std::string& t(const LanArgs& a, std::size_t i) {
    return a[i].text;
}
std::int32_t n(const LanArgs& a, std::size_t i) {
    return static_cast<std::int32_t>(a[i].number);  // range checked by the parser
}

// The file name of a photo URL: the part after its last "/".
std::string fileNameOf(const std::string& url) {
    const auto slash = url.rfind('/');
    return slash == std::string::npos ? url : url.substr(slash + 1);
}

DeviceConfig configOf(const LanArgs& a) {
    DeviceConfig c;
    c.companyName = t(a, 0);
    c.identifyDistance = n(a, 1);
    c.ttsMod = n(a, 2);
    c.serialPortMod = n(a, 3);
    c.showNameMod = t(a, 4);
    c.identifyScores = n(a, 5);
    c.saveIdentifyTime = n(a, 6);
    c.isReboot = a[7].flag;
    c.ttsModType = n(a, 8);
    c.ttsModContent = t(a, 9);
    c.displayModType = n(a, 10);
    c.displayModContent = t(a, 11);
    c.comModType = n(a, 12);
    c.comModContent = t(a, 13);
    c.slogan = t(a, 14);
    c.intro = t(a, 15);
    c.recStrangerType = n(a, 16);
    c.recStrangerTimesThreshold = t(a, 17);
    c.ttsModStrangerType = t(a, 18);
    c.ttsModStrangerContent = t(a, 19);
    c.multiplayerDetection = n(a, 20);
    c.recRank = n(a, 21);
    c.wg = t(a, 22);
    c.delayTimeForCloseDoor = n(a, 23);
    return c;
}

const LanParam kPersonId{"personId", Text, "person identifier", "10001"};
const LanParam kPictureUnbroken{"imgBase64", PictureFile, "face photo file (JPEG or BMP)", ""};
const LanParam kPictureLines{"imgBase64",
                             PictureFile,
                             "face photo file (JPEG or BMP), sent with a line break every 76 "
                             "characters",
                             "",
                             false,
                             true};
const std::vector<LanParam> kPersonParams{
    {"id", Text, "person identifier", "10001"},
    {"name", Text, "person name", "张三"},
    {"idcardNum", Text, "ID or IC card number", ""},
};
const std::vector<LanParam> kFaceParams{kPersonId, {"faceId", Text, "face identifier", "10001"}};
const std::vector<LanParam> kRecordParams{
    {"personId", Text, "person whose records are wanted", "10001"},
    {"length", Number, "records per page", "20"},
    {"index", Number, "page number", "0"},
    {"startTime", Text, "start: 0 (no limit) or yyyy-mm-dd hh:mm:ss", "0"},
    {"endTime", Text, "end: 0 (no limit) or yyyy-mm-dd hh:mm:ss", "0"},
};

std::vector<LanParam> withPicture(std::vector<LanParam> params, const LanParam& picture) {
    params.push_back(picture);
    return params;
}

std::vector<LanOperation> buildOperations() {
    return {
        {"getDeviceKey",
         "GET",
         "Offline_getDeviceKey",
         "read the serial number",
         {},
         true,
         [](TOvira& c, const LanArgs&, std::string& data) { return c.Offline_getDeviceKey(data); }},
        // Persons and faces
        {"person/createOrUpdate", "POST", "Offline_createPerson",
         "create a person, or update one with the same id", kPersonParams, true,
         [](TOvira& c, const LanArgs& a, std::string& data) {
             std::string guid;
             return c.Offline_createPerson(t(a, 0), t(a, 1), t(a, 2), guid, data);
         }},
        {"person/create", "POST", "Offline_personCreate", "create a person", kPersonParams, true,
         [](TOvira& c, const LanArgs& a, std::string& data) {
             std::string guid;
             return c.Offline_personCreate(t(a, 0), t(a, 1), t(a, 2), guid, data);
         }},
        {"person/update", "POST", "Offline_personUpdate", "change a person", kPersonParams, false,
         [](TOvira& c, const LanArgs& a, std::string&) {
             return c.Offline_personUpdate(t(a, 0), t(a, 1), t(a, 2));
         }},
        {"person/delete",
         "POST",
         "Offline_deletePerson",
         "delete a person",
         {{"id", Text, "person identifier", "10001"}},
         false,
         [](TOvira& c, const LanArgs& a, std::string&) { return c.Offline_deletePerson(t(a, 0)); }},
        {"person/find",
         "GET",
         "Offline_findPerson",
         "look up a person",
         {{"id", Text, "person identifier", "10001"}},
         true,
         [](TOvira& c, const LanArgs& a, std::string& data) {
             return c.Offline_findPerson(t(a, 0), data);
         }},
        {"face/createOrUpdate", "POST", "Offline_createFace",
         "register a face photo, or replace the one with the same face id",
         withPicture(kFaceParams, kPictureUnbroken), true,
         [](TOvira& c, const LanArgs& a, std::string& data) {
             std::string guid;
             return c.Offline_createFace(t(a, 0), t(a, 1), t(a, 2), guid, data);
         }},
        {"face/create", "POST", "Offline_faceCreate", "register a face photo",
         withPicture(kFaceParams, kPictureUnbroken), true,
         [](TOvira& c, const LanArgs& a, std::string& data) {
             std::string guid;
             return c.Offline_faceCreate(t(a, 0), t(a, 1), t(a, 2), guid, data);
         }},
        {"face/update", "POST", "Offline_faceUpdate", "replace a face photo",
         withPicture(kFaceParams, kPictureLines), false,
         [](TOvira& c, const LanArgs& a, std::string&) {
             return c.Offline_faceUpdate(t(a, 0), t(a, 1), t(a, 2));
         }},
        {"face/delete",
         "POST",
         "Offline_deleteFace",
         "delete a face photo",
         {{"faceId", Text, "face identifier", "10001"}},
         false,
         [](TOvira& c, const LanArgs& a, std::string&) { return c.Offline_deleteFace(t(a, 0)); }},
        {"face/takeImg",
         "POST",
         "Offline_takeimgFace",
         "let the terminal take a face photo with its camera",
         {kPersonId},
         false,
         [](TOvira& c, const LanArgs& a, std::string&) { return c.Offline_takeimgFace(t(a, 0)); }},
        {"face/find",
         "POST",
         "Offline_findFace",
         "list a person's faces",
         {kPersonId},
         true,
         [](TOvira& c, const LanArgs& a, std::string& data) {
             return c.Offline_findFace(t(a, 0), data);
         }},
        {"face/deletePerson",
         "POST",
         "Offline_ClearFace",
         "delete all faces of a person",
         {kPersonId},
         false,
         [](TOvira& c, const LanArgs& a, std::string&) { return c.Offline_ClearFace(t(a, 0)); }},
        {"face/icCardRegist",
         "POST",
         "Offline_icCardRegist",
         "start registering an IC card for a person",
         {kPersonId},
         true,
         [](TOvira& c, const LanArgs& a, std::string& data) {
             return c.Offline_icCardRegist(t(a, 0), data);
         }},
        // Access times and validity
        {"person/createPasstime",
         "POST",
         "Offline_createPasstime",
         "let a person in during up to three daily periods",
         {kPersonId,
          {"passtime1", Text, "first period hh:mm:ss,hh:mm:ss", "00:00:00,23:59:59"},
          {"passtime2", Text, "second period, or empty", ""},
          {"passtime3", Text, "third period, or empty", ""}},
         false,
         [](TOvira& c, const LanArgs& a, std::string&) {
             return c.Offline_createPasstime(t(a, 0), t(a, 1), t(a, 2), t(a, 3));
         }},
        {"person/deletePasstime",
         "POST",
         "Offline_deletePasstime",
         "drop a person's daily periods",
         {kPersonId},
         false,
         [](TOvira& c, const LanArgs& a, std::string&) {
             return c.Offline_deletePasstime(t(a, 0));
         }},
        {"person/permissionsCreate",
         "POST",
         "Offline_createPermissions",
         "let a person in until a moment",
         {kPersonId,
          {"time", Text, "last valid moment yyyy-mm-dd hh:mm:ss", "2028-03-15 23:59:59"}},
         false,
         [](TOvira& c, const LanArgs& a, std::string&) {
             return c.Offline_createPermissions(t(a, 0), t(a, 1));
         }},
        {"person/permissionsDelete",
         "POST",
         "Offline_deletePermissions",
         "drop a person's validity limit",
         {kPersonId},
         false,
         [](TOvira& c, const LanArgs& a, std::string&) {
             return c.Offline_deletePermissions(t(a, 0));
         }},
        // Records and photos
        {"findRecords", "GET", "Offline_findRecords", "list recognition records (one page)",
         kRecordParams, true,
         [](TOvira& c, const LanArgs& a, std::string& data) {
             return c.Offline_findRecords(t(a, 0), n(a, 1), n(a, 2), t(a, 3), t(a, 4), data);
         }},
        {"findICRecords", "GET", "Offline_findICRecords",
         "list card recognition records (one page)", kRecordParams, true,
         [](TOvira& c, const LanArgs& a, std::string& data) {
             return c.Offline_findICRecords(t(a, 0), n(a, 1), n(a, 2), t(a, 3), t(a, 4), data);
         }},
        {"deleteRecords",
         "POST",
         "Offline_deleteRecords",
         "delete records up to a moment",
         {{"time", Text, "yyyy-mm-dd hh:mm:ss", "2017-09-19 14:21:35"}},
         true,
         [](TOvira& c, const LanArgs& a, std::string& data) {
             return c.Offline_deleteRecords(t(a, 0), data);
         }},
        {"deleteRecordsByUnixTime",
         "POST",
         "Offline_deleteRecordsByUnixTime",
         "delete records up to a time stamp",
         {{"unixTime", Number,
           "milliseconds from 1970-01-01 08:00:00 on this computer's clock; empty: now", "", true}},
         true,
         [](TOvira& c, const LanArgs& a, std::string& data) {
             const std::int64_t stamp = a[0].text.empty() ? DateTimeToMs(nowLocal()) : a[0].number;
             return c.Offline_deleteRecordsByUnixTime(stamp, data);
         }},
        {"DownloadImg",
         "FTP",
         "Offline_DownloadImg",
         "fetch a record or face photo from the terminal's FTP service",
         {{"ftpUrl", Text, "the photo's URL as a reply names it", ""},
          {"ASourceFile", Text, "remote file name; empty: the URL's last part", ""},
          {"ADestFile", Text, "local file; empty: the remote name in this folder", ""}},
         false,
         [](TOvira& c, const LanArgs& a, std::string&) {
             const std::string source = t(a, 1).empty() ? fileNameOf(t(a, 0)) : t(a, 1);
             const std::string dest = t(a, 2).empty() ? "./" + source : t(a, 2);
             return c.Offline_DownloadImg(t(a, 0), source, dest);
         }},
        // Configuration and display
        {"setConfig",
         "POST",
         "Offline_setConfig",
         "set the whole parameter set",
         {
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
         },
         true,
         [](TOvira& c, const LanArgs& a, std::string& data) {
             return c.Offline_setConfig(configOf(a), data);
         }},
        {"changeLogo",
         "POST",
         "Offline_changeLogo",
         "change the logo",
         {{"imgBase64", PictureFile, "logo picture file (JPEG or BMP); -1 clears the logo", ""}},
         false,
         [](TOvira& c, const LanArgs& a, std::string&) { return c.Offline_changeLogo(t(a, 0)); }},
        {"setScreenOrt",
         "POST",
         "Offline_setScreenOrt",
         "set the screen orientation",
         {{"orientation", Number, "1 landscape, 2 portrait", "1"}},
         true,
         [](TOvira& c, const LanArgs& a, std::string& data) {
             return c.Offline_setScreenOrt(n(a, 0), data);
         }},
        {"device/setScreenMode",
         "POST",
         "Offline_setScreenMode",
         "set the big-screen mode",
         {{"screenMode", Number, "1 traditional, 2 custom", "1"}},
         false,
         [](TOvira& c, const LanArgs& a, std::string&) {
             return c.Offline_setScreenMode(n(a, 0));
         }},
        {"device/setActScreenImg",
         "POST",
         "Offline_setActScreenImg",
         "set the big-screen background",
         {{"imgBase64", PictureFile,
           "background picture file (JPEG or BMP, under 1920x1080), sent with a line break "
           "every 76 characters",
           "", false, true}},
         false,
         [](TOvira& c, const LanArgs& a, std::string&) {
             return c.Offline_setActScreenImg(t(a, 0));
         }},
        {"setBigScreenInfo",
         "POST",
         "Offline_setBigScreenInfo",
         "set the big-screen text",
         {{"info", Text, "the text, line breaks included", "Veltra智能科技有限公司"}},
         false,
         [](TOvira& c, const LanArgs& a, std::string&) {
             return c.Offline_setBigScreenInfo(t(a, 0));
         }},
        // Administration
        {"setPassWord",
         "POST",
         "Offline_setPassword",
         "change the terminal's password",
         {{"oldPass", Text, "current password", ""}, {"newPass", Text, "new password", ""}},
         true,
         [](TOvira& c, const LanArgs& a, std::string& data) {
             return c.Offline_setPassword(t(a, 0), t(a, 1), data);
         }},
        {"setNetInfo",
         "POST",
         "Offline_setNetInfo",
         "change the wired network settings",
         {{"isDHCPMod", Number, "1 DHCP, 2 manual", "1"},
          {"ip", Text, "new address", ""},
          {"gateway", Text, "gateway", ""},
          {"subnetMask", Text, "subnet mask", ""},
          {"DNS", Text, "DNS server", ""}},
         false,
         [](TOvira& c, const LanArgs& a, std::string&) {
             std::string unused;
             return c.Offline_setNetInfo(n(a, 0), t(a, 1), t(a, 2), t(a, 3), t(a, 4), unused);
         }},
        {"setWifi",
         "POST",
         "Offline_setWifi",
         "change the wireless network settings",
         {{"ssId", Text, "network name", ""},
          {"pwd", Text, "network password", ""},
          {"isDHCPMod", Number, "0 manual, otherwise DHCP", "1"},
          {"ip", Text, "address", ""},
          {"gateway", Text, "gateway", ""},
          {"dns", Text, "DNS server", ""}},
         false,
         [](TOvira& c, const LanArgs& a, std::string&) {
             return c.Offline_setWifi(t(a, 0), t(a, 1), n(a, 2), t(a, 3), t(a, 4), t(a, 5));
         }},
        {"setIdentifyCallBack",
         "POST",
         "Offline_setIdentifyCallBack",
         "set the recognition callback URL",
         {{"callbackUrl", Text, "URL", "http://192.168.1.188:9901/attendance"}},
         true,
         [](TOvira& c, const LanArgs& a, std::string& data) {
             return c.Offline_setIdentifyCallBack(t(a, 0), data);
         }},
        {"setDeviceHeartBeat",
         "POST",
         "Offline_setDeviceHeartBeat",
         "set the heartbeat callback URL",
         {{"url", Text, "URL", "http://192.168.1.188:9901/heartbeat"}},
         true,
         [](TOvira& c, const LanArgs& a, std::string& data) {
             return c.Offline_setDeviceHeartBeat(t(a, 0), data);
         }},
        {"setImgRegCallBack",
         "POST",
         "Offline_setImgRegCallBack",
         "set the photo registration callback URL",
         {{"url", Text, "URL", "http://192.168.1.188:9901/imgreg"}},
         true,
         [](TOvira& c, const LanArgs& a, std::string& data) {
             return c.Offline_setImgRegCallBack(t(a, 0), data);
         }},
        {"restartDevice",
         "POST",
         "Offline_restartDevice",
         "restart the terminal",
         {},
         false,
         [](TOvira& c, const LanArgs&, std::string&) { return c.Offline_restartDevice(); }},
        {"setTime",
         "POST",
         "Offline_SetTime",
         "set the terminal's clock to this computer's",
         {},
         true,
         [](TOvira& c, const LanArgs&, std::string& data) { return c.Offline_SetTime(data); }},
        {"device/reset",
         "POST",
         "Offline_reset",
         "reset the terminal to its factory state",
         {},
         true,
         [](TOvira& c, const LanArgs&, std::string& data) { return c.Offline_reset(data); }},
        {"device/openDoorControl",
         "POST",
         "Offline_openDoor",
         "open the door",
         {},
         false,
         [](TOvira& c, const LanArgs&, std::string&) { return c.Offline_openDoor(); }},
    };
}

// Reads a picture file whole, refusing anything above the limit.
bool readPicture(const std::string& path, std::string& bytes, std::string& error) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        error = "cannot read \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = "\"" + path + "\" is not a file";
        return false;
    }
    if (static_cast<std::size_t>(st.st_size) > kLanPictureFileLimit) {
        error = "\"" + path + "\" is larger than " +
                std::to_string(kLanPictureFileLimit / (1024 * 1024)) + " MiB";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        error = "cannot read \"" + path + "\"";
        return false;
    }
    if (bytes.size() > kLanPictureFileLimit) {  // grew while being read
        error = "\"" + path + "\" is larger than " +
                std::to_string(kLanPictureFileLimit / (1024 * 1024)) + " MiB";
        return false;
    }
    return true;
}

}  // namespace

const std::vector<LanOperation>& lanOperations() {
    static const std::vector<LanOperation> operations = buildOperations();
    return operations;
}

const LanOperation* findLanOperation(std::string_view name) {
    for (const auto& op : lanOperations()) {
        if (op.path == name || op.method == name) return &op;
    }
    return nullptr;
}

bool parseLanValues(const LanOperation& op, const LanValues& values, LanArgs& args,
                    std::string& error) {
    for (const auto& [name, value] : values) {
        bool known = false;
        for (const auto& p : op.params) known = known || p.name == name;
        if (!known) {
            error = std::string(op.path) + " has no field \"" + name + "\"";
            return false;
        }
    }
    args.clear();
    args.reserve(op.params.size());
    for (const auto& p : op.params) {
        const auto it = values.find(p.name);
        LanArg arg;
        arg.text = it != values.end() ? it->second : std::string(p.defaultValue);
        const std::string field = "field " + std::string(p.name) + ": ";
        switch (p.kind) {
            case Text:
                break;
            case Number: {
                if (arg.text.empty() && p.wide) break;  // "now", for the one stamp that has it
                const auto value = p.wide
                                       ? parseDecimalInt64(arg.text)
                                       : std::optional<std::int64_t>(parseDecimalInt32(arg.text));
                if (!value) {
                    error = field + "\"" + arg.text + "\" is not a whole number" +
                            (p.wide ? "" : " in the 32-bit range");
                    return false;
                }
                arg.number = *value;
                break;
            }
            case Flag:
                if (arg.text == "true" || arg.text == "1") {
                    arg.flag = true;
                } else if (arg.text == "false" || arg.text == "0") {
                    arg.flag = false;
                } else {
                    error = field + "\"" + arg.text + "\" is neither true nor false";
                    return false;
                }
                break;
            case PictureFile: {
                if (arg.text.empty() || arg.text == "-1") break;
                std::string bytes;
                std::string why;
                if (!readPicture(arg.text, bytes, why)) {
                    error = field + why;
                    return false;
                }
                arg.text = p.lines ? base64EncodeLines(bytes) : base64Encode(bytes);
                break;
            }
        }
        args.push_back(std::move(arg));
    }
    return true;
}

LanCallResult runLanOperation(TOvira& client, const LanOperation& op, const LanValues& values) {
    LanCallResult result;
    LanArgs args;
    if (!parseLanValues(op, values, args, result.message)) return result;
    result.sent = true;
    result.ok = op.run(client, args, result.data);
    result.message = client.rltMsg;
    return result;
}

}  // namespace facedesk
