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

bool TOvira::Offline_setConfig(
    const std::string& /*config: not used*/, const std::string& companyName,
    std::int32_t identifyDistance, std::int32_t ttsMod, std::int32_t serialPortMod,
    const std::string& showNameMod, std::int32_t identifyScores, std::int32_t saveIdentifyTime,
    bool isReboot, std::int32_t ttsModType, const std::string& ttsModContent,
    std::int32_t displayModType, const std::string& displayModContent, std::int32_t comModType,
    const std::string& comModContent, const std::string& slogan, const std::string& intro,
    std::int32_t recStrangerType, const std::string& recStrangerTimesThreshold,
    const std::string& ttsModStrangerType, const std::string& ttsModStrangerContent,
    std::int32_t multiplayerDetection, std::int32_t recRank, const std::string& wg,
    std::int32_t delayTimeForCloseDoor, std::string& reData) {
    // The 24 members in the terminal's order; two numbers travel as strings.
    Json config = Json::object();
    config["companyName"] = companyName;
    config["identifyDistance"] = identifyDistance;
    config["ttsMod"] = ttsMod;
    config["serialPortMod"] = serialPortMod;
    config["showNameMod"] = showNameMod;
    config["identifyScores"] = identifyScores;
    config["saveIdentifyTime"] = saveIdentifyTime;
    config["isReboot"] = isReboot;
    config["ttsModType"] = ttsModType;
    config["ttsModContent"] = ttsModContent;
    config["displayModType"] = displayModType;
    config["displayModContent"] = displayModContent;
    config["comModType"] = comModType;
    config["comModContent"] = comModContent;
    config["slogan"] = slogan;
    config["intro"] = intro;
    config["recStrangerType"] = recStrangerType;
    config["recStrangerTimesThreshold"] = recStrangerTimesThreshold;
    config["ttsModStrangerType"] = ttsModStrangerType;
    config["ttsModStrangerContent"] = ttsModStrangerContent;
    config["multiplayerDetection"] = multiplayerDetection;
    config["recRank"] = recRank;
    config["wg"] = wg;
    config["delayTimeForCloseDoor"] = delayTimeForCloseDoor;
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
