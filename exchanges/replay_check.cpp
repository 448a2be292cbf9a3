/*
 * Decides from the recorded entry alone whether its request can be made again, and puts a refusal
 * into words. The checks run in a fixed order and the first that fails is the one reported.
 */
#include "exchanges/replay_check.h"

namespace facedesk {

ReplayProblem replayProblem(const ExchangeEntry& e, bool forShell) {
    if ((e.kind != ExchangeKind::Lan && e.kind != ExchangeKind::Cloud) ||
        e.direction != ExchangeDirection::Out) {
        return ReplayProblem::NotOurRequest;
    }
    // A body noted as 300 bytes with 200 kept stops here, since sending the kept part would be a
    // different request.
    if (e.requestBodySize > e.requestBody.size()) return ReplayProblem::BodyShortened;
    // The comparison is case-sensitive, so "get" counts as unknown.
    if (e.method != "GET" && e.method != "POST" && e.method != "PUT" && e.method != "DELETE") {
        return ReplayProblem::UnknownMethod;
    }
    if (e.url.empty()) return ReplayProblem::NoUrl;
    if (forShell && e.requestBody.find('\0') != std::string::npos) return ReplayProblem::NulInBody;
    return ReplayProblem::None;
}

std::string replayProblemText(ReplayProblem problem, const ExchangeEntry& e) {
    switch (problem) {
        case ReplayProblem::None:
            break;
        case ReplayProblem::NotOurRequest:
            return "Only LAN and cloud requests of the console can be sent again.";
        case ReplayProblem::BodyShortened:
            return "The request body was shortened in the log (" +
                   std::to_string(e.requestBodySize) + " bytes); it cannot be sent again.";
        case ReplayProblem::UnknownMethod:
            return "Unknown request method \"" + e.method + "\".";
        case ReplayProblem::NoUrl:
            return "The entry has no URL.";
        case ReplayProblem::NulInBody:
            return "The request body holds a NUL byte, which a shell word cannot carry.";
    }
    // Reached for None, which has no text.
    return {};
}

}  // namespace facedesk
