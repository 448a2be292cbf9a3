#pragma once
// One simulated terminal's behaviour, without sockets: each LAN operation
// read from its fields and answered in the terminal's reply format, the
// state kept consistent between operations, the callbacks it makes, and the
// photos its FTP service serves. Not thread-safe: its owner holds a lock.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/recorded_exchange.h"
#include "sim/terminal_state.h"

namespace facedesk::sim {

struct LanRequest {
    std::string method;  // "GET" or "POST"
    std::string path;    // "/person/create"
    NameValues params;   // the query pairs of a GET, the form fields of a POST
};

enum class CallbackKind { Attendance, Heartbeat, ImgReg };

struct OutgoingCallback {
    CallbackKind kind = CallbackKind::Heartbeat;
    std::string url;
    std::string body;  // form-encoded
};

struct LanAnswer {
    int status = 200;
    std::string body;  // JSON text
    bool closeConnection = false;
    std::vector<OutgoingCallback> callbacks;
};

struct ModelSettings {
    std::string address;  // the terminal's own IPv4 address
    int ftpPort = 8010;
    std::string stateDir;  // empty: the state lives in memory only
    StateLimits limits;
};

// What an FTP path names: an uploaded picture, or the seed of a generated one.
struct PhotoSource {
    PhotoBytes bytes;
    std::uint64_t seed = 0;
};

class TerminalModel {
public:
    explicit TerminalModel(ModelSettings settings);

    // Reads the state (or starts a fresh one). A given serial or password
    // replaces the stored one; a missing one is generated. `callbackBase`
    // ("http://host:port") fills the three callback addresses a fresh state
    // does not hold.
    bool open(const std::string& serial, const std::string& password,
              const std::string& callbackBase, std::string& error);

    LanAnswer handle(const LanRequest& request, bool badPhotoNames = false);
    // A heartbeat to send now; nothing while no heartbeat address is set.
    std::vector<OutgoingCallback> heartbeat();
    // One recognition: a record stored (the oldest dropped past the cap) and
    // its callback when a recognition address is set.
    std::vector<OutgoingCallback> recognize();

    // FTP: the photo at an absolute path, and the directories that exist.
    std::optional<PhotoSource> photo(std::string_view path) const;
    bool isDirectory(std::string_view path) const;

    // The terminal's clock as a stamp in milliseconds (setTime moves it).
    std::int64_t deviceNow() const;
    const TerminalState& state() const { return state_; }
    const ModelSettings& settings() const { return settings_; }
    // The last failure to write the state, if the last change failed.
    const std::string& saveError() const { return saveError_; }

    // One request's fields, read strictly (model_fields.h).
    struct Fields;

    // The catalogue paths whose operations the model carries out itself;
    // every other operation of the catalogue just succeeds.
    static std::vector<std::string_view> behaviourPaths();

private:
    using Handler = LanAnswer (TerminalModel::*)(Fields&);
    static const std::map<std::string_view, Handler>& behaviours();

    // Applies `change` to the state; with a state directory, to a copy that
    // replaces the state only once it is on disk.
    bool commit(const std::function<void(TerminalState&)>& change);
    LanAnswer committed(const std::function<void(TerminalState&)>& change, LanAnswer success);
    std::string photoUrl(std::string_view dirAndName) const;
    std::string facePath(const Face& face, bool bad) const;
    std::string recordPath(const Record& record, bool bad) const;
    std::string nextPhotoKey(TerminalState& s) const;
    bool personAllowed(const Person& person, std::int64_t now) const;
    OutgoingCallback callback(CallbackKind kind, const std::string& url,
                              const NameValues& fields) const;

    // Operations, by group (model_persons.cpp, model_records.cpp, model_device.cpp).
    LanAnswer getDeviceKey(Fields& f);
    LanAnswer personCreate(Fields& f);
    LanAnswer personCreateOrUpdate(Fields& f);
    LanAnswer personUpdate(Fields& f);
    LanAnswer personDelete(Fields& f);
    LanAnswer personFind(Fields& f);
    LanAnswer faceCreate(Fields& f);
    LanAnswer faceCreateOrUpdate(Fields& f);
    LanAnswer faceUpdate(Fields& f);
    LanAnswer faceDelete(Fields& f);
    LanAnswer faceTakeImg(Fields& f);
    LanAnswer faceFind(Fields& f);
    LanAnswer faceDeletePerson(Fields& f);
    LanAnswer faceIcCardRegist(Fields& f);
    LanAnswer passtimeCreate(Fields& f);
    LanAnswer passtimeDelete(Fields& f);
    LanAnswer permissionsCreate(Fields& f);
    LanAnswer permissionsDelete(Fields& f);
    LanAnswer findRecords(Fields& f);
    LanAnswer findICRecords(Fields& f);
    LanAnswer deleteRecords(Fields& f);
    LanAnswer deleteRecordsByUnixTime(Fields& f);
    LanAnswer setConfig(Fields& f);
    LanAnswer changeLogo(Fields& f);
    LanAnswer setScreenOrt(Fields& f);
    LanAnswer setScreenMode(Fields& f);
    LanAnswer setActScreenImg(Fields& f);
    LanAnswer setBigScreenInfo(Fields& f);
    LanAnswer setPassWord(Fields& f);
    LanAnswer setNetInfo(Fields& f);
    LanAnswer setWifi(Fields& f);
    LanAnswer setIdentifyCallBack(Fields& f);
    LanAnswer setDeviceHeartBeat(Fields& f);
    LanAnswer setImgRegCallBack(Fields& f);
    LanAnswer restartDevice(Fields& f);
    LanAnswer setTime(Fields& f);
    LanAnswer deviceReset(Fields& f);
    LanAnswer openDoor(Fields& f);

    LanAnswer recordQuery(Fields& f, const char* type);
    LanAnswer writeFace(Fields& f, bool create, bool replace);
    LanAnswer writePerson(Fields& f, bool create, bool update);
    LanAnswer setCallbackUrl(Fields& f, const char* field, std::string TerminalState::*member);

    ModelSettings settings_;
    TerminalState state_;
    std::string saveError_;
    bool badPhotoNames_ = false;  // for the request being handled
};

// The terminal's reply shapes.
std::string successReply(std::string_view msg, const Json* data = nullptr);
std::string failureReply(std::string_view msg);

}  // namespace facedesk::sim
