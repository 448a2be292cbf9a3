// Persons and faces on the terminal: each operation is its catalogue row.
#include "client/lan_catalog.h"
#include "client/ovira.h"

namespace facedesk {

// The arguments follow kPersonParams and the outs follow the row's yields: guid gets the id found
// in the reply's data, reData the data as JSON. Both keep their old content when the call fails.
bool TOvira::Offline_createPerson(const std::string& id, const std::string& name,
                                  const std::string& idcardNum, std::string& guid,
                                  std::string& reData) {
    return lanCall("person/createOrUpdate", {id, name, idcardNum}, {&guid, &reData});
}

bool TOvira::Offline_personCreate(const std::string& id, const std::string& name,
                                  const std::string& idcardNum, std::string& guid,
                                  std::string& reData) {
    return lanCall("person/create", {id, name, idcardNum}, {&guid, &reData});
}

// The row has no yields, so no outs are passed; on failure rltMsg is the caller's source for the
// reason.
bool TOvira::Offline_personUpdate(const std::string& id, const std::string& name,
                                  const std::string& idcardNum) {
    return lanCall("person/update", {id, name, idcardNum});
}

bool TOvira::Offline_deletePerson(const std::string& id) {
    return lanCall("person/delete", {id});
}

bool TOvira::Offline_findPerson(const std::string& id, std::string& reData) {
    return lanCall("person/find", {id}, {&reData});
}

// Unlike the person rows, this one yields Data twice, so faceGuid and reData receive the same
// text. Success also needs a result of one, a rule that face/create does not set.
bool TOvira::Offline_createFace(const std::string& personId, const std::string& faceId,
                                const std::string& imgBase64, std::string& faceGuid,
                                std::string& reData) {
    return lanCall("face/createOrUpdate", {personId, faceId, imgBase64}, {&faceGuid, &reData});
}

bool TOvira::Offline_faceCreate(const std::string& personId, const std::string& faceId,
                                const std::string& imgBase64, std::string& faceGuid,
                                std::string& reData) {
    return lanCall("face/create", {personId, faceId, imgBase64}, {&faceGuid, &reData});
}

// The picture goes through kPictureLines here, not the kPictureUnbroken of the two creating calls.
bool TOvira::Offline_faceUpdate(const std::string& personId, const std::string& faceId,
                                const std::string& imgBase64) {
    return lanCall("face/update", {personId, faceId, imgBase64});
}

// Takes a face id; to drop the faces by person, use Offline_ClearFace.
bool TOvira::Offline_deleteFace(const std::string& faceid) {
    return lanCall("face/delete", {faceid});
}

bool TOvira::Offline_takeimgFace(const std::string& personId) {
    return lanCall("face/takeImg", {personId});
}

// Yields the data as Data, while Offline_findPerson asks for DataAsJson.
bool TOvira::Offline_findFace(const std::string& personId, std::string& reData) {
    return lanCall("face/find", {personId}, {&reData});
}

bool TOvira::Offline_ClearFace(const std::string& personId) {
    return lanCall("face/deletePerson", {personId});
}

bool TOvira::Offline_icCardRegist(const std::string& personId, std::string& reData) {
    return lanCall("face/icCardRegist", {personId}, {&reData});
}

}  // namespace facedesk
