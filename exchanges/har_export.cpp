/*
 * Writes recorded exchanges as a HAR document or as JSON Lines, handing the text to a sink piece
 * by piece. For each entry, forExport() picks the entry itself or a masked copy in a reused
 * scratch object, and for HAR harEntry() builds the JSON from it. The original is passed along
 * there as well, since sizes and shortening notes must come from it. The HAR envelope is written
 * by hand around the entries, so a sink that stops early leaves an unfinished document.
 */
#include "exchanges/har_export.h"

#include <algorithm>

#include "callbacks/request_params.h"
#include "client/reply_reader.h"
#include "common/base64.h"
#include "exchanges/exchange_json.h"
#include "exchanges/masking.h"

#ifndef FACEDESK_VERSION
#define FACEDESK_VERSION "0"
#endif

namespace facedesk {

namespace {

// Setting bit 0x20 folds the case of ASCII letters: 'H' (0x48) and 'h' (0x68) both give 0x68. The
// sizes are compared first so that std::equal cannot read past `b`.
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x | 0x20) == (y | 0x20);
           });
}

// The first match wins; a missing header and an empty one look the same to the caller.
std::string headerValue(const HeaderList& headers, std::string_view name) {
    for (const auto& [n, v] : headers) {
        if (sameName(n, name)) return v;
    }
    return {};
}

Json harHeaders(const HeaderList& headers) {
    // Starting from an array makes an exchange without headers export as [] rather than null.
    Json list = Json::array();
    for (const auto& [name, value] : headers) list.push_back({{"name", name}, {"value", value}});
    return list;
}

// Splits at '&' and '=' before decoding, so an encoded %26 stays inside its value.
// "/cb?a=1&b&&c=x%20y#top" gives a = "1", b = "" and c = "x y"; the empty piece is dropped.
Json harQuery(std::string_view url) {
    Json list = Json::array();
    const std::size_t question = url.find('?');
    if (question == std::string_view::npos) return list;
    std::string_view query = url.substr(question + 1);
    query = query.substr(0, query.find('#'));
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view piece = query.substr(0, amp);
        const std::size_t eq = piece.find('=');
        if (!piece.empty()) {
            list.push_back({{"name", percentDecode(piece.substr(0, eq), false)},
                            {"value", eq == std::string_view::npos
                                          ? std::string{}
                                          : percentDecode(piece.substr(eq + 1), false)}});
        }
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return list;
}

// HAR wants absolute URLs. A callback's target is a path on the console,
// reached under the request's Host; a push line has none at all.
std::string harUrl(const ExchangeEntry& e) {
    if (e.url.find("://") != std::string::npos) return e.url;
    if (e.kind == ExchangeKind::Push) return "tcp://" + e.peer + e.url;
    std::string host = headerValue(e.requestHeaders, "Host");
    // Without a Host header, an incoming request was served by this side, so the peer would be the
    // wrong host.
    if (host.empty()) host = e.direction == ExchangeDirection::In ? "localhost" : e.peer;
    const std::string scheme = e.kind == ExchangeKind::Ftp ? "ftp://" : "http://";
    return scheme + host + (e.url.starts_with("/") ? "" : "/") + e.url;
}

std::string shortenedNote(const char* which, std::size_t kept, std::size_t full) {
    return std::string(which) + " body shortened to " + std::to_string(kept) + " of " +
           std::to_string(full) + " bytes";
}

// `e` as exported, `recorded` as the log keeps it: only the latter tells
// whether a body was shortened (masking changes its length too).
Json harEntry(const ExchangeEntry& e, const ExchangeEntry& recorded) {
    Json request = Json::object();
    request["method"] = e.method.empty() ? "GET" : e.method;
    request["url"] = harUrl(e);
    request["httpVersion"] = "HTTP/1.1";
    request["cookies"] = Json::array();
    request["headers"] = harHeaders(e.requestHeaders);
    request["queryString"] = harQuery(e.url);
    // The larger of the two, so the size is never below the bytes kept, even when no full size was
    // recorded.
    const std::size_t requestSize = std::max(recorded.requestBodySize, recorded.requestBody.size());
    if (requestSize > 0 || e.method == "POST" || e.method == "PUT") {
        std::string mime = headerValue(e.requestHeaders, "Content-Type");
        if (mime.empty() && (e.method == "POST" || e.method == "PUT")) {
            mime = "application/x-www-form-urlencoded";
        }
        // postData has no encoding member: bytes that are not UTF-8 are
        // shown replaced rather than dropping the entry.
        request["postData"] = {{"mimeType", mime}, {"text", e.requestBody}};
    }
    // -1 is HAR's value for a size that is not known.
    request["headersSize"] = -1;
    request["bodySize"] = static_cast<long long>(requestSize);

    const std::size_t responseSize =
        std::max(recorded.responseBodySize, recorded.responseBody.size());
    Json content = Json::object();
    content["size"] = static_cast<long long>(responseSize);
    content["mimeType"] = headerValue(e.responseHeaders, "Content-Type");
    // Response content may be marked as base64 in HAR, so the kept bytes of a binary reply are
    // exported unchanged.
    if (isValidUtf8(e.responseBody)) {
        content["text"] = e.responseBody;
    } else {
        content["text"] = base64Encode(e.responseBody);
        content["encoding"] = "base64";
    }
    Json response = Json::object();
    response["status"] = e.status;
    response["statusText"] = "";
    response["httpVersion"] = "HTTP/1.1";
    response["cookies"] = Json::array();
    response["headers"] = harHeaders(e.responseHeaders);
    response["content"] = std::move(content);
    response["redirectURL"] = headerValue(e.responseHeaders, "Location");
    response["headersSize"] = -1;
    response["bodySize"] = static_cast<long long>(responseSize);

    Json entry = Json::object();
    entry["startedDateTime"] = formatExchangeTime(e.time);
    // A negative duration is exported as 0. The whole duration goes to "wait" below, so the
    // timings add up to "time".
    entry["time"] = std::max(0.0, e.durationMs);
    entry["request"] = std::move(request);
    entry["response"] = std::move(response);
    entry["cache"] = Json::object();
    entry["timings"] = {{"send", 0}, {"wait", std::max(0.0, e.durationMs)}, {"receive", 0}};
    std::string comment;
    if (recorded.requestBodySize > recorded.requestBody.size()) {
        comment = shortenedNote("request", recorded.requestBody.size(), requestSize);
    }
    if (recorded.responseBodySize > recorded.responseBody.size()) {
        if (!comment.empty()) comment += "; ";
        comment += shortenedNote("response", recorded.responseBody.size(), responseSize);
    }
    if (!comment.empty()) entry["comment"] = comment;
    // HAR leaves names that start with an underscore to the application; importers skip those they
    // do not know.
    entry["_kind"] = kindName(e.kind);
    entry["_direction"] = directionName(e.direction);
    entry["_peer"] = e.peer;
    entry["_serial"] = e.serial;
    entry["_operation"] = e.operation;
    entry["_outcome"] = e.outcome;
    entry["_failed"] = e.failed;
    return entry;
}

// One entry at a time, so an export never holds masked copies of them all.
const ExchangeEntry& forExport(const ExchangeEntry& e, bool showSecrets, ExchangeEntry& scratch) {
    // May refer to `scratch`, so the result is good only until the next call with it.
    return !showSecrets && maskEntryInto(e, scratch) ? scratch : e;
}

}  // namespace

bool writeHar(const std::vector<const ExchangeEntry*>& entries, bool showSecrets,
              const TextSink& sink) {
    const Json creator = {{"name", "FaceDesk"}, {"version", FACEDESK_VERSION}};
    if (!sink("{\"log\":{\"version\":\"1.2\",\"creator\":" + compactText(creator) +
              ",\"entries\":[\n")) {
        return false;
    }
    bool first = true;
    ExchangeEntry scratch;
    for (const ExchangeEntry* e : entries) {
        // The comma goes in front of each entry but the first, so the last one needs no special
        // case.
        std::string piece = first ? "" : ",\n";
        piece += compactText(harEntry(forExport(*e, showSecrets, scratch), *e));
        first = false;
        if (!sink(piece)) return false;
    }
    return sink("\n]}}\n");
}

// No envelope here: every line stands alone, so lines written before the sink stopped remain
// readable.
bool writeJsonLines(const std::vector<const ExchangeEntry*>& entries, bool showSecrets,
                    const TextSink& sink) {
    ExchangeEntry scratch;
    for (const ExchangeEntry* e : entries) {
        if (!sink(exchangeJsonLine(forExport(*e, showSecrets, scratch)) + "\n")) return false;
    }
    return true;
}

std::string harDocument(const std::vector<const ExchangeEntry*>& entries, bool showSecrets) {
    std::string text;
    writeHar(entries, showSecrets, [&](std::string_view piece) {
        text.append(piece);
        return true;
    });
    return text;
}

}  // namespace facedesk
