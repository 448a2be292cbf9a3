/*
 * Maps each device operation to one platform request, given as method, path segments and form
 * fields. cloudRequest() does the shared work: it puts the version and application id before the
 * path, adds the token and judges the reply. The queries pass a callback that stores the reply's
 * data through the caller's reference before the call returns. A false result leaves its reason in
 * rltMsg or lastExchange_, while a missing token leaves as SilentAbort.
 */
#include <string>

#include "client/cloud_data.h"
#include "client/ovira.h"

namespace facedesk {

bool TOvira::CreateDevice(const std::string& deviceKey, const std::string& name,
                          const std::string& tag) {
    // With versionNo "v1" and appId "a" the path segments become v1, a, device, and these three
    // fields follow versionNo, appId and token.
    return cloudRequest(HttpMethod::Post, {"device"},
                        {{"deviceKey", deviceKey}, {"name", name}, {"tag", tag}});
}

bool TOvira::QueryDevice(const std::string& deviceKey, std::string& reData) {
    // The key goes out twice, as a path segment and as a field. reData is assigned only when the
    // reply's result is 1 and its data parses as JSON; until then it keeps the caller's value.
    return cloudRequest(HttpMethod::Get, {"device", deviceKey}, {{"deviceKey", deviceKey}},
                        [&](const std::string& data) { reData = cloudDataAsJson(data); });
}

bool TOvira::UpdateDevice(const std::string& deviceKey, const std::string& name,
                          const std::string& tag) {
    return cloudRequest(HttpMethod::Put, {"device", deviceKey},
                        {{"deviceKey", deviceKey}, {"name", name}, {"tag", tag}});
}

bool TOvira::EnableDevice(const std::string& deviceKey) {
    // The action is a fixed path segment here, so the device is named by the field alone.
    return cloudRequest(HttpMethod::Post, {"device", "enabling"}, {{"deviceKey", deviceKey}});
}

bool TOvira::DisableDevice(const std::string& deviceKey) {
    return cloudRequest(HttpMethod::Post, {"device", "disabling"}, {{"deviceKey", deviceKey}});
}

bool TOvira::bindingDevice(const std::string& deviceKey) {
    return cloudRequest(HttpMethod::Post, {"device", "binding"}, {{"deviceKey", deviceKey}});
}

bool TOvira::disBindingDevice(const std::string& /*deviceKey*/) {
    // The platform offers no unbinding request. Sending nothing and answering
    // false keeps a caller from taking the unbinding for done.
    rltMsg =
        "disBindingDevice is not available: the platform has no unbinding request; "
        "nothing was sent";
    return false;
}

bool TOvira::DeleteDevice(const std::string& deviceKey) {
    return cloudRequest(HttpMethod::Delete, {"device", deviceKey}, {{"deviceKey", deviceKey}});
}

bool TOvira::SyncDevice(const std::string& deviceKey) {
    return cloudRequest(HttpMethod::Post, {"device", "synchronization"},
                        {{"deviceKey", deviceKey}});
}

// personGuids is passed on as one field value, neither split nor checked here.
bool TOvira::DevRegPersons(const std::string& deviceKey, const std::string& personGuids) {
    const bool ok = cloudRequest(HttpMethod::Post, {"device", deviceKey, "people"},
                                 {{"deviceKey", deviceKey}, {"personGuids", personGuids}});
    // An assignment always ends the connection, whatever the reply said, so
    // the next request starts on a new one.
    IdHTTP.closeConnection();
    return ok;
}

bool TOvira::DevDelPersons(const std::string& deviceKey, const std::string& personGuids) {
    // Removing people is a POST to a path ending in "delete", not an HTTP DELETE, and unlike
    // DevRegPersons it does not close the connection afterwards.
    return cloudRequest(HttpMethod::Post, {"device", deviceKey, "people", "delete"},
                        {{"deviceKey", deviceKey}, {"personGuids", personGuids}});
}

bool TOvira::GetDevSetting(const std::string& deviceKey, std::string& reData) {
    return cloudRequest(HttpMethod::Get, {"device", deviceKey, "setting"},
                        {{"deviceKey", deviceKey}},
                        [&](const std::string& data) { reData = cloudDataAsJson(data); });
}

bool TOvira::SetDevSetting(const std::string& deviceKey, std::uint16_t ttsModType,
                           const std::string& ttsModContent, std::uint16_t displayModType,
                           const std::string& displayModContent, std::uint16_t comModType,
                           const std::string& comModContent, std::uint16_t recDisModType) {
    // All eight fields are sent on each call, so a caller who wants to change one setting has to
    // supply the others too. Numbers go as decimal text, and 0 is sent as "0", not left out.
    return cloudRequest(HttpMethod::Put, {"device", deviceKey, "setting"},
                        {{"deviceKey", deviceKey},
                         {"ttsModType", std::to_string(ttsModType)},
                         {"ttsModContent", ttsModContent},
                         {"displayModType", std::to_string(displayModType)},
                         {"displayModContent", displayModContent},
                         {"comModType", std::to_string(comModType)},
                         {"comModContent", comModContent},
                         {"recDisModType", std::to_string(recDisModType)}});
}

}  // namespace facedesk
