/*
 * Sends the two requests about registering a person on a device; both name the person and the
 * device in the path and again in the fields.
 */
#include <string>

#include "client/ovira.h"

namespace facedesk {

bool TOvira::RegisterationState(const std::string& userGuid, const std::string& deviceKey,
                                std::string& TaskId) {
    // TaskId receives the data text as it stands, without the JSON parsing the other queries use.
    return cloudRequest(HttpMethod::Post,
                        {"person", userGuid, "device", deviceKey, "registeration", "state"},
                        {{"deviceKey", deviceKey}, {"personGuid", userGuid}},
                        [&](const std::string& data) { TaskId = data; });
}

bool TOvira::Registeration(const std::string& userGuid, const std::string& deviceKey,
                           const std::string& taskId) {
    return cloudRequest(HttpMethod::Post,
                        {"person", userGuid, "device", deviceKey, "registeration"},
                        {{"deviceKey", deviceKey}, {"personGuid", userGuid}, {"taskId", taskId}});
}

}  // namespace facedesk
