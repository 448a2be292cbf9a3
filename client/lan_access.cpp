// Time-period and validity permissions of one person.
#include "client/lan_exchange.h"
#include "client/lan_objects.h"
#include "client/ovira.h"
#include "client/reply_reader.h"

namespace facedesk {

std::string joinPasstimes(const std::string& passtime1, const std::string& passtime2,
                          const std::string& passtime3) {
    std::string joined = passtime1;  // kept even when empty
    if (!passtime2.empty()) joined += "," + passtime2;
    if (!passtime3.empty()) joined += "," + passtime3;
    return joined;
}

std::string passtimeObject(const std::string& personId, const std::string& joinedPeriods) {
    Json object = Json::object();
    object["personId"] = personId;
    object["passtime"] = joinedPeriods;
    return compactText(object);
}

namespace {
using enum LanVerb;
using enum LanSuccess;
using enum LanMessage;

constexpr LanOp kCreatePasstime{"person/createPasstime", Post, ResultIsOne, Reply};
constexpr LanOp kDeletePasstime{"person/deletePasstime", Post, Success, Reply};
constexpr LanOp kCreatePermissions{"person/permissionsCreate", Post, ResultIsOne, Reply};
constexpr LanOp kDeletePermissions{"person/permissionsDelete", Post, ResultIsOne, Reply};
}  // namespace

bool TOvira::Offline_createPasstime(const std::string& personId, const std::string& passtime1,
                                    const std::string& passtime2, const std::string& passtime3) {
    return lanRequest(
        kCreatePasstime,
        {{"passtime", passtimeObject(personId, joinPasstimes(passtime1, passtime2, passtime3))}});
}

bool TOvira::Offline_deletePasstime(const std::string& personId) {
    return lanRequest(kDeletePasstime, {{"personId", personId}});
}

bool TOvira::Offline_createPermissions(const std::string& personId, const std::string& time) {
    return lanRequest(kCreatePermissions, {{"personId", personId}, {"time", time}});
}

bool TOvira::Offline_deletePermissions(const std::string& personId) {
    return lanRequest(kDeletePermissions, {{"personId", personId}});
}

}  // namespace facedesk
