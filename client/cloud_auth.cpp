/*
 * Obtains and caches the access token that cloudRequest sends with its requests. token() returns
 * tokenCode when it is filled and otherwise has auth() post a signed timestamp for a new one.
 * Without an appId or after a failed auth() it throws SilentAbort instead of returning an empty
 * token.
 */
#include <chrono>

#include "client/cloud_sign.h"
#include "client/ovira.h"
#include "client/request_encoder.h"
#include "common/md5.h"

namespace facedesk {

std::string cloudTimestamp(LocalDateTime now) {
    using namespace std::chrono;
    // Fractions are dropped: 1970-01-02 00:00:05.9 gives "86405".
    return std::to_string(duration_cast<seconds>(now.time_since_epoch()).count());
}

std::string cloudSign(const std::string& appKey, const std::string& timestamp,
                      const std::string& appSecret) {
    return md5Hex(appKey + timestamp + appSecret);
}

bool TOvira::auth(const std::string& versionNo, const std::string& appId) {
    if (busy()) return refuseWhileBusy();
    // The URL comes from the arguments, key and secret from the fields.
    const std::string timestamp = cloudTimestamp(nowLocal());
    // The signature covers this very string, so the same `timestamp` must go into the fields.
    const std::string sign = cloudSign(this->appKey, timestamp, this->appSecret);
    const EncodedRequest request = encodeRequest(
        {.method = HttpMethod::Post,
         .base = UrlRoot,
         .path = {versionNo, appId, "auth"},
         .fields = {{"appKey", this->appKey}, {"timestamp", timestamp}, {"sign", sign}}});
    std::string fresh;
    if (!cloudExchange(
            request, "auth", [&](const std::string& dataText) { fresh = dataText; }, false)) {
        return false;
    }
    // Stored only after the whole exchange succeeded; a failed attempt leaves the former token in
    // place.
    tokenCode = fresh;
    return true;
}

std::string TOvira::token() {
    // Checked before the cached token, so a cleared appId stops requests even while a token is
    // held.
    if (appId.empty()) {
        if (notifier_) {
            notifier_("您尚未设置人脸平台APP_ID，请到软件[系统管理]-[系统设置]中设定。");
        }
        throw SilentAbort{};
    }
    if (!tokenCode.empty()) return tokenCode;
    if (auth(versionNo, appId)) return tokenCode;
    if (notifier_) notifier_("鉴权失败： " + rltMsg);
    throw SilentAbort{};
}

}  // namespace facedesk
