/*
 * Runs a platform request from its parts to its recorded outcome. cloudRequest() refuses re-entry,
 * gets the token, builds the URL and fields and calls cloudExchange(), which auth() also uses
 * directly. cloudExchange() sends, judges the reply and leaves its results in Response, rltMsg and
 * lastExchange_, which the next exchange overwrites.
 */
#include <exception>
#include <stdexcept>
#include <vector>

#include "client/exchange_recording.h"
#include "client/ovira.h"
#include "client/reply_reader.h"
#include "client/request_encoder.h"

namespace facedesk {

bool TOvira::cloudRequest(HttpMethod method, CloudPath path, CloudFields fields,
                          const CloudSuccess& onSuccess) {
    if (busy()) return refuseWhileBusy();
    // token() may authenticate first, so it runs before anything of this
    // request is built; its SilentAbort leaves here with nothing sent.
    const std::string accessToken = token();
    RequestSpec spec;
    spec.method = method;
    spec.base = UrlRoot;
    spec.path.reserve(path.size() + 2);
    spec.path.push_back(versionNo);
    // The platform expects version and application id ahead of the resource, so the order of these
    // insertions matters.
    spec.path.push_back(appId);
    spec.path.insert(spec.path.end(), path.begin(), path.end());
    spec.fields.reserve(fields.size() + 3);
    spec.fields.push_back({"versionNo", versionNo});
    spec.fields.push_back({"appId", appId});
    spec.fields.push_back({"token", accessToken});
    for (const auto& [name, value] : fields) spec.fields.push_back({name, value});
    // The views point into `path`, which outlives this call.
    const std::vector<std::string_view> resource(path.begin(), path.end());
    return cloudExchange(encodeRequest(spec), joinedPath(resource), onSuccess, true);
}

bool TOvira::refuseWhileBusy() {
    // Re-entered from a wait hook: Response belongs to the outstanding
    // request, so leave it alone.
    rltMsg = "Another request is still outstanding on this connection";
    // Reset so that the outcome of an earlier exchange is not taken for that of the refused call.
    lastExchange_ = ExchangeOutcome{};
    return false;
}

bool TOvira::cloudExchange(const EncodedRequest& request, const std::string& operation,
                           const CloudSuccess& onSuccess, bool closeOnError) {
    rltMsg.clear();
    Response.clear();
    TransportResult transport = IdHTTP.perform(request.method, request.url, request.body, Response,
                                               settings_.recorder != nullptr);
    PeerVerdict verdict = PeerVerdict::Success;
    // Every return after the transfer passes through here. `verdict` is captured by reference and
    // must be set before the call.
    const auto finish = [&](bool ok) {
        lastExchange_ = ExchangeOutcome{transport.outcome, transport.status, verdict};
        if (settings_.recorder) {
            recordExchange(*settings_.recorder,
                           {.kind = ExchangeKind::Cloud,
                            .operation = operation,
                            .method = methodName(request.method),
                            .url = request.url,
                            .requestBody = request.body,
                            .responseBody = Response,
                            .decision = verdictName(verdict)},
                           std::move(transport));
        }
        return ok;
    };
    if (!transport.ok()) {
        // The transport has already dropped the connection.
        rltMsg = transport.error;
        // rltMsg is filled first because finish may move `transport` into the recorder.
        return finish(false);
    }
    if (Response.empty()) {
        // rltMsg stays empty in this case; only the verdict tells what happened.
        verdict = PeerVerdict::EmptyReply;
        return finish(false);
    }
    try {
        const Json reply = parseReply(Response);
        if (!reply.is_object()) throw std::runtime_error("the reply is not a JSON object");
        // Only a result of 1 counts as success.
        const bool ok = memberResult(reply) == 1;
        // Runs inside the try, so a callback that cannot read the data turns the reply into
        // Unreadable, although its result was 1.
        if (ok && onSuccess) onSuccess(memberDataText(reply));
        rltMsg = memberMsg(reply);
        if (!ok) verdict = PeerVerdict::Refused;
        return finish(ok);
    } catch (const std::exception& e) {
        // auth() passes false here and so keeps its connection after an unreadable reply.
        if (closeOnError) IdHTTP.closeConnection();
        rltMsg = e.what();
        verdict = PeerVerdict::Unreadable;
        return finish(false);
    }
}

}  // namespace facedesk
