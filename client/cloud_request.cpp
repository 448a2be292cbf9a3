#include <exception>
#include <stdexcept>

#include "client/lan_exchange.h"
#include "client/ovira.h"
#include "client/reply_reader.h"

namespace facedesk {

std::string TOvira::cloudUrl(const std::string& path) const {
    return UrlRoot + versionNo + "/" + appId + "/" + path;
}

bool TOvira::cloudRequest(HttpMethod method, const std::string& path, CloudFields fields,
                          const CloudSuccess& onSuccess) {
    if (busy()) return refuseWhileBusy();
    std::string url = cloudUrl(path);
    // token() may authenticate through Data, so it runs before the form is
    // filled; its SilentAbort leaves here with nothing sent.
    const std::string accessToken = token();
    std::string body;
    if (method == HttpMethod::Post || method == HttpMethod::Put) {
        Data.clear();
        Data.set("versionNo", versionNo);
        Data.set("appId", appId);
        Data.set("token", accessToken);
        for (const auto& [name, value] : fields) Data.set(name, value);
        body = Data.encoded();
    } else {
        // Values go as typed and empty ones still write "name="; only bytes a
        // request line cannot hold are escaped, as for the terminals.
        url += "?versionNo=";
        appendQueryValue(url, versionNo);
        url += "&appId=";
        appendQueryValue(url, appId);
        url += "&token=";
        appendQueryValue(url, accessToken);
        for (const auto& [name, value] : fields) {
            url += '&';
            url += name;
            url += '=';
            appendQueryValue(url, value);
        }
    }
    return cloudExchange(method, url, body, onSuccess, true);
}

bool TOvira::refuseWhileBusy() {
    // Re-entered from a wait hook: Data and Response belong to the outstanding
    // request, so touch neither.
    rltMsg = "Another request is still outstanding on this connection";
    return false;
}

bool TOvira::cloudExchange(HttpMethod method, const std::string& url, const std::string& body,
                           const CloudSuccess& onSuccess, bool closeOnError) {
    rltMsg.clear();
    Response.clear();
    std::string error;
    if (!IdHTTP.perform(method, url, body, Response, error)) {
        // The transport has already dropped the connection.
        rltMsg = error;
        return false;
    }
    if (Response.empty()) return false;
    try {
        const Json reply = parseReply(Response);
        if (!reply.is_object()) throw std::runtime_error("the reply is not a JSON object");
        const bool ok = memberResult(reply) == 1;
        if (ok && onSuccess) onSuccess(memberDataText(reply));
        rltMsg = memberMsg(reply);
        return ok;
    } catch (const std::exception& e) {
        if (closeOnError) IdHTTP.closeConnection();
        rltMsg = e.what();
        return false;
    }
}

}  // namespace facedesk
