// Password, network, callbacks, clock, restart, reset, door.
#include "client/lan_catalog.h"
#include "client/ovira.h"

namespace facedesk {

// The one pointer in the last list pairs with the one entry the row must have in `yields`. Unless
// that entry is ReplyWhatever, reData keeps its old content when the call fails.
bool TOvira::Offline_setPassword(const std::string& oldPass, const std::string& newPass,
                                 std::string& reData) {
    return lanCall("setPassWord", {oldPass, newPass}, {&reData});
}

// isDHCPMod becomes a LanArg holding both a number and its text, so 1 is stored as 1 and "1". With
// no pointer passed, the row must have no yields, or lanCall refuses the call.
bool TOvira::Offline_setNetInfo(std::int32_t isDHCPMod, const std::string& ip,
                                const std::string& geteway, const std::string& subnetMask,
                                const std::string& DNS, std::string& /*reData: never written*/) {
    return lanCall("setNetInfo", {isDHCPMod, ip, geteway, subnetMask, DNS});
}

bool TOvira::Offline_setWifi(const std::string& ssId, const std::string& pwd,
                             std::int32_t isDHCPMod, const std::string& ip,
                             const std::string& gateway, const std::string& dns) {
    return lanCall("setWifi", {ssId, pwd, isDHCPMod, ip, gateway, dns});
}

bool TOvira::Offline_setIdentifyCallBack(const std::string& callbackUrl, std::string& reData) {
    return lanCall("setIdentifyCallBack", {callbackUrl}, {&reData});
}

bool TOvira::Offline_setDeviceHeartBeat(const std::string& url, std::string& redata) {
    return lanCall("setDeviceHeartBeat", {url}, {&redata});
}

bool TOvira::Offline_setImgRegCallBack(const std::string& url, std::string& redata) {
    return lanCall("setImgRegCallBack", {url}, {&redata});
}

bool TOvira::Offline_restartDevice() {
    return lanCall("restartDevice", {});
}

// The caller supplies no time. With an empty argument list, anything sent besides "pass" has to
// come from the row's own constant or clock fields.
bool TOvira::Offline_SetTime(std::string& reData) {
    return lanCall("setTime", {}, {&reData});
}

bool TOvira::Offline_reset(std::string& reData) {
    return lanCall("device/reset", {}, {&reData});
}

bool TOvira::Offline_openDoor() {
    return lanCall("device/openDoorControl", {});
}

}  // namespace facedesk
