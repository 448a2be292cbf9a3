// Parameters, logo, screen orientation and big-screen display.
#include "client/lan_catalog.h"
#include "client/ovira.h"

namespace facedesk {

// Just the number of values, 24 here, is checked against the row. Two members of the same type
// swapped in this list would be sent under each other's names, so a new member needs its parameter
// at the same position in the row.
bool TOvira::Offline_setConfig(const DeviceConfig& c, std::string& reData) {
    // The members in the order of the row's parameters.
    return lanCall("setConfig",
                   {c.companyName,
                    c.identifyDistance,
                    c.ttsMod,
                    c.serialPortMod,
                    c.showNameMod,
                    c.identifyScores,
                    c.saveIdentifyTime,
                    c.isReboot,
                    c.ttsModType,
                    c.ttsModContent,
                    c.displayModType,
                    c.displayModContent,
                    c.comModType,
                    c.comModContent,
                    c.slogan,
                    c.intro,
                    c.recStrangerType,
                    c.recStrangerTimesThreshold,
                    c.ttsModStrangerType,
                    c.ttsModStrangerContent,
                    c.multiplayerDetection,
                    c.recRank,
                    c.wg,
                    c.delayTimeForCloseDoor},
                   {&reData});
}

// Expects finished Base64: the file reading, size limit and encoding of parseValue apply to typed
// values, not to direct calls like this one.
bool TOvira::Offline_changeLogo(const std::string& imgBase64) {
    return lanCall("changeLogo", {imgBase64});
}

// No range is checked here; the number is sent as given.
bool TOvira::Offline_setScreenOrt(std::int32_t orientation, std::string& reData) {
    return lanCall("setScreenOrt", {orientation}, {&reData});
}

bool TOvira::Offline_setScreenMode(std::int32_t screenMode) {
    return lanCall("device/setScreenMode", {screenMode});
}

bool TOvira::Offline_setActScreenImg(const std::string& imgBase64) {
    return lanCall("device/setActScreenImg", {imgBase64});
}

// Line breaks go out as passed, because the CR LF conversion also belongs to parseValue.
bool TOvira::Offline_setBigScreenInfo(const std::string& info) {
    return lanCall("setBigScreenInfo", {info});
}

}  // namespace facedesk
