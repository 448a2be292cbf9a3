/*
 * Keeps a terminal's state on disk as one JSON file plus one file per picture, and reads it back
 * under strict limits. Loading goes from file to JSON to a scratch TerminalState, with each value
 * checked on the way, and then fetches the pictures that the state names. Saving goes the other
 * way: new pictures first, then the JSON file, then removal of pictures no longer held. The
 * readers refuse a missing key or a value out of range, so whatever stateToJson() writes has to
 * stay within what stateFromJson() accepts.
 */
#include "sim/terminal_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>

#include "sim/field_checks.h"

namespace facedesk::sim {

namespace fs = std::filesystem;

// Counts each stored picture once, however many faces name its key; a null entry adds nothing.
std::size_t TerminalState::photoBytes() const {
    std::size_t total = 0;
    for (const auto& [key, bytes] : photos) total += bytes ? bytes->size() : 0;
    return total;
}

// Whatever is not copied here returns to its default, including persons, faces, records, pictures,
// callback addresses and the clock offset. A new field is therefore reset unless it is added to
// this list.
void TerminalState::factoryReset() {
    TerminalState fresh;
    // Serial and password survive, so the terminal can still be reached under the same identity
    // after the reset.
    fresh.serial = serial;
    fresh.password = password;
    // Counters go on, so a record or photo name is never used twice.
    fresh.nextRecordId = nextRecordId;
    fresh.nextPhotoKey = nextPhotoKey;
    fresh.nextCapture = nextCapture;
    fresh.restarts = restarts;
    *this = std::move(fresh);
}

namespace {

constexpr const char* kStateFile = "state.json";
constexpr const char* kPhotoDir = "photos";
// Written by stateToJson() and demanded by stateFromJson(); a file with any other number is
// refused, so raising it makes existing state files unreadable.
constexpr int kFormat = 1;

// Keys become file names, so only 'p' followed by 1 to 19 digits passes, which rules out
// separators and dots. The counter may load as high as 2^60, a 19-digit number, so its key just
// fits the 20 characters.
bool isPhotoKey(const std::string& key) {
    if (key.size() < 2 || key.size() > 20 || key[0] != 'p') return false;
    for (std::size_t i = 1; i < key.size(); ++i) {
        if (key[i] < '0' || key[i] > '9') return false;
    }
    return true;
}

// Key "p12" becomes photos/p12.bin under the state directory. The key is joined unchecked, so keys
// read from a file must have passed isPhotoKey() first.
fs::path photoPath(const std::string& dir, const std::string& key) {
    return fs::path(dir) / kPhotoDir / (key + ".bin");
}

bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write() may accept only part of the data, so each round continues after the bytes
        // already taken.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            // A signal interrupted the call before anything was written; the same range is tried
            // again.
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A rename is durable only once the directory itself is flushed. Failures are ignored, since the
// new file is already in place by then.
void syncDirectory(const fs::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// A temporary file beside the target, flushed to disk, then renamed over it.
bool writeAtomically(const fs::path& target, const std::string& bytes, std::string& error) {
    // Placed in the target's own directory, so that the rename stays within one file system, where
    // it replaces the target in a single step. mkostemp() writes the unique suffix into this
    // string.
    std::string temp = target.string() + ".tmp-XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        error = "cannot create a file beside " + target.string() + ": " + std::strerror(errno);
        return false;
    }
    // The flush has to come before the rename; otherwise a power loss could leave the new name
    // pointing at incomplete content.
    const bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
    // Kept because close() may overwrite errno before the message is built.
    const int writeErrno = errno;
    ::close(fd);
    // The rename is attempted only if writing succeeded. Up to that point the old target is
    // untouched, so any failure leaves the previous content readable.
    if (!ok || ::rename(temp.c_str(), target.c_str()) != 0) {
        error = "cannot write " + target.string() + ": " + std::strerror(ok ? errno : writeErrno);
        ::unlink(temp.c_str());
        return false;
    }
    syncDirectory(target.parent_path());
    return true;
}

// Reads a whole file of at most `limit` bytes.
bool readLimited(const fs::path& path, std::size_t limit, std::string& out, std::string& error) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec) {
        error = "cannot read " + path.string() + ": " + ec.message();
        return false;
    }
    // The size is checked before the buffer is allocated, so an oversized file costs no memory. A
    // file of exactly `limit` bytes passes.
    if (size > limit) {
        error = path.string() + " is larger than " + std::to_string(limit) + " bytes";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    out.assign(static_cast<std::size_t>(size), '\0');
    // Reading fewer bytes than the size found above sets the stream's fail state, so a file that
    // shrank in between is an error, not a string padded with nulls.
    if (!in.read(out.data(), static_cast<std::streamsize>(size))) {
        error = "cannot read " + path.string();
        return false;
    }
    return true;
}

// Leaves the whole parse from any depth; loadState() catches the exception and puts the file name
// in front of the text.
[[noreturn]] void malformed(const std::string& what) {
    throw std::runtime_error(what);
}

// A missing key and a value of another type are both errors. Whether an empty text is acceptable
// is for the caller to decide, as with serial and password.
std::string text(const Json& j, const char* name, std::size_t maxBytes = 1024) {
    const auto it = j.find(name);
    if (it == j.end() || !it->is_string()) malformed(std::string("\"") + name + "\" is not text");
    std::string value = it->get<std::string>();
    if (!isCleanText(value, maxBytes, true)) malformed(std::string("\"") + name + "\" is invalid");
    return value;
}

std::int64_t whole(const Json& j, const char* name, std::int64_t min, std::int64_t max) {
    const auto it = j.find(name);
    // Fractions are refused even if their value is whole, so 1.0 does not pass for 1. The bounds
    // checked below are inclusive.
    if (it == j.end() || !it->is_number_integer()) {
        malformed(std::string("\"") + name + "\" is not a whole number");
    }
    const auto value = it->get<std::int64_t>();
    if (value < min || value > max) malformed(std::string("\"") + name + "\" is out of range");
    return value;
}

Json objectOrNull(const Json& j, const char* name) {
    const auto it = j.find(name);
    // A missing key reads like null, which stands for "never set"; unlike the other readers this
    // one tolerates absence.
    if (it == j.end() || it->is_null()) return nullptr;
    if (!it->is_object() || it->size() > 64) malformed(std::string("\"") + name + "\" is invalid");
    return *it;
}

// Returns a reference into `j`, so `j` has to outlive any loop over the result. A list of exactly
// `cap` entries is accepted.
const Json& array(const Json& j, const char* name, std::size_t cap) {
    const auto it = j.find(name);
    if (it == j.end() || !it->is_array()) malformed(std::string("\"") + name + "\" is no list");
    if (it->size() > cap) malformed(std::string("\"") + name + "\" holds too many entries");
    return *it;
}

// A picture's key; the picture file itself is read after the state.
std::string photoKey(const Json& j, const char* name) {
    std::string key = text(j, name, 32);
    // Empty is valid and means no picture. Anything else must be a proper key, because it is later
    // turned into a file path.
    if (!key.empty() && !isPhotoKey(key)) malformed(std::string("\"") + name + "\" is invalid");
    return key;
}

// Turns a comma-separated list of start and end times into at most three periods. A start of 09:00
// and an end of 12:00 become 32400 and 43200 seconds. Empty text gives no periods, which
// personAllowed() takes as no restriction.
std::vector<Period> readPeriods(const std::string& passtime) {
    std::vector<Period> periods;
    if (passtime.empty()) return periods;
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const auto comma = passtime.find(',', start);
        // For the last part `comma` is npos, and the resulting huge length makes substr() run to
        // the end of the text. A trailing comma adds an empty part.
        parts.push_back(passtime.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (parts.size() % 2 != 0 || parts.size() > 6) malformed("a pass time is invalid");
    for (std::size_t i = 0; i < parts.size(); i += 2) {
        const auto a = parseTimeOfDay(parts[i]), b = parseTimeOfDay(parts[i + 1]);
        // The start must lie before the end, so a period cannot run across midnight; such a span
        // needs two periods.
        if (!a || !b || *a >= *b) malformed("a pass time is invalid");
        periods.push_back({*a, *b});
    }
    return periods;
}

// Fills `s` step by step and throws at the first bad value, leaving it half filled, so the caller
// must pass a scratch state. The order matters: faces are checked against the persons, and record
// ids against nextRecordId, so those have to be read first.
void stateFromJson(const Json& j, const StateLimits& limits, TerminalState& s) {
    if (!j.is_object()) malformed("not a JSON object");
    if (whole(j, "format", kFormat, kFormat) != kFormat) malformed("unknown format");
    s.serial = text(j, "serial", 64);
    s.password = text(j, "password", 64);
    if (s.serial.empty() || s.password.empty()) malformed("serial or password is empty");
    // 2^50 milliseconds is roughly 35,000 years either way, far from overflowing when deviceNow()
    // adds it to the current time.
    s.clockOffsetMs = whole(j, "clockOffsetMs", -(1LL << 50), 1LL << 50);
    s.network = objectOrNull(j, "network");
    s.wifi = objectOrNull(j, "wifi");
    s.config = objectOrNull(j, "config");
    s.screenOrientation = static_cast<int>(whole(j, "screenOrientation", 1, 2));
    s.screenMode = static_cast<int>(whole(j, "screenMode", 1, 2));
    s.bigScreenInfo = text(j, "bigScreenInfo", 4096);
    s.identifyCallbackUrl = text(j, "identifyCallbackUrl");
    s.heartbeatUrl = text(j, "heartbeatUrl");
    s.imgRegUrl = text(j, "imgRegUrl");
    // An empty address means that callback is switched off; one that is set must be an HTTP
    // address.
    for (const std::string* url : {&s.identifyCallbackUrl, &s.heartbeatUrl, &s.imgRegUrl}) {
        if (!url->empty() && !isHttpUrl(*url)) malformed("a callback address is invalid");
    }
    s.logo = photoKey(j, "logo");
    s.screenImage = photoKey(j, "screenImage");
    // The counters start at 1 and are capped at 2^60, which leaves ample room before a 64-bit
    // increment could overflow.
    s.nextRecordId = whole(j, "nextRecordId", 1, 1LL << 60);
    s.nextPhotoKey = whole(j, "nextPhotoKey", 1, 1LL << 60);
    s.nextCapture = whole(j, "nextCapture", 1, 1LL << 60);
    s.restarts = whole(j, "restarts", 0, 1LL << 60);
    s.doorOpenings = whole(j, "doorOpenings", 0, 1LL << 60);

    for (const Json& p : array(j, "persons", limits.persons)) {
        Person person;
        person.id = text(p, "id", 64);
        // A repeated id is refused, since emplace() would otherwise silently drop the second
        // person.
        if (!isValidId(person.id) || s.persons.count(person.id))
            malformed("a person id is invalid");
        person.name = text(p, "name", 128);
        person.idcardNum = text(p, "idcardNum", 64);
        person.passtime = text(p, "passtime", 64);
        // The periods are derived from the text and not stored in the file, so text and periods
        // cannot disagree after a load.
        person.periods = readPeriods(person.passtime);
        person.validUntil = text(p, "validUntil", 32);
        if (!person.validUntil.empty()) {
            const auto ms = parseDateTimeStamp(person.validUntil);
            if (!ms) malformed("a validity is invalid");
            // Derived in the same way: only the text is saved, and personAllowed() compares
            // against this number.
            person.validUntilMs = *ms;
        }
        s.persons.emplace(person.id, std::move(person));
    }
    for (const Json& f : array(j, "faces", limits.faces)) {
        Face face;
        face.faceId = text(f, "faceId", 64);
        face.personId = text(f, "personId", 64);
        // Face ids must be unique, and each face must belong to a person already read above.
        if (!isValidId(face.faceId) || s.faces.count(face.faceId) ||
            !s.persons.count(face.personId)) {
            malformed("a face is invalid");
        }
        face.photo = photoKey(f, "photo");
        face.seed = static_cast<std::uint64_t>(whole(f, "seed", 0, 1LL << 62));
        face.feature = text(f, "feature", 64);
        s.faces.emplace(face.faceId, std::move(face));
    }
    for (const Json& r : array(j, "records", limits.records)) {
        Record record;
        // Ids stay below the next one to be given out: with nextRecordId 5, only 1 to 4 are
        // accepted. This keeps new records from reusing a stored id.
        record.id = whole(r, "id", 1, s.nextRecordId - 1);
        // Not looked up among the persons, because recognize() also stores records for "stranger".
        record.personId = text(r, "personId", 64);
        record.time = whole(r, "time", 0, 1LL << 50);
        record.state = static_cast<int>(whole(r, "state", 1, 2));
        record.type = text(r, "type", 8);
        if (record.type != "face" && record.type != "card") malformed("a record type is invalid");
        s.records.push_back(std::move(record));
    }
}

}  // namespace

// Each key here has its reader in stateFromJson(), and a new field needs both sides. Picture
// bytes, periods and validUntilMs are left out: the first live in their own files, the others are
// derived again on load.
Json stateToJson(const TerminalState& s) {
    Json j = Json::object();
    j["format"] = kFormat;
    j["serial"] = s.serial;
    j["password"] = s.password;
    j["clockOffsetMs"] = s.clockOffsetMs;
    j["network"] = s.network;
    j["wifi"] = s.wifi;
    j["config"] = s.config;
    j["screenOrientation"] = s.screenOrientation;
    j["screenMode"] = s.screenMode;
    j["bigScreenInfo"] = s.bigScreenInfo;
    j["logo"] = s.logo;
    j["screenImage"] = s.screenImage;
    j["identifyCallbackUrl"] = s.identifyCallbackUrl;
    j["heartbeatUrl"] = s.heartbeatUrl;
    j["imgRegUrl"] = s.imgRegUrl;
    j["nextRecordId"] = s.nextRecordId;
    j["nextPhotoKey"] = s.nextPhotoKey;
    j["nextCapture"] = s.nextCapture;
    j["restarts"] = s.restarts;
    j["doorOpenings"] = s.doorOpenings;
    Json persons = Json::array();
    for (const auto& [id, p] : s.persons) {
        persons.push_back({{"id", p.id},
                           {"name", p.name},
                           {"idcardNum", p.idcardNum},
                           {"passtime", p.passtime},
                           {"validUntil", p.validUntil}});
    }
    j["persons"] = std::move(persons);
    Json faces = Json::array();
    for (const auto& [id, f] : s.faces) {
        // The seed is written as a signed number and the reader accepts 0 to 2^62, so seeds have
        // to be kept in that range or the file will not load again.
        faces.push_back({{"faceId", f.faceId},
                         {"personId", f.personId},
                         {"photo", f.photo},
                         {"seed", static_cast<std::int64_t>(f.seed)},
                         {"feature", f.feature}});
    }
    j["faces"] = std::move(faces);
    Json records = Json::array();
    for (const Record& r : s.records) {
        records.push_back({{"id", r.id},
                           {"personId", r.personId},
                           {"time", r.time},
                           {"state", r.state},
                           {"type", r.type}});
    }
    j["records"] = std::move(records);
    return j;
}

// Has three outcomes: true with `found` set after a full load, true without it if there is no
// state file, and false with `error` set. `state` is assigned only in the first case.
bool loadState(const std::string& dir, const StateLimits& limits, TerminalState& state, bool& found,
               std::string& error) {
    found = false;
    const fs::path file = fs::path(dir) / kStateFile;
    std::error_code ec;
    if (!fs::exists(file, ec)) {
        // A file that is absent is a fresh start, but a failed check is an error; treating it as
        // absent would let the next save replace a state that does exist.
        if (ec) {
            error = "cannot read " + file.string() + ": " + ec.message();
            return false;
        }
        return true;
    }
    std::string content;
    if (!readLimited(file, limits.stateFileBytes, content, error)) return false;
    // Measured on the raw text before parsing, so deep nesting is refused without the parser
    // having to follow it.
    if (jsonDepth(content) > 16) {
        error = file.string() + " is malformed: nested too deeply";
        return false;
    }
    TerminalState loaded;
    // Catches both the parser's own exceptions and those from malformed(), so callers only ever
    // see an error text.
    try {
        stateFromJson(Json::parse(content), limits, loaded);
    } catch (const std::exception& e) {
        error = file.string() + " is malformed: " + e.what();
        return false;
    }
    // The pictures it names, within the total picture budget.
    std::set<std::string> keys;
    // Gathered in a set, so a picture named more than once is read and counted once.
    if (!loaded.logo.empty()) keys.insert(loaded.logo);
    if (!loaded.screenImage.empty()) keys.insert(loaded.screenImage);
    for (const auto& [id, face] : loaded.faces) {
        if (!face.photo.empty()) keys.insert(face.photo);
    }
    std::size_t total = 0;
    for (const std::string& key : keys) {
        std::string bytes;
        // Each read may use only what is left of the budget: with 100 bytes allowed and 60 read,
        // the next picture may have 40. As no read exceeds the rest, the subtraction cannot go
        // below zero. A missing picture file fails the whole load.
        if (!readLimited(photoPath(dir, key), limits.photoBytesTotal - total, bytes, error)) {
            return false;
        }
        total += bytes.size();
        loaded.photos.emplace(key, std::make_shared<const std::string>(std::move(bytes)));
    }
    state = std::move(loaded);
    found = true;
    return true;
}

// The order of steps is what keeps the directory consistent: a picture has to be on disk before
// the state file names it, and may go only after the state file has stopped naming it.
bool saveState(const std::string& dir, const TerminalState& state, std::string& error) {
    const fs::path photos = fs::path(dir) / kPhotoDir;
    std::error_code ec;
    // Also creates the state directory itself if needed, and reports no error if both already
    // exist.
    fs::create_directories(photos, ec);
    if (ec) {
        error = "cannot create " + photos.string() + ": " + ec.message();
        return false;
    }
    // Picture files never change once written: a new picture gets a new key.
    for (const auto& [key, bytes] : state.photos) {
        const fs::path path = photoPath(dir, key);
        if (fs::exists(path, ec)) continue;
        if (!writeAtomically(path, bytes ? *bytes : std::string(), error)) return false;
    }
    // This rename is the moment the new state takes effect; until then a load still sees the
    // previous one.
    if (!writeAtomically(fs::path(dir) / kStateFile, stateToJson(state).dump(), error)) {
        return false;
    }
    // Cleaning up comes last and its removals are best effort: the state is already saved, so a
    // picture that cannot be removed does not turn the save into a failure.
    for (const auto& entry : fs::directory_iterator(photos, ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.ends_with(".bin")) continue;
        const std::string key = name.substr(0, name.size() - 4);
        // Only names of the form that photoPath() produces are considered, so other files in the
        // directory are left alone. "p12.bin" gives key "p12" and goes if the state holds no such
        // picture.
        if (isPhotoKey(key) && !state.photos.count(key)) fs::remove(entry.path(), ec);
    }
    return true;
}

}  // namespace facedesk::sim
