// The terminal itself: serial, parameters, display, network, password,
// callback addresses, clock, restart, reset and door.
#include <set>

#include "common/time_stamps.h"
#include "sim/field_checks.h"
#include "sim/model_fields.h"
#include "sim/photos.h"

namespace facedesk::sim {

namespace {

// Answers the operations that read or change the terminal itself. The handlers that take fields
// check them first and return fail with a message at the first bad one, so a refused request
// changes nothing. The change itself is a lambda on TerminalState, passed to committed together
// with the answer for success. Parameters are checked against a table, and pictures are kept in
// the shared photo map, with the state holding their keys.
constexpr std::size_t kMaxLogo = 2u << 20;
constexpr std::size_t kMaxScreenImage = 4u << 20;

// Whole is a JSON integer, while NumberText is a whole number written inside a JSON string, such
// as "5".
enum class Kind { Text, Whole, Flag, NumberText };

// One row of the parameter table. Text and Flag rows leave the numbers at their defaults, as
// nothing reads them.
struct ConfigMember {
    const char* name;
    Kind kind;
    std::int64_t min = 0;  // Whole and NumberText: the allowed range, or
    std::int64_t max = 0;
    std::set<std::int64_t> only = {};  // the allowed values when not empty
};

// The parameter set: every member must be there, of its type and range.
const std::vector<ConfigMember>& configMembers() {
    // Built on the first call and shared from then on. The order matters a little: badConfigMember
    // names the first bad member in this order. Rows with a set carry 0, 0 merely to reach the
    // last field.
    static const std::vector<ConfigMember> members = {
        {"companyName", Kind::Text},
        {"identifyDistance", Kind::Whole, 0, 6},
        {"ttsMod", Kind::Whole, 1, 2},
        {"serialPortMod", Kind::Whole, 1, 3},
        {"showNameMod", Kind::Text},
        {"identifyScores", Kind::Whole, 0, 100},
        {"saveIdentifyTime", Kind::Whole, 0, 86400},
        {"isReboot", Kind::Flag},
        {"ttsModType", Kind::Whole, 0, 0, {1, 2, 100}},
        {"ttsModContent", Kind::Text},
        {"displayModType", Kind::Whole, 0, 0, {1, 100}},
        {"displayModContent", Kind::Text},
        {"comModType", Kind::Whole, 0, 0, {1, 2, 3, 4, 100}},
        {"comModContent", Kind::Text},
        {"slogan", Kind::Text},
        {"intro", Kind::Text},
        {"recStrangerType", Kind::Whole, 1, 2},
        {"recStrangerTimesThreshold", Kind::NumberText, 1, 10},
        {"ttsModStrangerType", Kind::NumberText, 0, 0, {1, 2, 100}},
        {"ttsModStrangerContent", Kind::Text},
        {"multiplayerDetection", Kind::Whole, 1, 2},
        {"recRank", Kind::Whole, 1, 3},
        {"wg", Kind::Text},
        {"delayTimeForCloseDoor", Kind::Whole, 0, 600000},
    };
    return members;
}

// A set of values takes the place of the range: with {1, 2, 100}, 2 passes and 3 does not. Without
// one, both ends of the range are allowed.
bool inRange(const ConfigMember& m, std::int64_t value) {
    return m.only.empty() ? value >= m.min && value <= m.max : m.only.count(value) > 0;
}

// Empty when valid, else the name of the first bad member.
std::string badConfigMember(const Json& config) {
    // First pass: each row must be found in config with a fitting value. A missing member is
    // reported by name just like a bad one.
    for (const ConfigMember& m : configMembers()) {
        const auto it = config.find(m.name);
        if (it == config.end()) return m.name;
        bool good = false;
        switch (m.kind) {
            case Kind::Text:
                good = it->is_string() && isCleanText(it->get<std::string>(), 1024);
                break;
            case Kind::Flag:
                good = it->is_boolean();
                break;
            case Kind::Whole:
                // The type is tested before the value is read, so 3.0 and "3" are both refused
                // where 3 is meant.
                good = it->is_number_integer() && inRange(m, it->get<std::int64_t>());
                break;
            case Kind::NumberText:
                if (it->is_string()) {
                    // Parsed within wide bounds first, then held against the row: for 1 to 10, "7"
                    // passes, while "11" parses and then fails. A row allowing more than 1000
                    // would need this bound raised as well.
                    const auto v = parseWhole(it->get<std::string>(), 0, 1000);
                    good = v && inRange(m, *v);
                }
                break;
        }
        if (!good) return m.name;
    }
    // Second pass: a name that is not in the table is refused too, so a stored config has exactly
    // the members of the table.
    for (const auto& [name, value] : config.items()) {
        bool known = false;
        for (const ConfigMember& m : configMembers()) known = known || name == m.name;
        if (!known) return name;
    }
    return {};
}

// An address field that is optional unless `required`; present means valid.
bool readAddress(TerminalModel::Fields& f, const char* name, bool required, bool mask,
                 std::string& out) {
    // An empty value counts as absent. When the field is optional, out then keeps what it held,
    // and the caller stores that.
    const std::string* v = f.find(name);
    if (v == nullptr || v->empty()) return required ? f.missing(name) : true;
    if (mask ? !isValidSubnetMask(*v) : !isValidIpv4(*v)) return f.invalid(name);
    out = *v;
    return true;
}

}  // namespace

// Reads the state and changes nothing, so it does not go through committed.
LanAnswer TerminalModel::getDeviceKey(Fields&) {
    return okData(msg::kOk, Json(state_.serial));
}

LanAnswer TerminalModel::setConfig(Fields& f) {
    Json config;
    if (!f.object("config", config, 65536)) return fail(f.error);
    if (const std::string bad = badConfigMember(config); !bad.empty()) {
        return fail("参数config." + bad + "无效");
    }
    // Replaces the whole set rather than merging, which is why a request with a missing member is
    // refused. The accepted set is sent back.
    return committed([&](TerminalState& s) { s.config = config; }, okData("参数设置成功", config));
}

LanAnswer TerminalModel::changeLogo(Fields& f) {
    const std::string* img = f.find("imgBase64");
    if (img == nullptr || img->empty()) return fail("缺少参数imgBase64");
    // "-1" takes the logo away.
    if (*img == "-1") {
        return committed(
            [&](TerminalState& s) {
                // The picture goes before its key is cleared, as the key is the way to find it.
                // Asking for removal when there is no logo succeeds as well.
                if (!s.logo.empty()) s.photos.erase(s.logo);
                s.logo.clear();
            },
            ok("Logo已清除"));
    }
    Picture picture;
    std::string error;
    if (!readPicture(*img, kMaxLogo, picture, error)) return fail(error);
    // Relies on a rule the handlers keep: a logo key that is not empty names an entry in photos.
    // at would throw otherwise.
    const std::size_t old = state_.logo.empty() ? 0 : state_.photos.at(state_.logo)->size();
    // The old logo makes room for the new one. With a total of 100, 99 in use and 2 of them the
    // old logo, a new one of 3 comes to exactly 100 and is accepted.
    if (state_.photoBytes() - old + picture.bytes.size() > settings_.limits.photoBytesTotal) {
        return fail(msg::kFull);
    }
    return committed(
        [&](TerminalState& s) {
            // Without this the old picture would stay in the map under a key nobody remembers and
            // go on using up the total.
            if (!s.logo.empty()) s.photos.erase(s.logo);
            s.logo = nextPhotoKey(s);
            // The bytes are moved out of picture, so its size must not be needed after this. Being
            // shared and constant, they are not duplicated when the photo map is copied.
            s.photos[s.logo] = std::make_shared<const std::string>(std::move(picture.bytes));
        },
        ok("Logo设置成功"));
}

LanAnswer TerminalModel::setScreenOrt(Fields& f) {
    std::int64_t orientation = 0;
    if (!f.whole("orientation", 1, 2, orientation)) return fail(f.error);
    // The range check has left 1 or 2, so narrowing to int loses nothing.
    return committed([&](TerminalState& s) { s.screenOrientation = static_cast<int>(orientation); },
                     ok("屏幕方向设置成功"));
}

LanAnswer TerminalModel::setScreenMode(Fields& f) {
    std::int64_t mode = 0;
    if (!f.whole("screenMode", 1, 2, mode)) return fail(f.error);
    return committed([&](TerminalState& s) { s.screenMode = static_cast<int>(mode); },
                     ok("显示模式设置成功"));
}

LanAnswer TerminalModel::setActScreenImg(Fields& f) {
    const std::string* img = f.find("imgBase64");
    if (img == nullptr || img->empty()) return fail("缺少参数imgBase64");
    Picture picture;
    std::string error;
    if (!readPicture(*img, kMaxScreenImage, picture, error)) return fail(error);
    // Exactly 1920 by 1080 passes. The sides are not interchangeable: 1080 by 1920 is refused for
    // its height.
    if (picture.width > 1920 || picture.height > 1080) return fail("背景图不能大于1920×1080");
    // The same reckoning as for the logo: the image being replaced does not count against the
    // total.
    const std::size_t old =
        state_.screenImage.empty() ? 0 : state_.photos.at(state_.screenImage)->size();
    if (state_.photoBytes() - old + picture.bytes.size() > settings_.limits.photoBytesTotal) {
        return fail(msg::kFull);
    }
    return committed(
        [&](TerminalState& s) {
            // Erased before the new key overwrites the old one, which would otherwise be lost
            // along with the way to the picture.
            if (!s.screenImage.empty()) s.photos.erase(s.screenImage);
            s.screenImage = nextPhotoKey(s);
            s.photos[s.screenImage] = std::make_shared<const std::string>(std::move(picture.bytes));
        },
        ok("背景图设置成功"));
}

LanAnswer TerminalModel::setBigScreenInfo(Fields& f) {
    std::string info;
    if (!f.text("info", info, 4096, true)) return fail(f.error);
    return committed([&](TerminalState& s) { s.bigScreenInfo = info; }, ok("大屏文字设置成功"));
}

LanAnswer TerminalModel::setPassWord(Fields& f) {
    std::string oldPass, newPass;
    if (!f.text("oldPass", oldPass, 64) || !f.text("newPass", newPass, 32)) return fail(f.error);
    // Leaves 0x21 to 0x7E, visible ASCII without the space. Bytes of other scripts fail either
    // way: they are negative where char is signed, and above 0x7F where it is not.
    for (const char c : newPass) {
        if (c <= 0x20 || c >= 0x7F) return fail("参数newPass无效");
    }
    // Checked after the form of both fields, so a malformed new password is reported even when the
    // old one is wrong too.
    if (oldPass != state_.password) return fail("原密码错误");
    return committed([&](TerminalState& s) { s.password = newPass; },
                     okData("密码修改成功", Json("密码已修改")));
}

LanAnswer TerminalModel::setNetInfo(Fields& f) {
    std::int64_t mode = 0;
    if (!f.whole("isDHCPMod", 1, 2, mode)) return fail(f.error);
    // Manual configuration needs every address; DHCP takes them as given.
    const bool manual = mode == 2;
    std::string ip, gateway, mask, dns;
    // Stops at the first bad field, whose message is then in f.error. With mode 1 an empty ip is
    // accepted and stored as empty; with mode 2 it is refused. A filled-in address must be valid
    // in both modes.
    if (!readAddress(f, "ip", manual, false, ip) ||
        !readAddress(f, "gateway", manual, false, gateway) ||
        !readAddress(f, "subnetMask", manual, true, mask) ||
        !readAddress(f, "DNS", manual, false, dns)) {
        return fail(f.error);
    }
    // The settings are recorded in the state; nothing here moves the terminal to another address.
    const Json network = {
        {"isDHCPMod", mode}, {"ip", ip}, {"gateway", gateway}, {"subnetMask", mask}, {"DNS", dns}};
    return committed([&](TerminalState& s) { s.network = network; }, ok("网络设置成功"));
}

LanAnswer TerminalModel::setWifi(Fields& f) {
    Json wifi;
    if (!f.object("wifiMsg", wifi)) return fail(f.error);
    // The minimum is counted in bytes and the maximum is left to isCleanText. A minimum of 0 lets
    // pwd be empty, but the member must still be there and be a string.
    const auto textMember = [&](const char* name, std::size_t min, std::size_t max) {
        const auto it = wifi.find(name);
        return it != wifi.end() && it->is_string() && it->get<std::string>().size() >= min &&
               isCleanText(it->get<std::string>(), max);
    };
    const auto dhcp = wifi.find("isDHCPMod");
    if (!textMember("ssId", 1, 32)) return fail("参数wifiMsg.ssId无效");
    if (!textMember("pwd", 0, 64)) return fail("参数wifiMsg.pwd无效");
    // Must come before the loop below, which reads dhcp as a boolean.
    if (dhcp == wifi.end() || !dhcp->is_boolean()) return fail("参数wifiMsg.isDHCPMod无效");
    // Each of the three must be present as a string. An empty one passes when DHCP is on; anything
    // else has to be a valid address.
    for (const char* name : {"ip", "gateway", "dns"}) {
        const auto it = wifi.find(name);
        const bool good = it != wifi.end() && it->is_string() &&
                          ((it->get<std::string>().empty() && dhcp->get<bool>()) ||
                           isValidIpv4(it->get<std::string>()));
        if (!good) return fail(std::string("参数wifiMsg.") + name + "无效");
    }
    // The object is stored as it came, including members not looked at here.
    return committed([&](TerminalState& s) { s.wifi = wifi; }, ok("Wi-Fi设置成功"));
}

// Shared by the three handlers below: field is the parameter's name in the request, and member
// picks the string in the state that receives the address.
LanAnswer TerminalModel::setCallbackUrl(Fields& f, const char* field,
                                        std::string TerminalState::*member) {
    std::string url;
    if (!f.text(field, url, 1024)) return fail(f.error);
    if (!isHttpUrl(url)) return fail(std::string("参数") + field + "无效");
    return committed([&](TerminalState& s) { s.*member = url; },
                     okData("回调地址设置成功", Json(url)));
}

LanAnswer TerminalModel::setIdentifyCallBack(Fields& f) {
    return setCallbackUrl(f, "callbackUrl", &TerminalState::identifyCallbackUrl);
}

LanAnswer TerminalModel::setDeviceHeartBeat(Fields& f) {
    return setCallbackUrl(f, "url", &TerminalState::heartbeatUrl);
}

LanAnswer TerminalModel::setImgRegCallBack(Fields& f) {
    return setCallbackUrl(f, "url", &TerminalState::imgRegUrl);
}

LanAnswer TerminalModel::restartDevice(Fields&) {
    // The state just counts the restart. The answer is changed after committing, so the connection
    // is closed whatever committed returned.
    LanAnswer answer = committed([](TerminalState& s) { ++s.restarts; }, ok("设备正在重启"));
    // A restarting terminal drops its connections.
    answer.closeConnection = true;
    return answer;
}

LanAnswer TerminalModel::setTime(Fields& f) {
    std::int64_t stamp = 0;
    // Up to the last second of the year 9999.
    if (!f.whole("timestamp", 0, 253402271999000LL, stamp)) return fail(f.error);
    // The clock is kept as a distance from the host's, so it goes on running after being set. If
    // the host is at 1000000 ms and the request says 1600000, the offset is 600000, ten minutes
    // ahead.
    const std::int64_t offset = stamp - DateTimeToMs(nowLocal());
    // The reply formats the time that was asked for instead of reading the clock again.
    return committed([&](TerminalState& s) { s.clockOffsetMs = offset; },
                     okData("时间设置成功", Json(formatFullDateTime(MsToDateTime(stamp)))));
}

LanAnswer TerminalModel::deviceReset(Fields& f) {
    // The field has to be there and be literally "true" or "false", so a call without it cannot
    // reset the terminal.
    const std::string* del = f.find("delete");
    if (del == nullptr || del->empty()) return fail("缺少参数delete");
    if (*del != "true" && *del != "false") return fail("参数delete无效");
    return committed([](TerminalState& s) { s.factoryReset(); }, ok("设备已重置"));
}

// An opening leaves its trace as a count in the state.
LanAnswer TerminalModel::openDoor(Fields&) {
    return committed([](TerminalState& s) { ++s.doorOpenings; }, ok("开门成功"));
}

}  // namespace facedesk::sim
