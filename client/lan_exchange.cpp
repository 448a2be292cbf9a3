#include "client/lan_exchange.h"

#include <exception>
#include <optional>
#include <vector>

#include "client/ovira.h"
#include "client/reply_reader.h"

namespace facedesk {

void appendQueryValue(std::string& url, std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= 0x20 || c >= 0x7F || c == '#') {
            url += '%';
            url += kHex[c >> 4];
            url += kHex[c & 0x0F];
        } else {
            url += static_cast<char>(c);
        }
    }
}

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
        // Re-entered from a wait hook: the field list and the reply buffer
        // belong to the outstanding request, so touch neither.
        rltMsg = kOutstanding;
        return false;
    }
    // The URL and the fields.
    std::string url = OfflineUrl;
    url += op.path;
    HttpMethod method = HttpMethod::Post;
    std::string body;
    if (op.verb == LanVerb::Get) {
        method = HttpMethod::Get;
        url += "?pass=";
        appendQueryValue(url, OfflinePass);
        for (const auto& f : fields) {
            url += '&';
            url += f.name;
            url += '=';
            appendQueryValue(url, f.value);
        }
    } else {
        Data.clear();
        Data.set("pass", OfflinePass);
        for (const auto& f : fields) Data.set(std::string(f.name), f.value);
        body = Data.encoded();
    }

    // From here on every error is caught and ends in false.
    try {
        rltMsg.clear();
        Response.clear();
        std::string error;
        if (!IdHTTP.perform(method, url, body, Response, error)) {
            rltMsg = error;  // the transport has dropped the connection
            return false;
        }
        if (Response.empty()) {
            rltMsg.clear();  // stays empty; the connection is kept
            return false;
        }

        const Json reply = parseReply(Response);
        const std::string replyText = compactText(reply);
        rltMsg = op.message == LanMessage::Msg ? memberMsg(reply) : replyText;

        for (const auto& out : outs) {
            if (out.yield == LanYield::ReplyWhatever) *out.target = replyText;
        }
        if (!succeeded(op, reply)) return false;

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
                    values.push_back(out.yield == LanYield::IdOfData ? idOf(*dataJson) : *dataJson);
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
        return false;
    } catch (...) {
        IdHTTP.closeConnection();
        rltMsg = "unknown error while reading the reply";
        return false;
    }
}

}  // namespace facedesk
