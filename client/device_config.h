#pragma once
// The terminal's parameter set, sent whole by Offline_setConfig. Members carry
// the terminal's names and stand in its order; the defaults are the console's
// own (what "设置参数" sends when no control was touched).
#include <cstdint>
#include <string>

namespace facedesk {

struct DeviceConfig {
    std::string companyName = "人脸识别";
    std::int32_t identifyDistance = 0;  // 0: no limit
    std::int32_t ttsMod = 1;
    std::int32_t serialPortMod = 1;
    std::string showNameMod = "{name}";
    std::int32_t identifyScores = 80;
    std::int32_t saveIdentifyTime = 0;
    bool isReboot = true;
    std::int32_t ttsModType = 2;
    std::string ttsModContent = "{name}";
    std::int32_t displayModType = 1;
    std::string displayModContent = "{name}";
    std::int32_t comModType = 1;
    std::string comModContent = "#WG{idcardNum}#";
    std::string slogan;
    std::string intro;
    std::int32_t recStrangerType = 1;
    std::string recStrangerTimesThreshold = "3";  // a number the terminal takes as text
    std::string ttsModStrangerType = "1";         // likewise
    std::string ttsModStrangerContent = "注意陌生人";
    std::int32_t multiplayerDetection = 1;
    std::int32_t recRank = 1;  // 1 without liveness check, 3 with it
    std::string wg = "#WG{idcardNum}#";
    std::int32_t delayTimeForCloseDoor = 500;  // ms

    bool operator==(const DeviceConfig&) const = default;
};

}  // namespace facedesk
