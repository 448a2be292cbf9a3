// Time-period and validity permissions of one person.
#include "client/lan_catalog.h"
#include "client/ovira.h"

namespace facedesk {

// Arguments are matched to the row's parameters by position, so their order must stay that of the
// row; a wrong count makes lanCall return false without sending anything.
bool TOvira::Offline_createPasstime(const std::string& personId, const std::string& passtime1,
                                    const std::string& passtime2, const std::string& passtime3) {
    return lanCall("person/createPasstime", {personId, passtime1, passtime2, passtime3});
}

bool TOvira::Offline_deletePasstime(const std::string& personId) {
    return lanCall("person/deletePasstime", {personId});
}

bool TOvira::Offline_createPermissions(const std::string& personId, const std::string& time) {
    return lanCall("person/permissionsCreate", {personId, time});
}

// On failure the reason is in rltMsg, since no out-parameter is passed.
bool TOvira::Offline_deletePermissions(const std::string& personId) {
    return lanCall("person/permissionsDelete", {personId});
}

}  // namespace facedesk
