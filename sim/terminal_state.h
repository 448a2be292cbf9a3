#pragma once
// Everything a simulated terminal remembers, and its file form for --state:
// DIR/<address>/state.json plus one file per uploaded picture, each written to
// a temporary name, flushed and renamed, so a crash never leaves half a file.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace facedesk::sim {

using Json = nlohmann::ordered_json;
using PhotoBytes = std::shared_ptr<const std::string>;

struct Period {
    int start = 0;  // seconds of the day
    int end = 0;
};

struct Person {
    std::string id;
    std::string name;
    std::string idcardNum;          // ID or IC card number; empty: none
    std::string passtime;           // the periods as sent; empty: no limit
    std::vector<Period> periods;    // the same, read
    std::string validUntil;         // "yyyy-mm-dd hh:mm:ss"; empty: no limit
    std::int64_t validUntilMs = 0;  // the same as a terminal stamp
};

struct Face {
    std::string faceId;
    std::string personId;
    std::string photo;       // key into TerminalState::photos, or "" for a generated photo
    std::uint64_t seed = 0;  // of the generated photo
    std::string feature;
};

struct Record {
    std::int64_t id = 0;
    std::string personId;
    std::int64_t time = 0;  // terminal stamp, milliseconds
    int state = 1;          // 1 let in, 2 refused
    std::string type;       // "face" or "card"
};

struct TerminalState {
    std::string serial;
    std::string password;
    std::int64_t clockOffsetMs = 0;  // terminal clock minus the host's
    Json network;                    // null until set
    Json wifi;
    Json config;
    int screenOrientation = 1;
    int screenMode = 1;
    std::string bigScreenInfo;
    std::string logo;         // photo key; empty: no logo
    std::string screenImage;  // photo key; empty: none
    std::string identifyCallbackUrl;
    std::string heartbeatUrl;
    std::string imgRegUrl;
    std::map<std::string, Person> persons;
    std::map<std::string, Face> faces;
    std::deque<Record> records;
    std::map<std::string, PhotoBytes> photos;  // uploaded pictures by key
    std::int64_t nextRecordId = 1;
    std::int64_t nextPhotoKey = 1;
    std::int64_t nextCapture = 1;
    std::int64_t restarts = 0;
    std::int64_t doorOpenings = 0;

    std::size_t photoBytes() const;
    // Drops what a factory reset removes; serial and password stay, so the
    // console can still reach the terminal.
    void factoryReset();
};

// The caps that keep one terminal's memory and files bounded.
struct StateLimits {
    std::size_t persons = 5000;
    std::size_t faces = 5000;
    std::size_t records = 1000;
    std::size_t photoBytesTotal = 16u << 20;
    std::size_t stateFileBytes = 64u << 20;
};

// Reads DIR (state.json and its pictures). A missing directory or state file
// is a fresh terminal (`found` false). False with `error` naming the file for
// anything unreadable, over a limit or malformed: the terminal is not started
// over a state it cannot read, so nothing in it is lost.
bool loadState(const std::string& dir, const StateLimits& limits, TerminalState& state, bool& found,
               std::string& error);
// Writes the pictures that are not on disk yet, then state.json, then
// removes pictures no longer named.
bool saveState(const std::string& dir, const TerminalState& state, std::string& error);

// The state as the JSON text of state.json (pictures named by key only).
Json stateToJson(const TerminalState& state);

}  // namespace facedesk::sim
