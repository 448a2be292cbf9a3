#include "pushlink/push_messages.h"

#include <nlohmann/json.hpp>

#include "client/reply_reader.h"
#include "common/settings.h"

namespace facedesk {

using nlohmann::ordered_json;

std::string subscriptionLine(const Samples& samples) {
    ordered_json msg;
    msg["action"] = 101;
    msg["appId"] = samples.appId;
    msg["data"] = ordered_json::array({ordered_json{{"deviceKey", samples.device1}}});
    return msg.dump();
}

namespace {

// Members are read as text: a string as it stands, absent or null as empty,
// any other value as its JSON text.
std::string memberText(const ordered_json& obj, const char* name) {
    const auto it = obj.find(name);
    if (it == obj.end() || it->is_null()) return {};
    if (it->is_string()) return it->get<std::string>();
    return it->dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

}  // namespace

std::optional<PushRecord> parseRecordLine(const std::string& line) {
    if (line.empty()) return std::nullopt;
    // The reply reader bounds the nesting, so a hostile line cannot exhaust
    // the reader thread's stack when a member is written back as text.
    ordered_json msg;
    try {
        msg = parseReply(line);
    } catch (const ordered_json::exception&) {
        return std::nullopt;
    }
    if (!msg.is_object()) return std::nullopt;
    const auto action = msg.find("action");
    if (action == msg.end() || !action->is_number() || *action != 201) return std::nullopt;
    return PushRecord{memberText(msg, "deviceKey"), memberText(msg, "personGuid"),
                      memberText(msg, "showTime")};
}

std::string recordPanelLine(const PushRecord& record) {
    return record.deviceKey + " " + record.personGuid + " " + record.showTime;
}

}  // namespace facedesk
