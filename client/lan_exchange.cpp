#include "client/lan_exchange.h"

#include <exception>
#include <optional>
#include <vector>

#include "client/exchange_recording.h"
#include "client/ovira.h"
#include "client/reply_reader.h"
#include "client/request_encoder.h"

namespace facedesk {

namespace {

constexpr const char* kOutstanding = "Another request is still outstanding on this connection";

bool succeeded(const LanOp& op, const Json& reply) {
    return op.success == LanSuccess::Success ? memberSuccess(reply) : memberResult(reply) == 1;
}

std::string idOf(const std::string& jsonText) {
    const Json value = parseReply(jsonText);
    if (!value.is_object()) return {};
    const auto it = value.find("id");
    if (it == value.end() || it->is_null()) return {};
    return it->is_string() ? it->get<std::string>() : compactText(*it);
}

}  // namespace

bool TOvira::lanRequest(const LanOp& op, std::initializer_list<LanField> fields,
                        std::initializer_list<LanOut> outs) {
    if (busy()) {
        // Re-entered from a wait hook: the reply buffer belongs to the
        // outstanding request, so leave it alone.
        rltMsg = kOutstanding;
        lastExchange_ = ExchangeOutcome{};
        return false;
    }
    EncodedRequest request;
    TransportResult transport;
    transport.outcome = TransportOutcome::NotSent;  // until the transport says otherwise
    PeerVerdict verdict = PeerVerdict::Success;
    // Every error from here on is caught and ends in false.
    const bool ok = [&]() -> bool {
        try {
            RequestSpec spec;
            spec.method = op.verb == LanVerb::Get ? HttpMethod::Get : HttpMethod::Post;
            spec.base = OfflineUrl;
            spec.path = routePieces(op.path);
            spec.fields.reserve(fields.size() + 1);
            spec.fields.push_back({"pass", OfflinePass});
            for (const auto& f : fields) spec.fields.push_back({f.name, f.value});
            request = encodeRequest(spec);

            rltMsg.clear();
            Response.clear();
            transport = IdHTTP.perform(request.method, request.url, request.body, Response,
                                       settings_.recorder != nullptr);
            if (!transport.ok()) {
                rltMsg = transport.error;  // the transport has dropped the connection
                return false;
            }
            if (Response.empty()) {
                verdict = PeerVerdict::EmptyReply;  // rltMsg stays empty; the connection is kept
                return false;
            }

            const Json reply = parseReply(Response);
            const std::string replyText = compactText(reply);
            rltMsg = op.message == LanMessage::Msg ? memberMsg(reply) : replyText;

            for (const auto& out : outs) {
                if (out.yield == LanYield::ReplyWhatever) *out.target = replyText;
            }
            if (!succeeded(op, reply)) {
                verdict = PeerVerdict::Refused;
                return false;
            }

            // Work out every value first: a "data" that cannot be read back as
            // JSON fails the operation and leaves all out-parameters untouched.
            std::vector<std::string> values;
            values.reserve(outs.size());
            std::optional<std::string> dataJson;
            for (const auto& out : outs) {
                switch (out.yield) {
                    case LanYield::Data:
                        values.push_back(memberDataText(reply));
                        break;
                    case LanYield::DataAsJson:
                    case LanYield::IdOfData:
                        if (!dataJson) dataJson = memberDataAsJson(reply);
                        values.push_back(out.yield == LanYield::IdOfData ? idOf(*dataJson)
                                                                         : *dataJson);
                        break;
                    case LanYield::Reply:
                    case LanYield::ReplyWhatever:
                        values.push_back(replyText);
                        break;
                }
            }
            std::size_t i = 0;
            for (const auto& out : outs) *out.target = std::move(values[i++]);
            return true;
        } catch (const std::exception& e) {
            IdHTTP.closeConnection();
            rltMsg = e.what();
        } catch (...) {
            IdHTTP.closeConnection();
            rltMsg = "unknown error while reading the reply";
        }
        verdict = PeerVerdict::Unreadable;
        return false;
    }();
    lastExchange_ = ExchangeOutcome{transport.outcome, transport.status, verdict};
    if (settings_.recorder && !request.url.empty()) {
        recordExchange(*settings_.recorder,
                       {.kind = ExchangeKind::Lan,
                        .serial = serial_,
                        .operation = op.path,
                        .method = methodName(request.method),
                        .url = request.url,
                        .requestBody = request.body,
                        .responseBody = Response,
                        .decision = verdictName(verdict)},
                       std::move(transport));
    }
    return ok;
}

}  // namespace facedesk
