#include "client/curl_driver.h"

#include <algorithm>
#include <exception>
#include <mutex>

namespace facedesk::detail {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

void ensureCurlGlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string curlErrorText(CURLcode code, const char* errorBuffer) {
    std::string text = curl_easy_strerror(code);
    if (errorBuffer && *errorBuffer && text != errorBuffer) {
        text += ": ";
        text += errorBuffer;
    }
    return text;
}

DriveResult driveTransfer(CURLM* multi, CURL* easy, const WaitHook& hook, IdleWatch* idle) {
    DriveResult result;
    if (const CURLMcode mc = curl_multi_add_handle(multi, easy); mc != CURLM_OK) {
        result.kind = DriveResult::Kind::MultiError;
        result.detail = curl_multi_strerror(mc);
        return result;
    }
    auto lastHook = Clock::now();
    auto lastActivity = lastHook;
    unsigned long seenActivity = idle ? idle->activity : 0;
    for (;;) {
        int running = 0;
        if (const CURLMcode mc = curl_multi_perform(multi, &running); mc != CURLM_OK) {
            result.kind = DriveResult::Kind::MultiError;
            result.detail = curl_multi_strerror(mc);
            break;
        }
        if (running == 0) {
            int queued = 0;
            result.code = CURLE_RECV_ERROR;
            while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
                if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy)
                    result.code = msg->data.result;
            }
            break;
        }
        auto now = Clock::now();
        if (idle && idle->activity != seenActivity) {
            seenActivity = idle->activity;
            lastActivity = now;
        }
        if (idle && idle->armed && idle->limitMs > 0 &&
            now - lastActivity >= milliseconds(idle->limitMs)) {
            result.kind = DriveResult::Kind::IdleTimeout;
            break;
        }
        if (hook && now - lastHook >= kWaitHookInterval) {
            lastHook = now;
            bool goOn = false;
            try {
                goOn = hook();
            } catch (const std::exception& e) {
                result.detail = e.what();
            } catch (...) {
                result.detail = "unknown exception in the wait hook";
            }
            if (!goOn) {
                result.kind = DriveResult::Kind::Aborted;
                break;
            }
            now = Clock::now();
        }
        // Sleep until the socket moves, the hook is due or the idle limit runs out.
        auto wait = kWaitHookInterval;
        if (hook) wait -= std::chrono::duration_cast<milliseconds>(now - lastHook);
        if (idle && idle->armed && idle->limitMs > 0) {
            const auto left = milliseconds(idle->limitMs) -
                              std::chrono::duration_cast<milliseconds>(now - lastActivity);
            wait = std::min(wait, left + milliseconds(1));
        }
        wait = std::clamp(wait, milliseconds(0), kWaitHookInterval);
        curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
    }
    curl_multi_remove_handle(multi, easy);
    return result;
}

}  // namespace facedesk::detail
