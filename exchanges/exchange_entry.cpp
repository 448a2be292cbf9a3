/*
 * Moves an exchange between its owning form, ExchangeEntry, and its borrowed form,
 * ExchangeEntryView. entryView copies no text: it points at the entry's strings and, through
 * headerViews, at a header array the caller supplies. assignFromView goes the other way and makes
 * owned copies. A field added to both structs has to be added to both functions, or it is silently
 * left at its default or old value.
 */
#include "exchanges/exchange_entry.h"

namespace facedesk {

std::pair<std::span<const HeaderView>, std::span<const HeaderView>> headerViews(
    const HeaderList& request, const HeaderList& response, std::vector<HeaderView>& headers) {
    // Spans from an earlier call with the same vector end here, so each view in use at the same
    // time needs its own.
    headers.clear();
    // No growth after the first span is taken.
    headers.reserve(request.size() + response.size());
    for (const HeaderList* list : {&request, &response}) {
        for (const auto& [name, value] : *list) headers.push_back({name, value});
    }
    const std::span<const HeaderView> all(headers);
    // Request headers come first: with 2 request and 3 response headers, the spans cover elements
    // 0 to 1 and 2 to 4.
    return {all.first(request.size()), all.subspan(request.size())};
}

// The result is valid only while `e` and `headers` both live unchanged.
ExchangeEntryView entryView(const ExchangeEntry& e, std::vector<HeaderView>& headers) {
    const auto [request, response] = headerViews(e.requestHeaders, e.responseHeaders, headers);
    ExchangeEntryView v;
    v.time = e.time;
    v.kind = e.kind;
    v.direction = e.direction;
    v.peer = e.peer;
    v.serial = e.serial;
    v.operation = e.operation;
    v.method = e.method;
    v.url = e.url;
    v.requestHeaders = request;
    v.requestBody = e.requestBody;
    v.requestBodySize = e.requestBodySize;
    v.status = e.status;
    v.responseHeaders = response;
    v.responseBody = e.responseBody;
    v.responseBodySize = e.responseBodySize;
    v.durationMs = e.durationMs;
    v.outcome = e.outcome;
    v.failed = e.failed;
    return v;
}

// The view must not point into `out`, whose strings are overwritten one after another.
void assignFromView(ExchangeEntry& out, const ExchangeEntryView& v) {
    out.time = v.time;
    out.kind = v.kind;
    out.direction = v.direction;
    out.peer.assign(v.peer);
    out.serial.assign(v.serial);
    out.operation.assign(v.operation);
    out.method.assign(v.method);
    out.url.assign(v.url);
    out.requestBody.assign(v.requestBody);
    out.requestBodySize = v.requestBodySize;
    out.status = v.status;
    out.responseBody.assign(v.responseBody);
    out.responseBodySize = v.responseBodySize;
    out.durationMs = v.durationMs;
    out.outcome.assign(v.outcome);
    out.failed = v.failed;
    for (auto [list, views] : {std::pair{&out.requestHeaders, v.requestHeaders},
                               std::pair{&out.responseHeaders, v.responseHeaders}}) {
        // Sets the exact count, so headers left from a longer earlier entry disappear, while the
        // remaining strings keep their buffers for the assignments below.
        list->resize(views.size());
        for (std::size_t i = 0; i < views.size(); ++i) {
            (*list)[i].first.assign(views[i].name);
            (*list)[i].second.assign(views[i].value);
        }
    }
}

}  // namespace facedesk
