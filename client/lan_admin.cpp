// Password, network, callbacks, clock, restart, reset, door.
#include "client/lan_exchange.h"
#include "client/lan_objects.h"
#include "client/ovira.h"
#include "client/reply_reader.h"
#include "common/time_stamps.h"

namespace facedesk {

std::string wifiObject(const std::string& ssId, const std::string& pwd, int isDHCPMod,
                       const std::string& ip, const std::string& gateway, const std::string& dns) {
    Json wifi = Json::object();
    wifi["ssId"] = ssId;
    wifi["pwd"] = pwd;
    wifi["isDHCPMod"] = isDHCPMod != 0;
    wifi["ip"] = ip;
    wifi["gateway"] = gateway;
    wifi["dns"] = dns;
    return compactText(wifi);
}

namespace {
using enum LanVerb;
using enum LanSuccess;
using enum LanMessage;

constexpr LanOp kSetPassword{"setPassWord", Post, Success, Reply};
constexpr LanOp kSetNetInfo{"setNetInfo", Post, Success, Reply};
constexpr LanOp kSetWifi{"setWifi", Post, Success, Reply};
constexpr LanOp kSetIdentifyCallBack{"setIdentifyCallBack", Post, Success, Reply};
constexpr LanOp kSetDeviceHeartBeat{"setDeviceHeartBeat", Post, Success, Reply};
constexpr LanOp kSetImgRegCallBack{"setImgRegCallBack", Post, Success, Reply};
constexpr LanOp kRestartDevice{"restartDevice", Post, Success, Reply};
constexpr LanOp kSetTime{"setTime", Post, Success, Reply};
constexpr LanOp kReset{"device/reset", Post, Success, Reply};
constexpr LanOp kOpenDoor{"device/openDoorControl", Post, Success, Reply};
}  // namespace

bool TOvira::Offline_setPassword(const std::string& oldPass, const std::string& newPass,
                                 std::string& reData) {
    return lanRequest(kSetPassword, {{"oldPass", oldPass}, {"newPass", newPass}},
                      {{LanYield::Data, &reData}});
}

bool TOvira::Offline_setNetInfo(std::int32_t isDHCPMod, const std::string& ip,
                                const std::string& geteway, const std::string& subnetMask,
                                const std::string& DNS, std::string& /*reData: never written*/) {
    return lanRequest(kSetNetInfo, {{"isDHCPMod", std::to_string(isDHCPMod)},
                                    {"ip", ip},
                                    {"gateway", geteway},
                                    {"subnetMask", subnetMask},
                                    {"DNS", DNS}});
}

bool TOvira::Offline_setWifi(const std::string& ssId, const std::string& pwd,
                             std::int32_t isDHCPMod, const std::string& ip,
                             const std::string& gateway, const std::string& dns) {
    return lanRequest(kSetWifi, {{"wifiMsg", wifiObject(ssId, pwd, isDHCPMod, ip, gateway, dns)}});
}

bool TOvira::Offline_setIdentifyCallBack(const std::string& callbackUrl, std::string& reData) {
    return lanRequest(kSetIdentifyCallBack, {{"callbackUrl", callbackUrl}},
                      {{LanYield::Data, &reData}});
}

bool TOvira::Offline_setDeviceHeartBeat(const std::string& url, std::string& redata) {
    return lanRequest(kSetDeviceHeartBeat, {{"url", url}}, {{LanYield::Data, &redata}});
}

bool TOvira::Offline_setImgRegCallBack(const std::string& url, std::string& redata) {
    return lanRequest(kSetImgRegCallBack, {{"url", url}}, {{LanYield::Data, &redata}});
}

bool TOvira::Offline_restartDevice() {
    return lanRequest(kRestartDevice, {});
}

bool TOvira::Offline_SetTime(std::string& reData) {
    // Milliseconds from 1970-01-01 08:00:00 to now, both on the local clock.
    const std::int64_t stamp = DateTimeToMs(nowLocal());
    return lanRequest(kSetTime, {{"timestamp", std::to_string(stamp)}},
                      {{LanYield::Reply, &reData}});
}

bool TOvira::Offline_reset(std::string& reData) {
    return lanRequest(kReset, {{"delete", "false"}}, {{LanYield::ReplyWhatever, &reData}});
}

bool TOvira::Offline_openDoor() {
    return lanRequest(kOpenDoor, {});
}

}  // namespace facedesk
