// Persons and faces on the terminal.
#include "client/lan_exchange.h"
#include "client/lan_objects.h"
#include "client/ovira.h"
#include "client/reply_reader.h"

namespace facedesk {

std::string personObject(const std::string& id, const std::string& name,
                         const std::string& idcardNum) {
    Json person = Json::object();
    person["id"] = id;
    person["name"] = name;
    person["idcardNum"] = idcardNum;
    return compactText(person);
}

namespace {
using enum LanVerb;
using enum LanSuccess;
using enum LanMessage;

constexpr LanOp kCreatePerson{"person/createOrUpdate", Post, Success, Reply};
constexpr LanOp kPersonCreate{"person/create", Post, Success, Msg};
constexpr LanOp kPersonUpdate{"person/update", Post, Success, Msg};
constexpr LanOp kDeletePerson{"person/delete", Post, Success, Reply};
constexpr LanOp kFindPerson{"person/find", Get, Success, Reply};
constexpr LanOp kCreateFace{"face/createOrUpdate", Post, ResultIsOne, Reply};
constexpr LanOp kFaceCreate{"face/create", Post, Success, Msg};
constexpr LanOp kFaceUpdate{"face/update", Post, Success, Msg};
constexpr LanOp kDeleteFace{"face/delete", Post, Success, Reply};
constexpr LanOp kTakeImgFace{"face/takeImg", Post, Success, Reply};
constexpr LanOp kFindFace{"face/find", Post, Success, Reply};
constexpr LanOp kClearFace{"face/deletePerson", Post, Success, Reply};
constexpr LanOp kIcCardRegist{"face/icCardRegist", Post, Success, Reply};
}  // namespace

bool TOvira::Offline_createPerson(const std::string& id, const std::string& name,
                                  const std::string& idcardNum, std::string& guid,
                                  std::string& reData) {
    return lanRequest(kCreatePerson, {{"person", personObject(id, name, idcardNum)}},
                      {{LanYield::IdOfData, &guid}, {LanYield::DataAsJson, &reData}});
}

bool TOvira::Offline_personCreate(const std::string& id, const std::string& name,
                                  const std::string& idcardNum, std::string& guid,
                                  std::string& reData) {
    return lanRequest(kPersonCreate, {{"person", personObject(id, name, idcardNum)}},
                      {{LanYield::IdOfData, &guid}, {LanYield::DataAsJson, &reData}});
}

bool TOvira::Offline_personUpdate(const std::string& id, const std::string& name,
                                  const std::string& idcardNum) {
    return lanRequest(kPersonUpdate, {{"person", personObject(id, name, idcardNum)}});
}

bool TOvira::Offline_deletePerson(const std::string& id) {
    return lanRequest(kDeletePerson, {{"id", id}});
}

bool TOvira::Offline_findPerson(const std::string& id, std::string& reData) {
    return lanRequest(kFindPerson, {{"id", id}}, {{LanYield::DataAsJson, &reData}});
}

bool TOvira::Offline_createFace(const std::string& personId, const std::string& faceId,
                                const std::string& imgBase64, std::string& faceGuid,
                                std::string& reData) {
    return lanRequest(kCreateFace,
                      {{"personId", personId}, {"faceId", faceId}, {"imgBase64", imgBase64}},
                      {{LanYield::Data, &faceGuid}, {LanYield::Data, &reData}});
}

bool TOvira::Offline_faceCreate(const std::string& personId, const std::string& faceId,
                                const std::string& imgBase64, std::string& faceGuid,
                                std::string& reData) {
    return lanRequest(kFaceCreate,
                      {{"personId", personId}, {"faceId", faceId}, {"imgBase64", imgBase64}},
                      {{LanYield::Data, &faceGuid}, {LanYield::Data, &reData}});
}

bool TOvira::Offline_faceUpdate(const std::string& personId, const std::string& faceId,
                                const std::string& imgBase64) {
    return lanRequest(kFaceUpdate,
                      {{"personId", personId}, {"faceId", faceId}, {"imgBase64", imgBase64}});
}

bool TOvira::Offline_deleteFace(const std::string& faceid) {
    return lanRequest(kDeleteFace, {{"faceId", faceid}});
}

bool TOvira::Offline_takeimgFace(const std::string& personId) {
    return lanRequest(kTakeImgFace, {{"personId", personId}});
}

bool TOvira::Offline_findFace(const std::string& personId, std::string& reData) {
    return lanRequest(kFindFace, {{"personId", personId}}, {{LanYield::Data, &reData}});
}

bool TOvira::Offline_ClearFace(const std::string& personId) {
    return lanRequest(kClearFace, {{"personId", personId}});
}

bool TOvira::Offline_icCardRegist(const std::string& personId, std::string& reData) {
    return lanRequest(kIcCardRegist, {{"personId", personId}}, {{LanYield::Data, &reData}});
}

}  // namespace facedesk
