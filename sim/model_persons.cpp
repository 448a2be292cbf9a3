// Persons, their faces and IC cards, and their access rules.
#include <cctype>

#include "sim/field_checks.h"
#include "sim/model_fields.h"
#include "sim/photos.h"

namespace facedesk::sim {

namespace {

// Limit of 2,097,152 bytes (2 MiB) on one decoded face picture; writeFace checks the sum over all
// stored pictures separately, against limits.photoBytesTotal.
constexpr std::size_t kMaxFacePhoto = 2u << 20;

// Empty passtime and validUntil are left out rather than sent as empty strings, so a person
// without access rules shows just id, name and idcardNum. The parsed forms, periods and
// validUntilMs, are not reported.
Json personJson(const Person& p) {
    Json j = {{"id", p.id}, {"name", p.name}, {"idcardNum", p.idcardNum}};
    if (!p.passtime.empty()) j["passtime"] = p.passtime;
    if (!p.validUntil.empty()) j["validUntil"] = p.validUntil;
    return j;
}

// An empty string passes, since the loop finds nothing to refuse; a person may therefore have no
// card. The cast is needed because std::isalnum is undefined for negative values other than EOF,
// which bytes above 127 become where char is signed.
bool isCardNumber(const std::string& text) {
    if (text.size() > 32) return false;
    for (const char c : text) {
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// Cuts the text at each comma and pairs the parts as start and end: "a,b,c,d" gives {a, b} and {c,
// d}. An odd number of parts is refused, which covers the empty text (one empty part), and so are
// more than six parts, that is three periods. After a failure the result can still hold the pairs
// read before it, so callers must test ok first.
std::vector<Period> splitPeriods(const std::string& passtime, bool& ok) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const auto comma = passtime.find(',', start);
        // For the last part comma is npos, and substr cuts the huge count that results to the rest
        // of the text.
        parts.push_back(passtime.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    std::vector<Period> periods;
    ok = parts.size() % 2 == 0 && parts.size() <= 6;
    for (std::size_t i = 0; ok && i < parts.size(); i += 2) {
        const auto a = parseTimeOfDay(parts[i]), b = parseTimeOfDay(parts[i + 1]);
        // The start must be strictly earlier, so an equal pair or a span across midnight is
        // refused, and the loop ends at the first bad pair.
        ok = a && b && *a < *b;
        if (ok) periods.push_back({*a, *b});
    }
    return periods;
}

// Removes a face and its picture from the state.
void dropFace(TerminalState& s, const std::string& faceId) {
    const auto it = s.faces.find(faceId);
    if (it == s.faces.end()) return;
    // The picture goes first because its key is read through the iterator, which erasing the face
    // invalidates. An unknown face is no error: writeFace and faceTakeImg also call this for IDs
    // that are new.
    if (!it->second.photo.empty()) s.photos.erase(it->second.photo);
    s.faces.erase(it);
}

// The "person" field: an object with the text members id, name, idcardNum.
bool readPersonField(TerminalModel::Fields& f, Person& person) {
    Json j;
    if (!f.object("person", j)) return false;
    // Reads one text member into out and records a failure in f under the name "person.<member>".
    // All three members must be present as strings; required only decides whether the string may
    // be empty, so idcardNum may be "" but not absent.
    const auto member = [&](const char* name, std::string& out, bool required,
                            std::size_t maxBytes) {
        const auto it = j.find(name);
        if (it == j.end() || !it->is_string()) return f.invalid(std::string("person.") + name);
        out = it->get<std::string>();
        if ((required && out.empty()) || !isCleanText(out, maxBytes)) {
            return f.invalid(std::string("person.") + name);
        }
        return true;
    };
    if (!member("id", person.id, true, 64) || !member("name", person.name, true, 128) ||
        !member("idcardNum", person.idcardNum, false, 32)) {
        return false;
    }
    if (!isValidId(person.id)) return f.invalid("person.id");
    if (!isCardNumber(person.idcardNum)) return f.invalid("person.idcardNum");
    return true;
}

}  // namespace

// Shared by the three person handlers, whose flags say which case is allowed: a known ID needs
// update, a new one needs create. Every refusal comes before committed, so a refused request
// changes nothing.
LanAnswer TerminalModel::writePerson(Fields& f, bool create, bool update) {
    Person given;
    if (!readPersonField(f, given)) return fail(f.error);
    const auto it = state_.persons.find(given.id);
    const bool exists = it != state_.persons.end();
    if (exists && !update) return fail("人员ID已存在");
    if (!exists && !create) return fail(msg::kNoPerson);
    // Only a new person takes up a place, so updates still work when the terminal is full.
    if (!exists && state_.persons.size() >= settings_.limits.persons) return fail(msg::kFull);
    // Starting from the stored person keeps passtime, periods and validity, which this request
    // does not carry, through an update. An empty idcardNum does replace the old card.
    Person stored = exists ? it->second : Person{};
    stored.id = given.id;
    stored.name = given.name;
    stored.idcardNum = given.idcardNum;
    const Json data = personJson(stored);
    return committed([&](TerminalState& s) { s.persons[stored.id] = stored; },
                     okData(exists ? "人员更新成功" : "人员创建成功", data));
}

LanAnswer TerminalModel::personCreate(Fields& f) {
    return writePerson(f, true, false);
}

LanAnswer TerminalModel::personCreateOrUpdate(Fields& f) {
    return writePerson(f, true, true);
}

LanAnswer TerminalModel::personUpdate(Fields& f) {
    return writePerson(f, false, true);
}

LanAnswer TerminalModel::personDelete(Fields& f) {
    std::string id;
    if (!f.id("id", id)) return fail(f.error);
    if (!state_.persons.count(id)) return fail(msg::kNoPerson);
    // The person's faces go in the same change, so no face is left pointing at a person who is
    // gone.
    return committed(
        [&](TerminalState& s) {
            s.persons.erase(id);
            for (auto it = s.faces.begin(); it != s.faces.end();) {
                // The ID is copied and the iterator advanced before dropFace, because erasing the
                // element would invalidate an iterator still standing on it.
                const std::string faceId = it->first;
                const bool mine = it->second.personId == id;
                ++it;
                if (mine) dropFace(s, faceId);
            }
        },
        ok("人员删除成功"));
}

LanAnswer TerminalModel::personFind(Fields& f) {
    const std::string* id = f.find("id");
    // "-1" is tested before the ID is validated and lists all persons; the answer is then an
    // array, possibly empty, instead of a single object.
    if (id != nullptr && *id == "-1") {
        Json all = Json::array();
        for (const auto& [key, p] : state_.persons) all.push_back(personJson(p));
        return okData(msg::kOk, all);
    }
    std::string valid;
    if (!f.id("id", valid)) return fail(f.error);
    const auto it = state_.persons.find(valid);
    if (it == state_.persons.end()) return fail(msg::kNoPerson);
    return okData(msg::kOk, personJson(it->second));
}

// Shared by the three face handlers. With create alone a known face ID is refused, with replace
// alone an unknown one is, and with both either is accepted. With both set, a known face sent with
// another personId also passes to that person.
LanAnswer TerminalModel::writeFace(Fields& f, bool create, bool replace) {
    std::string personId, faceId, base64;
    if (!f.id("personId", personId) || !f.id("faceId", faceId)) return fail(f.error);
    const std::string* img = f.find("imgBase64");
    if (img == nullptr || img->empty()) return fail("缺少参数imgBase64");
    if (!state_.persons.count(personId)) return fail(msg::kNoPerson);
    const auto existing = state_.faces.find(faceId);
    const bool exists = existing != state_.faces.end();
    if (exists && !replace) return fail("人脸ID已存在");
    if (!exists && !create) return fail(msg::kNoFace);
    // Updating moves no face between persons.
    if (exists && !create && existing->second.personId != personId) return fail(msg::kNoFace);
    if (!exists && state_.faces.size() >= settings_.limits.faces) return fail(msg::kFull);
    // Decoding is the costly step, so it waits until the IDs and the face count have been
    // accepted.
    Picture picture;
    std::string error;
    if (!readPicture(*img, kMaxFacePhoto, picture, error)) return fail(error);
    // Bytes the replaced picture gives back; 0 for a new face or one without a stored picture,
    // such as those from faceTakeImg. With 900 bytes stored, 300 of them freed, and 350 new, the
    // sum is 950 and fits a limit of 1000, where 1250 would not.
    const std::size_t freed =
        exists && !existing->second.photo.empty() && state_.photos.count(existing->second.photo)
            ? state_.photos.at(existing->second.photo)->size()
            : 0;
    if (state_.photoBytes() - freed + picture.bytes.size() > settings_.limits.photoBytesTotal) {
        return fail(msg::kFull);
    }
    const Json data = faceId;
    return committed(
        [&](TerminalState& s) {
            // The old face and picture leave before the new ones enter, since the new picture gets
            // its own key and would not overwrite the old entry.
            dropFace(s, faceId);
            Face face;
            face.faceId = faceId;
            face.personId = personId;
            face.photo = nextPhotoKey(s);
            // The digest must be taken before the next line moves the bytes away.
            face.feature = featureOf(picture.bytes);
            s.photos[face.photo] = std::make_shared<const std::string>(std::move(picture.bytes));
            s.faces[faceId] = std::move(face);
        },
        okData(exists ? "人脸更新成功" : "人脸创建成功", data));
}

LanAnswer TerminalModel::faceCreate(Fields& f) {
    return writeFace(f, true, false);
}

LanAnswer TerminalModel::faceCreateOrUpdate(Fields& f) {
    return writeFace(f, true, true);
}

LanAnswer TerminalModel::faceUpdate(Fields& f) {
    return writeFace(f, false, true);
}

LanAnswer TerminalModel::faceDelete(Fields& f) {
    std::string faceId;
    if (!f.id("faceId", faceId)) return fail(f.error);
    if (!state_.faces.count(faceId)) return fail(msg::kNoFace);
    return committed([&](TerminalState& s) { dropFace(s, faceId); }, ok("人脸删除成功"));
}

// Simulates a capture: no picture is uploaded, and the face gets a seed and the digest of the
// photo generated from it. Its photo key stays empty, so it adds nothing to s.photos.
LanAnswer TerminalModel::faceTakeImg(Fields& f) {
    std::string personId;
    if (!f.id("personId", personId)) return fail(f.error);
    if (!state_.persons.count(personId)) return fail(msg::kNoPerson);
    if (state_.faces.size() >= settings_.limits.faces) return fail(msg::kFull);
    Face face;
    face.personId = personId;
    // Capture number 7 gives the face ID "C7". The number is also mixed into the seed, so
    // successive captures on one terminal get different seeds.
    face.faceId = std::string("C").append(std::to_string(state_.nextCapture));
    face.seed = std::hash<std::string>{}(state_.serial) ^
                (static_cast<std::uint64_t>(state_.nextCapture) << 20);
    face.feature = featureOf(generatePhoto(face.seed));
    // Uses commit directly, not committed, because the answer still needs a callback and must not
    // carry one if saving failed. The counter rises in the same change that stores the face, so a
    // number is used up only with its face.
    const bool stored = commit([&](TerminalState& s) {
        ++s.nextCapture;
        // An uploaded face may already bear this ID; dropping it also removes its picture, which
        // plain assignment would leave behind.
        dropFace(s, face.faceId);
        s.faces[face.faceId] = face;
    });
    if (!stored) return fail(std::string(msg::kSaveFailed) + ": " + saveError());
    LanAnswer answer = okData("拍照注册成功", Json(face.faceId));
    // The photo-registration result follows the reply, as the terminal's camera would.
    if (!state_.imgRegUrl.empty()) {
        answer.callbacks.push_back(callback(CallbackKind::ImgReg, state_.imgRegUrl,
                                            {{"deviceKey", state_.serial},
                                             {"personId", personId},
                                             {"time", std::to_string(deviceNow())},
                                             {"ip", settings_.address},
                                             {"imgPath", facePath(face, badPhotoNames_)},
                                             {"faceId", face.faceId},
                                             {"featureKey", face.feature}}));
    }
    return answer;
}

LanAnswer TerminalModel::faceFind(Fields& f) {
    std::string personId;
    if (!f.id("personId", personId)) return fail(f.error);
    if (!state_.persons.count(personId)) return fail(msg::kNoPerson);
    // A known person without faces gets an empty list, not an error.
    Json list = Json::array();
    for (const auto& [id, face] : state_.faces) {
        if (face.personId != personId) continue;
        list.push_back({{"personId", face.personId},
                        {"faceId", face.faceId},
                        {"path", facePath(face, badPhotoNames_)},
                        {"feature", face.feature}});
    }
    return okData(msg::kOk, list);
}

LanAnswer TerminalModel::faceDeletePerson(Fields& f) {
    std::string personId;
    if (!f.id("personId", personId)) return fail(f.error);
    if (!state_.persons.count(personId)) return fail(msg::kNoPerson);
    return committed(
        [&](TerminalState& s) {
            // Same copy, advance, then drop order as in personDelete, but the person stays.
            for (auto it = s.faces.begin(); it != s.faces.end();) {
                const std::string faceId = it->first;
                const bool mine = it->second.personId == personId;
                ++it;
                if (mine) dropFace(s, faceId);
            }
        },
        ok("人脸已清空"));
}

LanAnswer TerminalModel::faceIcCardRegist(Fields& f) {
    std::string personId;
    if (!f.id("personId", personId)) return fail(f.error);
    if (!state_.persons.count(personId)) return fail(msg::kNoPerson);
    // The card the simulated reader sees: ten digits, fixed per person.
    const std::uint64_t h = std::hash<std::string>{}(state_.serial + "/" + personId);
    // The remainder lies in 0 to 8999999999, so the sum runs from 1000000000 to 9999999999 and has
    // ten digits without padding. A hash of 9000000005 leaves 5 and gives 1000000005.
    std::string card = std::to_string(1000000000ULL + h % 9000000000ULL);
    const Json data = card;
    // Replaces any card number the person had. The earlier existence check matters here, as
    // operator[] would otherwise create an empty person.
    return committed([&](TerminalState& s) { s.persons[personId].idcardNum = card; },
                     okData("IC卡注册成功", data));
}

LanAnswer TerminalModel::passtimeCreate(Fields& f) {
    Json j;
    if (!f.object("passtime", j)) return fail(f.error);
    const auto id = j.find("personId");
    const auto text = j.find("passtime");
    if (id == j.end() || !id->is_string() || !isValidId(id->get<std::string>())) {
        return fail("参数passtime.personId无效");
    }
    // Doubles as the result of splitPeriods, which runs only if the member is present and a
    // string.
    bool valid = text != j.end() && text->is_string();
    std::vector<Period> periods;
    if (valid) periods = splitPeriods(text->get<std::string>(), valid);
    if (!valid || periods.empty()) return fail("参数passtime.passtime无效");
    const std::string personId = id->get<std::string>();
    if (!state_.persons.count(personId)) return fail(msg::kNoPerson);
    const std::string passtime = text->get<std::string>();
    return committed(
        [&](TerminalState& s) {
            // The text and its parsed periods must change together: personJson reports the text,
            // and periods holds the same rule in parsed form.
            Person& p = s.persons[personId];
            p.passtime = passtime;
            p.periods = periods;
        },
        ok("时间段设置成功"));
}

LanAnswer TerminalModel::passtimeDelete(Fields& f) {
    std::string personId;
    if (!f.id("personId", personId)) return fail(f.error);
    if (!state_.persons.count(personId)) return fail(msg::kNoPerson);
    return committed(
        [&](TerminalState& s) {
            // Clears both forms of the rule, after which personJson omits passtime.
            Person& p = s.persons[personId];
            p.passtime.clear();
            p.periods.clear();
        },
        ok("时间段已删除"));
}

LanAnswer TerminalModel::permissionsCreate(Fields& f) {
    std::string personId, time;
    if (!f.id("personId", personId) || !f.text("time", time, 19)) return fail(f.error);
    const auto stamp = parseDateTimeStamp(time);
    // The character at index 10, between the date and the time of day, must be a blank, so another
    // separator is refused even if the parser takes it.
    if (!stamp || time[10] != ' ') return fail("参数time无效");
    if (!state_.persons.count(personId)) return fail(msg::kNoPerson);
    return committed(
        [&](TerminalState& s) {
            Person& p = s.persons[personId];
            // Keeps the text for replies and the parsed stamp beside it; permissionsDelete resets
            // the two together, to empty and 0.
            p.validUntil = time;
            p.validUntilMs = *stamp;
        },
        ok("有效期设置成功"));
}

LanAnswer TerminalModel::permissionsDelete(Fields& f) {
    std::string personId;
    if (!f.id("personId", personId)) return fail(f.error);
    if (!state_.persons.count(personId)) return fail(msg::kNoPerson);
    return committed(
        [&](TerminalState& s) {
            Person& p = s.persons[personId];
            p.validUntil.clear();
            p.validUntilMs = 0;
        },
        ok("有效期已删除"));
}

}  // namespace facedesk::sim
