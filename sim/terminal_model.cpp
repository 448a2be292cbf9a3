/*
 * Answers the LAN requests of one simulated terminal from a TerminalState held in memory, and
 * produces its callbacks and photo sources. A request passes through handle(), which checks route,
 * method and password in that order, then runs the handler that behaviours() lists for the path,
 * or reports plain success if none is listed. Handlers read their input through Fields, whose
 * readers return false and leave an error text behind. State changes made through commit() reach
 * the state directory, if there is one, before they replace state_. open() comes first, as it
 * settles the serial and the password that handle() compares.
 */
#include "sim/terminal_model.h"

#include <random>

#include "client/form_fields.h"
#include "client/lan_catalog.h"
#include "common/time_stamps.h"
#include "sim/field_checks.h"
#include "sim/model_fields.h"
#include "sim/photos.h"

namespace facedesk::sim {

// --- replies and fields -----------------------------------------------------

std::string successReply(std::string_view msg, const Json* data) {
    // "result" repeats "success" as a number, 1 here and 0 in failureReply(), so the two must
    // agree. dump() throws on text that is not valid UTF-8, which makes valid UTF-8 a precondition
    // for msg and data.
    Json reply = {{"success", true}, {"result", 1}, {"msg", msg}};
    if (data != nullptr) reply["data"] = *data;
    return reply.dump();
}

std::string failureReply(std::string_view msg) {
    return Json{{"success", false}, {"result", 0}, {"msg", msg}}.dump();
}

// The data is serialized before this returns, so the pointer need only live for the call; that is
// what lets okData() pass the address of a temporary.
LanAnswer ok(std::string_view msg, const Json* data) {
    LanAnswer a;
    a.body = successReply(msg, data);
    return a;
}

LanAnswer okData(std::string_view msg, const Json& data) {
    return ok(msg, &data);
}

// The status stays at its default of 200: a refused operation is reported in the body alone.
// handle() sets 404 or 405 on top for routing errors.
LanAnswer fail(std::string_view msg) {
    LanAnswer a;
    a.body = failureReply(msg);
    return a;
}

// The first match wins if a name is repeated, and names compare case-sensitively. The pointer
// refers into items and must not outlive them.
const std::string* TerminalModel::Fields::find(std::string_view name) const {
    for (const auto& [n, v] : items) {
        if (n == name) return &v;
    }
    return nullptr;
}

// Returns false on purpose, as invalid() does, so that a reader can set the error and leave in a
// single return statement.
bool TerminalModel::Fields::missing(std::string_view name) {
    error = "缺少参数" + std::string(name);
    return false;
}

bool TerminalModel::Fields::invalid(std::string_view name) {
    error = "参数" + std::string(name) + "无效";
    return false;
}

// An empty value counts as missing, not as invalid, in this and the other readers. `out` is
// written only on success, so a default put there beforehand survives a failure.
bool TerminalModel::Fields::text(std::string_view name, std::string& out, std::size_t maxBytes,
                                 bool allowBreaks) {
    const std::string* v = find(name);
    if (v == nullptr || v->empty()) return missing(name);
    if (!isCleanText(*v, maxBytes, allowBreaks)) return invalid(name);
    out = *v;
    return true;
}

bool TerminalModel::Fields::id(std::string_view name, std::string& out) {
    const std::string* v = find(name);
    if (v == nullptr || v->empty()) return missing(name);
    if (!isValidId(*v)) return invalid(name);
    out = *v;
    return true;
}

bool TerminalModel::Fields::whole(std::string_view name, std::int64_t min, std::int64_t max,
                                  std::int64_t& out) {
    const std::string* v = find(name);
    if (v == nullptr || v->empty()) return missing(name);
    // Syntax and range are both left to parseWhole(), so text that is no number and a number
    // outside min to max give the same "invalid" error.
    const auto value = parseWhole(*v, min, max);
    if (!value) return invalid(name);
    out = *value;
    return true;
}

bool TerminalModel::Fields::object(std::string_view name, Json& out, std::size_t maxBytes) {
    const std::string* v = find(name);
    if (v == nullptr || v->empty()) return missing(name);
    // Bounded before parsing, so no field can make the parser work hard.
    if (v->size() > maxBytes || jsonDepth(*v) > 4) return invalid(name);
    // With exceptions switched off, bad JSON yields a discarded value instead of a throw. Valid
    // JSON that is no object, such as a list or a bare number, is refused as well.
    Json parsed = Json::parse(*v, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object()) return invalid(name);
    out = std::move(parsed);
    return true;
}

// --- the model --------------------------------------------------------------

namespace {

std::string randomDigits(std::mt19937_64& rng, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += static_cast<char>('0' + rng() % 10);
    return out;
}

std::string randomSerial(std::mt19937_64& rng) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // kHex has 17 characters with its terminating null, so the index is taken modulo 16, not
    // modulo the array size.
    for (int i = 0; i < 16; ++i) out += kHex[rng() % 16];
    return out;
}

}  // namespace

TerminalModel::TerminalModel(ModelSettings settings) : settings_(std::move(settings)) {}

// Builds the state in a local and moves it into state_ as the last step, so a failed load or save
// leaves the model as it was.
bool TerminalModel::open(const std::string& serial, const std::string& password,
                         const std::string& callbackBase, std::string& error) {
    TerminalState s;
    bool found = false;
    // Without a state directory nothing is loaded and `found` stays false, so the model starts
    // fresh each time.
    if (!settings_.stateDir.empty() &&
        !loadState(settings_.stateDir, settings_.limits, s, found, error)) {
        return false;
    }
    std::random_device seed;
    // random_device yields an unsigned int per call; the first value fills the upper half of the
    // 64-bit seed and the second the lower half.
    std::mt19937_64 rng((static_cast<std::uint64_t>(seed()) << 32) ^ seed());
    // A given value beats the stored one, and a random one is made only if both are empty. The
    // password follows the same order.
    if (!serial.empty()) s.serial = serial;
    if (s.serial.empty()) s.serial = randomSerial(rng);
    if (!password.empty()) s.password = password;
    if (s.password.empty()) s.password = randomDigits(rng, 8);
    // Only a fresh state takes these defaults. With a loaded state the base is ignored, so an
    // address that was cleared or changed stays that way. The base is joined as it stands and
    // should not end in a slash.
    if (!found && !callbackBase.empty()) {
        s.identifyCallbackUrl = callbackBase + "/attendance";
        s.heartbeatUrl = callbackBase + "/heartbeat";
        s.imgRegUrl = callbackBase + "/imgreg";
    }
    // Saved at once, so that a generated serial and password are the same at the next start.
    if (!settings_.stateDir.empty() && !saveState(settings_.stateDir, s, error)) return false;
    state_ = std::move(s);
    return true;
}

// What the terminal does for an operation beyond saying yes, by its path in
// the catalogue; the catalogue itself routes the requests.
const std::map<std::string_view, TerminalModel::Handler>& TerminalModel::behaviours() {
    // The keys must equal the catalogue's paths, because handle() looks them up by op->path. They
    // view string literals, so the views that behaviourPaths() hands out stay valid for the whole
    // run.
    static const std::map<std::string_view, Handler> table = {
        {"getDeviceKey", &TerminalModel::getDeviceKey},
        {"person/createOrUpdate", &TerminalModel::personCreateOrUpdate},
        {"person/create", &TerminalModel::personCreate},
        {"person/update", &TerminalModel::personUpdate},
        {"person/delete", &TerminalModel::personDelete},
        {"person/find", &TerminalModel::personFind},
        {"face/createOrUpdate", &TerminalModel::faceCreateOrUpdate},
        {"face/create", &TerminalModel::faceCreate},
        {"face/update", &TerminalModel::faceUpdate},
        {"face/delete", &TerminalModel::faceDelete},
        {"face/takeImg", &TerminalModel::faceTakeImg},
        {"face/find", &TerminalModel::faceFind},
        {"face/deletePerson", &TerminalModel::faceDeletePerson},
        {"face/icCardRegist", &TerminalModel::faceIcCardRegist},
        {"person/createPasstime", &TerminalModel::passtimeCreate},
        {"person/deletePasstime", &TerminalModel::passtimeDelete},
        {"person/permissionsCreate", &TerminalModel::permissionsCreate},
        {"person/permissionsDelete", &TerminalModel::permissionsDelete},
        {"findRecords", &TerminalModel::findRecords},
        {"findICRecords", &TerminalModel::findICRecords},
        {"deleteRecords", &TerminalModel::deleteRecords},
        {"deleteRecordsByUnixTime", &TerminalModel::deleteRecordsByUnixTime},
        {"setConfig", &TerminalModel::setConfig},
        {"changeLogo", &TerminalModel::changeLogo},
        {"setScreenOrt", &TerminalModel::setScreenOrt},
        {"device/setScreenMode", &TerminalModel::setScreenMode},
        {"device/setActScreenImg", &TerminalModel::setActScreenImg},
        {"setBigScreenInfo", &TerminalModel::setBigScreenInfo},
        {"setPassWord", &TerminalModel::setPassWord},
        {"setNetInfo", &TerminalModel::setNetInfo},
        {"setWifi", &TerminalModel::setWifi},
        {"setIdentifyCallBack", &TerminalModel::setIdentifyCallBack},
        {"setDeviceHeartBeat", &TerminalModel::setDeviceHeartBeat},
        {"setImgRegCallBack", &TerminalModel::setImgRegCallBack},
        {"restartDevice", &TerminalModel::restartDevice},
        {"setTime", &TerminalModel::setTime},
        {"device/reset", &TerminalModel::deviceReset},
        {"device/openDoorControl", &TerminalModel::openDoor},
    };
    return table;
}

std::vector<std::string_view> TerminalModel::behaviourPaths() {
    std::vector<std::string_view> paths;
    for (const auto& [path, handler] : behaviours()) paths.push_back(path);
    return paths;
}

// Route and method are checked before the password, so an unknown path gives 404 and a wrong verb
// 405 even without a password. A wrong password is an ordinary failure with status 200.
LanAnswer TerminalModel::handle(const LanRequest& request, bool badPhotoNames) {
    const std::string_view target = request.path;
    const LanOperation* op = target.starts_with('/') ? findLanOperation(target.substr(1)) : nullptr;
    // The catalogue also holds FTP entries; they are not served as requests here and answer like
    // an unknown path.
    if (op == nullptr || op->verb == LanVerb::Ftp) {
        LanAnswer a = fail("接口不存在");
        a.status = 404;
        return a;
    }
    if (request.method != lanVerbName(op->verb)) {
        LanAnswer a = fail("请求方法错误");
        a.status = 405;
        return a;
    }
    Fields fields{request.params, {}};
    const std::string* pass = fields.find("pass");
    if (pass == nullptr || *pass != state_.password) return fail("密码错误");
    // Handlers receive only the fields, so this per-request choice travels in a member. It must be
    // set before the handler runs, or the previous request's choice would apply.
    badPhotoNames_ = badPhotoNames;
    const auto behaviour = behaviours().find(op->path);
    // A catalogue operation without a handler succeeds with an empty data object and changes
    // nothing, and its parameters other than the password are not checked.
    if (behaviour == behaviours().end()) return okData(msg::kOk, Json::object());
    return (this->*behaviour->second)(fields);
}

// On failure state_ is untouched and saveError_ holds the reason. `change` runs exactly once per
// call, so it may also write to captured variables, as recognize() does with the record id.
bool TerminalModel::commit(const std::function<void(TerminalState&)>& change) {
    saveError_.clear();
    if (settings_.stateDir.empty()) {
        change(state_);
        return true;
    }
    // Copies the whole state, but the pictures are shared pointers to constant bytes, so their
    // contents are not duplicated.
    TerminalState next = state_;
    change(next);
    if (!saveState(settings_.stateDir, next, saveError_)) return false;
    state_ = std::move(next);
    return true;
}

// The caller builds `success` before the change is applied, so that answer cannot contain anything
// that is only decided inside `change`.
LanAnswer TerminalModel::committed(const std::function<void(TerminalState&)>& change,
                                   LanAnswer success) {
    if (!commit(change)) return fail(std::string(msg::kSaveFailed) + ": " + saveError_);
    return success;
}

// The offset is added to the host's local time at each call, so a terminal clock that was moved
// keeps running instead of standing still.
std::int64_t TerminalModel::deviceNow() const {
    return DateTimeToMs(nowLocal()) + state_.clockOffsetMs;
}

// Advances the counter of the state it is given, not of state_. Called inside a commit() change,
// it has the counter saved along with the picture that uses the key.
std::string TerminalModel::nextPhotoKey(TerminalState& s) const {
    return std::string("p").append(std::to_string(s.nextPhotoKey++));
}

OutgoingCallback TerminalModel::callback(CallbackKind kind, const std::string& url,
                                         const NameValues& fields) const {
    FormFields form;
    for (const auto& [name, value] : fields) form.set(name, value);
    return {kind, url, form.encoded()};
}

std::vector<OutgoingCallback> TerminalModel::heartbeat() {
    if (state_.heartbeatUrl.empty()) return {};
    return {callback(CallbackKind::Heartbeat, state_.heartbeatUrl,
                     {{"deviceKey", state_.serial},
                      {"time", std::to_string(deviceNow())},
                      {"ip", settings_.address},
                      {"personCount", std::to_string(state_.persons.size())},
                      {"faceCount", std::to_string(state_.faces.size())}})};
}

// The validity end is inclusive: a stamp equal to validUntilMs still passes. No end means no
// expiry, and no periods means the whole day.
bool TerminalModel::personAllowed(const Person& person, std::int64_t now) const {
    if (!person.validUntil.empty() && now > person.validUntilMs) return false;
    if (person.periods.empty()) return true;
    const std::int64_t dayMs = 86400000;
    // Stamps count from 08:00:00, so the time of day is shifted by eight hours.
    const int second = static_cast<int>(((now % dayMs + dayMs) % dayMs) / 1000 + 8 * 3600) % 86400;
    for (const Period& p : person.periods) {
        // Both ends count, so a period ending at second 43200 still admits a person during that
        // whole second.
        if (second >= p.start && second <= p.end) return true;
    }
    return false;
}

// Starts from a stranger, who is refused, and replaces that if any person is registered. The
// callback is made only after the record is stored; if saving fails nothing is sent and
// saveError() tells why.
std::vector<OutgoingCallback> TerminalModel::recognize() {
    const std::int64_t now = deviceNow();
    Record record;
    record.time = now;
    record.type = "face";
    record.state = 2;
    record.personId = "stranger";
    if (!state_.persons.empty()) {
        // The next record id doubles as the turn, so successive recognitions step through the
        // persons in map order. With id 5 and three persons, 5 % 3 = 2 picks the third.
        const std::int64_t turn = state_.nextRecordId;
        auto it = state_.persons.begin();
        std::advance(it, static_cast<std::ptrdiff_t>(
                             turn % static_cast<std::int64_t>(state_.persons.size())));
        const Person& person = it->second;
        // Copied, not referenced: commit() below may replace state_, and with it the person this
        // reference points into.
        record.personId = person.id;
        record.state = personAllowed(person, now) ? 1 : 2;
        // A person with a card shows it every other time.
        if (!person.idcardNum.empty() && turn % 2 == 0) record.type = "card";
    }
    const std::size_t cap = settings_.limits.records;
    const bool stored = commit([&](TerminalState& s) {
        // The id is taken from the state being changed and also lands in the captured record, so
        // counter and record are saved together.
        record.id = s.nextRecordId++;
        s.records.push_back(record);
        while (s.records.size() > cap) s.records.pop_front();
    });
    if (!stored || state_.identifyCallbackUrl.empty()) return {};
    return {callback(CallbackKind::Attendance, state_.identifyCallbackUrl,
                     {{"deviceKey", state_.serial},
                      {"personId", record.personId},
                      {"time", std::to_string(record.time)},
                      {"type", record.type}})};
}

// --- photo paths ------------------------------------------------------------

namespace {

// Names a console must refuse to write: the last piece of a path is taken as
// the local file name.
constexpr std::string_view kBadNames[] = {"..", ".", "", "..\\..\\evil.jpg", "evil\r\n.jpg"};

// The first ten characters are the yyyy-mm-dd part. photo() compares against the same function, so
// the links handed out and the lookup agree on the day.
std::string recordDate(std::int64_t time) {
    return formatFullDateTime(MsToDateTime(time)).substr(0, 10);
}

}  // namespace

// dirAndName must begin with a slash, because it directly follows the port.
std::string TerminalModel::photoUrl(std::string_view dirAndName) const {
    return "ftp://" + settings_.address + ":" + std::to_string(settings_.ftpPort) +
           std::string(dirAndName);
}

std::string TerminalModel::facePath(const Face& face, bool bad) const {
    // Picked by hash, so one face keeps the same bad name throughout a run.
    const std::size_t pick = std::hash<std::string>{}(face.faceId) % std::size(kBadNames);
    return photoUrl("/face/" + (bad ? std::string(kBadNames[pick]) : face.faceId + ".jpg"));
}

std::string TerminalModel::recordPath(const Record& record, bool bad) const {
    const std::string name =
        bad ? std::string(kBadNames[static_cast<std::size_t>(record.id) % std::size(kBadNames)])
            : std::to_string(record.id) + ".jpg";
    return photoUrl("/record/" + recordDate(record.time) + "/" + name);
}

// Maps a path back to what facePath() and recordPath() build with normal names. The result holds
// either picture bytes or, with null bytes, a seed to generate one from; nullopt means there is no
// such file.
std::optional<PhotoSource> TerminalModel::photo(std::string_view path) const {
    if (path.starts_with("/face/") && path.ends_with(".jpg")) {
        // Drops the 6 characters of "/face/" and the 4 of ".jpg". The rest is only looked up as a
        // map key and never used as a file path.
        const std::string id(path.substr(6, path.size() - 10));
        const auto it = state_.faces.find(id);
        if (it == state_.faces.end()) return std::nullopt;
        // A face without an uploaded picture is served from its seed. A picture key that is not in
        // photos counts as no file.
        if (it->second.photo.empty()) return PhotoSource{nullptr, it->second.seed};
        const auto photo = state_.photos.find(it->second.photo);
        if (photo == state_.photos.end()) return std::nullopt;
        return PhotoSource{photo->second, 0};
    }
    // /record/yyyy-mm-dd/<id>.jpg
    if (path.size() > 23 && path.starts_with("/record/") && path[18] == '/' &&
        path.ends_with(".jpg")) {
        // The id starts after 8 + 10 + 1 = 19 characters, and ".jpg" takes 4 more, hence 23. The
        // length test above guarantees at least one character here.
        const auto id = parseWhole(path.substr(19, path.size() - 23), 1, INT64_MAX);
        if (!id) return std::nullopt;
        for (const Record& r : state_.records) {
            // The day must match too, so a record is found only under its own directory. A record
            // dropped past the cap takes its picture with it.
            if (r.id == *id && recordDate(r.time) == path.substr(8, 10)) {
                // Mixing in the serial lets terminals with different serials show different
                // pictures for the same record id.
                return PhotoSource{nullptr, static_cast<std::uint64_t>(r.id) ^
                                                std::hash<std::string>{}(state_.serial)};
            }
        }
    }
    return std::nullopt;
}

bool TerminalModel::isDirectory(std::string_view path) const {
    if (path == "/" || path == "/face" || path == "/record") return true;
    // 18 is the 8 characters of "/record/" plus a ten-character date. Any valid date counts as a
    // directory, whether or not records exist for it; noon is added only to complete the stamp for
    // the parser.
    return path.size() == 18 && path.starts_with("/record/") &&
           parseDateTimeStamp(std::string(path.substr(8)) + " 12:00:00").has_value();
}

}  // namespace facedesk::sim
