#include "exchanges/exchange_entry.h"

namespace facedesk {

ExchangeEntryView entryView(const ExchangeEntry& e, std::vector<HeaderView>& headers) {
    headers.clear();
    // No growth after the first span is taken.
    headers.reserve(e.requestHeaders.size() + e.responseHeaders.size());
    for (const HeaderList* list : {&e.requestHeaders, &e.responseHeaders}) {
        for (const auto& [name, value] : *list) headers.push_back({name, value});
    }
    const std::span<const HeaderView> all(headers);
    ExchangeEntryView v;
    v.time = e.time;
    v.kind = e.kind;
    v.direction = e.direction;
    v.peer = e.peer;
    v.serial = e.serial;
    v.operation = e.operation;
    v.method = e.method;
    v.url = e.url;
    v.requestHeaders = all.first(e.requestHeaders.size());
    v.requestBody = e.requestBody;
    v.requestBodySize = e.requestBodySize;
    v.status = e.status;
    v.responseHeaders = all.subspan(e.requestHeaders.size());
    v.responseBody = e.responseBody;
    v.responseBodySize = e.responseBodySize;
    v.durationMs = e.durationMs;
    v.outcome = e.outcome;
    v.failed = e.failed;
    return v;
}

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
        list->resize(views.size());
        for (std::size_t i = 0; i < views.size(); ++i) {
            (*list)[i].first.assign(views[i].name);
            (*list)[i].second.assign(views[i].value);
        }
    }
}

}  // namespace facedesk
