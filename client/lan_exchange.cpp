// The one request function of the LAN operations: a catalogue row and its
// arguments in, the terminal's verdict and the out-parameters out.
#include "client/lan_exchange.h"

#include <exception>
#include <optional>
#include <stdexcept>

#include "client/exchange_recording.h"
#include "client/ovira.h"
#include "client/reply_reader.h"
#include "client/request_encoder.h"
#include "common/time_stamps.h"

namespace facedesk {

namespace {

constexpr const char* kOutstanding = "Another request is still outstanding on this connection";

// The index found in the row's parameters is used on the arguments too, which holds because
// encodeLanFields compares both sizes first. A name the row lacks is a mistake in the catalogue;
// lanCall catches the exception and puts its text into rltMsg.
std::size_t paramIndex(const LanOperation& op, std::string_view name) {
    for (std::size_t i = 0; i < op.params.size(); ++i) {
        if (op.params[i].name == name) return i;
    }
    throw std::invalid_argument(std::string(op.path) + " has no parameter \"" + std::string(name) +
                                "\"");
}

// Builds one member of a JSON field. A name in `from` lets the member be sent under another name
// than its parameter's.
Json memberValue(const LanOperation& op, const LanArgs& args, const LanMember& member) {
    switch (member.as) {
        case LanJson::AsParam: {
            const std::size_t i =
                paramIndex(op, member.from.empty() ? member.name : member.from[0]);
            switch (op.params[i].kind) {
                case LanParamKind::Number:
                    return args[i].number;
                case LanParamKind::Flag:
                    return args[i].flag;
                case LanParamKind::Text:
                case LanParamKind::PictureFile:
                    return args[i].text;
            }
            return args[i].text;
        }
        // 0 gives false; 1, 2 and -1 give true. It reads `number`, which stays 0 in an argument
        // built from text that was not parsed.
        case LanJson::NonZero:
            return args[paramIndex(op, member.from.empty() ? member.name : member.from[0])]
                       .number != 0;
        case LanJson::Periods: {
            // The first period is kept even when empty; the others only when set.
            std::string joined;
            // "08:00-09:00", "" and "17:00-18:00" give "08:00-09:00,17:00-18:00". If the first is
            // empty and the second is "17:00-18:00", the result is ",17:00-18:00", so the first
            // place stays marked.
            for (std::size_t k = 0; k < member.from.size(); ++k) {
                const std::string& period = args[paramIndex(op, member.from[k])].text;
                if (k == 0) {
                    joined = period;
                } else if (!period.empty()) {
                    joined += "," + period;
                }
            }
            return joined;
        }
    }
    return nullptr;
}

bool succeeded(const LanOperation& op, const Json& reply) {
    return op.success == LanSuccess::Success ? memberSuccess(reply) : memberResult(reply) == 1;
}

// {"id":7} and {"id":"7"} both give 7 without quotes. A value that is not an object, or whose id
// is absent or null, gives an empty text rather than an error.
std::string idOf(const std::string& jsonText) {
    const Json value = parseReply(jsonText);
    if (!value.is_object()) return {};
    const auto it = value.find("id");
    if (it == value.end() || it->is_null()) return {};
    return it->is_string() ? it->get<std::string>() : compactText(*it);
}

}  // namespace

std::vector<LanWireField> encodeLanFields(const LanOperation& op, const LanArgs& args) {
    // Must come first, since the arguments are indexed below by parameter position without a
    // further check.
    if (args.size() != op.params.size()) {
        throw std::invalid_argument(std::string(op.path) + " takes " +
                                    std::to_string(op.params.size()) + " values, not " +
                                    std::to_string(args.size()));
    }
    std::vector<LanWireField> fields;
    if (op.fields.empty()) {
        // Every parameter as a field of its own name.
        fields.reserve(op.params.size());
        // Numbers are written from `number`, not from the typed text, so an empty value that stood
        // for the current time goes out as the stamp. Flags and pictures go out as their text.
        for (std::size_t i = 0; i < op.params.size(); ++i) {
            const bool number = op.params[i].kind == LanParamKind::Number;
            fields.push_back(
                {op.params[i].name, number ? std::to_string(args[i].number) : args[i].text});
        }
        return fields;
    }
    fields.reserve(op.fields.size());
    // Here the row's fields decide what is sent: a parameter that no field or member refers to is
    // left out.
    for (const LanField& field : op.fields) {
        switch (field.encoding) {
            case LanEncoding::Param: {
                const std::size_t i = paramIndex(op, field.name);
                const bool number = op.params[i].kind == LanParamKind::Number;
                fields.push_back(
                    {field.name, number ? std::to_string(args[i].number) : args[i].text});
                break;
            }
            case LanEncoding::Object: {
                Json object = Json::object();
                for (const LanMember& m : field.members) object[m.name] = memberValue(op, args, m);
                fields.push_back({field.name, compactText(object)});
                break;
            }
            case LanEncoding::Constant:
                fields.push_back({field.name, std::string(field.value)});
                break;
            case LanEncoding::ClockStamp:
                // Taken afresh at each encoding, so the row needs no parameter for it.
                fields.push_back({field.name, std::to_string(DateTimeToMs(nowLocal()))});
                break;
        }
    }
    return fields;
}

// Finds the row for a path and passes the call on. An unknown path also resets lastExchange_, so
// the outcome of an earlier call is not taken for this one's.
bool TOvira::lanCall(std::string_view path, std::initializer_list<LanArg> args,
                     std::initializer_list<std::string*> outs) {
    const LanOperation* op = findLanOperation(path);
    if (op == nullptr) {
        rltMsg = "No LAN operation \"" + std::string(path) + "\"";
        lastExchange_ = ExchangeOutcome{};
        return false;
    }
    // The span borrows the list's array, which lives until the caller's full expression ends,
    // after this call has returned.
    return lanCall(*op, LanArgs(args), std::span<std::string* const>(outs.begin(), outs.size()));
}

// Encodes, sends, parses, sets rltMsg, decides success and fills the out-parameters, in that
// order. The request, transport result and verdict are declared outside the lambda so that each
// way out of it reaches the same bookkeeping at the end.
bool TOvira::lanCall(const LanOperation& op, const LanArgs& args,
                     std::span<std::string* const> outs) {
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
            // Out-parameters and yields are paired by index below, so their counts must agree.
            // Throwing inside the try gives this mistake the same ending as a reading error.
            if (op.verb == LanVerb::Ftp || outs.size() != op.yields.size()) {
                throw std::invalid_argument(std::string(op.path) +
                                            " cannot be sent with these out-parameters");
            }
            const std::vector<LanWireField> fields = encodeLanFields(op, args);
            RequestSpec spec;
            spec.method = op.verb == LanVerb::Get ? HttpMethod::Get : HttpMethod::Post;
            spec.base = OfflineUrl;
            spec.path = routePieces(op.path);
            spec.fields.reserve(fields.size() + 1);
            // "pass" goes ahead of the row's fields; the reserve above counts one extra for it.
            spec.fields.push_back({"pass", OfflinePass});
            for (const auto& f : fields) spec.fields.push_back({f.name, f.value});
            request = encodeRequest(spec);

            // Cleared just before sending, so an argument mistake found while encoding leaves the
            // previous Response in place.
            rltMsg.clear();
            Response.clear();
            // The wait hook runs inside this call and may come back into lanCall, which the busy
            // check above turns away. Headers are collected just when a recorder is there to take
            // them.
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
            // Set before success is decided, so a refused operation still leaves the terminal's
            // words for the caller.
            rltMsg = op.message == LanMessage::Msg ? memberMsg(reply) : replyText;

            for (std::size_t i = 0; i < outs.size(); ++i) {
                if (op.yields[i] == LanYield::ReplyWhatever) *outs[i] = replyText;
            }
            // A refusal is a complete, readable reply, so the connection is kept open, unlike
            // after an exception.
            if (!succeeded(op, reply)) {
                verdict = PeerVerdict::Refused;
                return false;
            }

            // Work out every value first: a "data" that cannot be read back as
            // JSON fails the operation and leaves all out-parameters untouched.
            std::vector<std::string> values;
            values.reserve(outs.size());
            std::optional<std::string> dataJson;
            for (const LanYield yield : op.yields) {
                switch (yield) {
                    case LanYield::Data:
                        values.push_back(memberDataText(reply));
                        break;
                    case LanYield::DataAsJson:
                    case LanYield::IdOfData:
                        // Parsed at most once per call, even for a row that yields both forms. A
                        // "data" of {"id":"p1"} gives the object's text for one and p1 for the
                        // other.
                        if (!dataJson) dataJson = memberDataAsJson(reply);
                        values.push_back(yield == LanYield::IdOfData ? idOf(*dataJson) : *dataJson);
                        break;
                    case LanYield::Reply:
                    case LanYield::ReplyWhatever:
                        // ReplyWhatever was already written above, but still needs an entry here
                        // so that values and out-parameters keep the same index.
                        values.push_back(replyText);
                        break;
                }
            }
            // The recording point names the terminal by its serial, from the
            // exchange that tells it on.
            if (op.path == "getDeviceKey" && !values.empty()) serial_ = values[0];
            // The texts are moved out, so serial_ has to be copied before this loop. The pointers
            // are not tested for null.
            for (std::size_t i = 0; i < outs.size(); ++i) *outs[i] = std::move(values[i]);
            return true;
        } catch (const std::exception& e) {
            // The exception may have come before or after the exchange; in both cases the
            // connection is dropped and the next request opens a new one.
            IdHTTP.closeConnection();
            rltMsg = e.what();
        } catch (...) {
            IdHTTP.closeConnection();
            rltMsg = "unknown error while reading the reply";
        }
        // Reached from both handlers, so it covers bad arguments as well as bad replies. When
        // encoding failed, the transport outcome is still NotSent, which tells the two apart.
        verdict = PeerVerdict::Unreadable;
        return false;
    }();
    // After a transport failure the verdict still has its starting value, Success, so a reader of
    // lastExchange_ must look at the transport outcome first.
    lastExchange_ = ExchangeOutcome{transport.outcome, transport.status, verdict};
    // The URL is empty until encodeRequest has succeeded, so a call that failed before then is not
    // recorded. Failed and refused exchanges are.
    if (settings_.recorder && !request.url.empty()) {
        // The transport result is moved away here, so lastExchange_ must have taken its outcome
        // and status already.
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
