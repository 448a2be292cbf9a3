// Parameters, logo, screen orientation and big-screen display.
#include "client/lan_exchange.h"
#include "client/ovira.h"
#include "client/reply_reader.h"

namespace facedesk {

namespace {
using enum LanVerb;
using enum LanSuccess;
using enum LanMessage;

constexpr LanOp kSetConfig{"setConfig", Post, Success, Reply};
constexpr LanOp kChangeLogo{"changeLogo", Post, Success, Reply};
constexpr LanOp kSetScreenOrt{"setScreenOrt", Post, Success, Reply};
constexpr LanOp kSetScreenMode{"device/setScreenMode", Post, Success, Reply};
constexpr LanOp kSetActScreenImg{"device/setActScreenImg", Post, Success, Reply};
constexpr LanOp kSetBigScreenInfo{"setBigScreenInfo", Post, Success, Reply};
}  // namespace

bool TOvira::Offline_setConfig(const DeviceConfig& c, std::string& reData) {
    // The 24 members in the terminal's order; two numbers travel as strings.
    Json config = Json::object();
    config["companyName"] = c.companyName;
    config["identifyDistance"] = c.identifyDistance;
    config["ttsMod"] = c.ttsMod;
    config["serialPortMod"] = c.serialPortMod;
    config["showNameMod"] = c.showNameMod;
    config["identifyScores"] = c.identifyScores;
    config["saveIdentifyTime"] = c.saveIdentifyTime;
    config["isReboot"] = c.isReboot;
    config["ttsModType"] = c.ttsModType;
    config["ttsModContent"] = c.ttsModContent;
    config["displayModType"] = c.displayModType;
    config["displayModContent"] = c.displayModContent;
    config["comModType"] = c.comModType;
    config["comModContent"] = c.comModContent;
    config["slogan"] = c.slogan;
    config["intro"] = c.intro;
    config["recStrangerType"] = c.recStrangerType;
    config["recStrangerTimesThreshold"] = c.recStrangerTimesThreshold;
    config["ttsModStrangerType"] = c.ttsModStrangerType;
    config["ttsModStrangerContent"] = c.ttsModStrangerContent;
    config["multiplayerDetection"] = c.multiplayerDetection;
    config["recRank"] = c.recRank;
    config["wg"] = c.wg;
    config["delayTimeForCloseDoor"] = c.delayTimeForCloseDoor;
    return lanRequest(kSetConfig, {{"config", compactText(config)}},
                      {{LanYield::DataAsJson, &reData}});
}

bool TOvira::Offline_changeLogo(const std::string& imgBase64) {
    return lanRequest(kChangeLogo, {{"imgBase64", imgBase64}});
}

bool TOvira::Offline_setScreenOrt(std::int32_t orientation, std::string& reData) {
    return lanRequest(kSetScreenOrt, {{"orientation", std::to_string(orientation)}},
                      {{LanYield::Reply, &reData}});
}

bool TOvira::Offline_setScreenMode(std::int32_t screenMode) {
    return lanRequest(kSetScreenMode, {{"screenMode", std::to_string(screenMode)}});
}

bool TOvira::Offline_setActScreenImg(const std::string& imgBase64) {
    return lanRequest(kSetActScreenImg, {{"imgBase64", imgBase64}});
}

bool TOvira::Offline_setBigScreenInfo(const std::string& info) {
    return lanRequest(kSetBigScreenInfo, {{"info", info}});
}

}  // namespace facedesk
