/*
 * Maps the operations on people, and on the devices assigned to them, to platform requests sent
 * through cloudRequest(). CreatePerson and QueryPerson hand reply data back through reference
 * parameters, the others only the success flag.
 */
#include <string>
#include <utility>

#include "client/cloud_data.h"
#include "client/ovira.h"

namespace facedesk {

bool TOvira::CreatePerson(const std::string& name, const std::string& idNo,
                          const std::string& phone, std::string& guid, std::string& reData) {
    return cloudRequest(HttpMethod::Post, {"person"},
                        {{"name", name}, {"idNo", idNo}, {"phone", phone}},
                        [&](const std::string& data) {
                            // Parsed completely before either output is touched, so data that is
                            // not an object leaves both as they were. For {"guid":"g1","name":"x"}
                            // guid becomes "g1" and reData the whole object.
                            CloudCreated created = cloudCreatedObject(data);
                            guid = std::move(created.guid);
                            reData = std::move(created.json);
                        });
}

bool TOvira::DeletePerson(const std::string& guid) {
    return cloudRequest(HttpMethod::Delete, {"person", guid}, {{"guid", guid}});
}

bool TOvira::QueryPerson(const std::string& guid, std::string& reData) {
    return cloudRequest(HttpMethod::Get, {"person", guid}, {{"guid", guid}},
                        [&](const std::string& data) { reData = cloudDataAsJson(data); });
}

bool TOvira::PersonDevices(const std::string& guid, const std::string& deviceKeys) {
    return cloudRequest(HttpMethod::Post, {"person", guid, "devices"},
                        {{"guid", guid}, {"deviceKeys", deviceKeys}});
}

// The counterpart of PersonDevices: same fields, with "delete" added to the path.
bool TOvira::DelPersonDevices(const std::string& guid, const std::string& deviceKeys) {
    return cloudRequest(HttpMethod::Post, {"person", guid, "devices", "delete"},
                        {{"guid", guid}, {"deviceKeys", deviceKeys}});
}

}  // namespace facedesk
