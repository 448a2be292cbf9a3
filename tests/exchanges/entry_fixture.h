/*
 * Builds sample entries for the exchange tests: a LAN request, a callback, a failed FTP fetch and
 * a pushed line. Each builder returns a new entry, so a test may change its own freely. Tests
 * compare against these exact values, so a change here must be followed there. useZone acts on the
 * whole process and has to run before local times are formatted.
 */
#pragma once
// Entries of every kind, as the recording points hand them over.
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

#include "exchanges/exchange_entry.h"

namespace facedesk::test {

// Time stamps are written in local time: run in a zone with a summer time.
inline void useZone(const char* zone = "America/New_York") {
    // The 1 replaces a TZ already in the environment, so results do not depend on the machine;
    // tzset then makes the C library take it up.
    setenv("TZ", zone, 1);
    tzset();
}

inline std::chrono::system_clock::time_point at(long long unixMs) {
    return std::chrono::system_clock::time_point{std::chrono::milliseconds{unixMs}};
}

inline ExchangeEntry lanGet() {
    ExchangeEntry e;
    // This is 14:03:07.250 UTC on 2024-05-01, which is 10:03:07.250 in New York summer time.
    e.time = at(1714572187250);
    e.kind = ExchangeKind::Lan;
    e.direction = ExchangeDirection::Out;
    e.peer = "127.0.0.2:8090";
    e.serial = "4A2198A20979E2B6";
    e.operation = "findRecords";
    e.method = "GET";
    e.url =
        "http://127.0.0.2:8090/findRecords?pass=12345678&personId=10001&startTime=2024-05-01"
        "%2000:00:00";
    e.requestHeaders = {{"Accept", "text/html"}, {"User-Agent", "Mozilla/3.0"}};
    e.status = 200;
    e.responseHeaders = {{"Content-Type", "application/json;charset=UTF-8"}};
    e.responseBody = R"({"success":true,"data":{"records":[{"personId":"10001","name":"张三"}]}})";
    e.responseBodySize = e.responseBody.size();
    e.durationMs = 12.5;
    e.outcome = "ok";
    return e;
}

inline ExchangeEntry callbackIn() {
    ExchangeEntry e;
    e.time = at(1714572188000);
    e.kind = ExchangeKind::Callback;
    e.direction = ExchangeDirection::In;
    e.peer = "127.0.0.5:40112";
    e.serial = "4A2198A20979E2B6";
    e.operation = "/attendance";
    e.method = "POST";
    // Only a path, as in a received request line; the host has to come from the Host header.
    e.url = "/attendance?type=face_0";
    e.requestHeaders = {{"Host", "127.0.0.1:9901"},
                        {"Content-Type", "application/x-www-form-urlencoded"}};
    e.requestBody = "deviceKey=4A2198A20979E2B6&personId=10001&time=1714572188000";
    e.requestBodySize = e.requestBody.size();
    e.status = 200;
    e.responseHeaders = {{"Server", "IIS/6.0"}, {"Content-Type", "text/html; charset=ISO-8859-1"}};
    e.responseBody = R"({"result":1,"success":true})";
    e.responseBodySize = e.responseBody.size();
    e.durationMs = 0.4;
    e.outcome = "accepted";
    return e;
}

inline ExchangeEntry ftpPhoto() {
    ExchangeEntry e;
    e.time = at(1714572189000);
    e.kind = ExchangeKind::Ftp;
    e.peer = "127.0.0.2:8010";
    e.operation = "/photos/2024/a.jpg";
    e.method = "RETR";
    e.url = "ftp://127.0.0.2:8010/photos/2024/a.jpg";
    // The length of 10 is needed because the fifth byte is zero.
    e.responseBody = std::string("\xFF\xD8\xFF\xE0\0\x10JFIF", 10);  // not UTF-8
    e.responseBodySize = 250000;                                     // kept shortened
    e.outcome = "timeout";
    e.failed = true;
    return e;
}

inline ExchangeEntry pushLine() {
    ExchangeEntry e;
    e.time = at(1714572190000);
    e.kind = ExchangeKind::Push;
    e.direction = ExchangeDirection::In;
    e.peer = "127.0.0.1:9921";
    // A pushed line has no URL, status or response, so those members keep their defaults.
    e.operation = "action 201";
    e.method = "LINE";
    e.requestBody = R"({"action":201,"deviceKey":"K1","personGuid":"P1","showTime":"T1"})";
    e.requestBodySize = e.requestBody.size();
    e.outcome = "received";
    return e;
}

}  // namespace facedesk::test
