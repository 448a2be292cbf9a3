#pragma once
// The JSON messages of the push link: the subscription the console sends and
// the record lines it shows.
#include <optional>
#include <string>

namespace facedesk {

struct Samples;

// {"action":101,"appId":<sample app id>,"data":[{"deviceKey":<sample device 1>}]},
// compact, without the line end.
std::string subscriptionLine(const Samples& samples);

struct PushRecord {
    std::string deviceKey;
    std::string personGuid;
    std::string showTime;
};

// A record when `line` is a JSON object whose "action" is the number 201;
// missing members read as empty. Anything else (other actions, empty text,
// text that is not JSON) yields nothing.
std::optional<PushRecord> parseRecordLine(const std::string& line);

// "deviceKey personGuid showTime", as the panel shows it.
std::string recordPanelLine(const PushRecord& record);

}  // namespace facedesk
