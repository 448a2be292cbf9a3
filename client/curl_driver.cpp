/*
 * Runs one curl transfer on the calling thread and translates how it ended. driveTransfer()
 * alternates between letting curl work, checking the limits, calling the wait hook and sleeping
 * until the next of these is due. curl's callbacks report received data through the shared
 * IdleWatch counter, which the loop compares with the value it last saw. For a result of kind
 * Done, outcomeOfCurlCode() and curlErrorText() can then interpret the code; the other kinds mean
 * the loop itself ended the transfer.
 */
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
    // The buffer may be null, empty or equal to the general text; in those cases nothing is
    // appended.
    if (errorBuffer && *errorBuffer && text != errorBuffer) {
        text += ": ";
        text += errorBuffer;
    }
    return text;
}

TransportOutcome outcomeOfCurlCode(CURLcode code, bool connected) {
    switch (code) {
        case CURLE_OK:
            return TransportOutcome::Completed;
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_BAD_FUNCTION_ARGUMENT:
        case CURLE_NOT_BUILT_IN:
            return TransportOutcome::NotSent;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_CONNECT:
            return TransportOutcome::ConnectFailed;
        case CURLE_OPERATION_TIMEDOUT:
            // The same curl code covers both phases: before the connection stands it means the
            // peer was not reached, afterwards that it stopped answering.
            return connected ? TransportOutcome::TimedOut : TransportOutcome::ConnectFailed;
        case CURLE_FTP_ACCEPT_TIMEOUT:
            return TransportOutcome::TimedOut;
        case CURLE_FILESIZE_EXCEEDED:
            return TransportOutcome::ReplyTooLarge;
        case CURLE_ABORTED_BY_CALLBACK:
            return TransportOutcome::Cancelled;
        // The connection was lost while sending or receiving, or closed before a full reply had
        // arrived.
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
            return TransportOutcome::AbortedByPeer;
        case CURLE_REMOTE_ACCESS_DENIED:
        case CURLE_REMOTE_FILE_NOT_FOUND:
        case CURLE_FTP_COULDNT_RETR_FILE:
        case CURLE_LOGIN_DENIED:
        case CURLE_FTP_PORT_FAILED:
        case CURLE_FTP_ACCEPT_FAILED:
        case CURLE_QUOTE_ERROR:
        case CURLE_FTP_COULDNT_SET_TYPE:
            return TransportOutcome::ServerRefused;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_FTP_WEIRD_PASS_REPLY:
        case CURLE_FTP_WEIRD_PASV_REPLY:
        case CURLE_FTP_WEIRD_227_FORMAT:
        case CURLE_BAD_CONTENT_ENCODING:
        case CURLE_RANGE_ERROR:
        case CURLE_TOO_MANY_REDIRECTS:
            return TransportOutcome::ProtocolError;
        case CURLE_WRITE_ERROR:
        case CURLE_READ_ERROR:
        case CURLE_OUT_OF_MEMORY:
        case CURLE_FAILED_INIT:
            return TransportOutcome::LocalError;
        default:
            return TransportOutcome::Failed;
    }
}

DriveResult driveTransfer(CURLM* multi, CURL* easy, const WaitHook& hook, IdleWatch* idle,
                          long deadlineMs) {
    DriveResult result;
    // On failure the handle was never added, so this returns at once; all later exits break out of
    // the loop to reach the removal below.
    if (const CURLMcode mc = curl_multi_add_handle(multi, easy); mc != CURLM_OK) {
        result.kind = DriveResult::Kind::MultiError;
        result.detail = curl_multi_strerror(mc);
        return result;
    }
    const auto start = Clock::now();
    auto lastHook = start;
    auto lastActivity = start;
    // Starting from the present count keeps activity from before this call from looking new.
    unsigned long seenActivity = idle ? idle->activity : 0;
    for (;;) {
        int running = 0;
        if (const CURLMcode mc = curl_multi_perform(multi, &running); mc != CURLM_OK) {
            result.kind = DriveResult::Kind::MultiError;
            result.detail = curl_multi_strerror(mc);
            break;
        }
        // Tested before the limits, so a transfer that has just finished counts as Done even if
        // its deadline has passed meanwhile.
        if (running == 0) {
            int queued = 0;
            // Stands only if curl reports no completion message for this handle.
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
        // Silence counts only once the watch is armed. Arming also bumps the counter, so the time
        // spent connecting is not charged to the limit.
        if (idle && idle->armed && idle->limitMs > 0 &&
            now - lastActivity >= milliseconds(idle->limitMs)) {
            result.kind = DriveResult::Kind::IdleTimeout;
            break;
        }
        // Measured from the start and not renewed by activity, so it also ends a transfer that
        // keeps trickling.
        if (deadlineMs > 0 && now - start >= milliseconds(deadlineMs)) {
            result.kind = DriveResult::Kind::Deadline;
            break;
        }
        if (hook && now - lastHook >= kWaitHookInterval) {
            // Set before the hook runs, so the hook's own duration counts towards the next
            // interval.
            lastHook = now;
            bool goOn = false;
            try {
                // An exception is caught here, because leaving the loop by it would skip removing
                // the handle. It stops the transfer like a false answer, but with its text in
                // `detail`.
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
            // The hook may have taken a while; the waits below need the current time.
            now = Clock::now();
        }
        // Sleep until the socket moves, the hook is due or a limit runs out.
        auto wait = kWaitHookInterval;
        // If the hook was last called 30 ms ago, 70 ms remain; a deadline 20 ms away then cuts
        // that to 21.
        if (hook) wait -= std::chrono::duration_cast<milliseconds>(now - lastHook);
        if (idle && idle->armed && idle->limitMs > 0) {
            const auto left = milliseconds(idle->limitMs) -
                              std::chrono::duration_cast<milliseconds>(now - lastActivity);
            // The added millisecond lets the poll return after the limit has run out, when the
            // check above can see it.
            wait = std::min(wait, left + milliseconds(1));
        }
        if (deadlineMs > 0) {
            const auto left =
                milliseconds(deadlineMs) - std::chrono::duration_cast<milliseconds>(now - start);
            wait = std::min(wait, left + milliseconds(1));
        }
        // A hook that took 150 ms leaves -50 here, and curl_multi_poll accepts no negative
        // time-out.
        wait = std::clamp(wait, milliseconds(0), kWaitHookInterval);
        curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
    }
    // The easy handle is free for another transfer after this; neither handle is destroyed here.
    curl_multi_remove_handle(multi, easy);
    return result;
}

}  // namespace facedesk::detail
