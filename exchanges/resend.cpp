/*
 * Repeats a recorded request on a fresh connection and describes the outcome in a new entry. What
 * identifies the request is copied from the original; status, timing and reply come from the
 * transport. Once the request passes canResend, the entry is handed on whether the exchange
 * succeeds or fails.
 */
#include "exchanges/resend.h"

#include <chrono>

#include "exchanges/replay_check.h"

namespace facedesk {

bool canResend(const ExchangeEntry& e, std::string& why) {
    const ReplayProblem problem = replayProblem(e, false);
    if (problem == ReplayProblem::None) return true;
    why = replayProblemText(problem, e);
    return false;
}

bool resendExchange(const ExchangeEntry& original, ExchangeRecorder* recorder,
                    const WaitHook& waitHook, ExchangeEntry& result, std::string& error) {
    // A refused request sets only `error`; `result` and the recorder stay untouched.
    if (!canResend(original, error)) return false;
    // Delete can be the last branch because replayProblem has already turned away every method but
    // these four.
    const HttpMethod method = original.method == "GET"    ? HttpMethod::Get
                              : original.method == "POST" ? HttpMethod::Post
                              : original.method == "PUT"  ? HttpMethod::Put
                                                          : HttpMethod::Delete;
    ExchangeEntry e;
    // A fallback that stands when the transport reports no start time, just as the copied headers
    // stand when it reports none.
    e.time = std::chrono::system_clock::now();
    e.kind = original.kind;
    e.direction = ExchangeDirection::Out;
    e.peer = original.peer;
    e.serial = original.serial;
    e.operation = original.operation;
    e.method = original.method;
    e.url = original.url;
    e.requestHeaders = original.requestHeaders;
    setRecordedBody(e.requestBody, e.requestBodySize, original.requestBody);

    std::string body;
    TransportResult transport;
    // An exception becomes a local error, so the failed attempt still gets its entry.
    try {
        HttpTransport connection;
        if (waitHook) connection.setWaitHook(waitHook);
        transport = connection.perform(method, original.url, original.requestBody, body, true);
    } catch (const std::exception& ex) {
        transport.outcome = TransportOutcome::LocalError;
        transport.error = ex.what();
    }
    const bool ok = transport.ok();
    if (transport.started != std::chrono::system_clock::time_point{}) e.time = transport.started;
    e.durationMs = transport.durationMs;
    e.status = transport.status;
    if (!transport.requestHeaders.empty()) e.requestHeaders = std::move(transport.requestHeaders);
    e.responseHeaders = std::move(transport.responseHeaders);
    setRecordedBody(e.responseBody, e.responseBodySize, body);
    e.outcome = ok ? std::string("resent") : std::string(outcomeName(transport.outcome));
    e.failed = !ok;
    // Copied before the move below, which may leave `e` empty.
    result = e;
    if (recorder) recorder->record(std::move(e));
    if (!ok) error = transport.error;
    return ok;
}

}  // namespace facedesk
