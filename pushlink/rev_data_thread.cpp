/*
 * Turns the byte stream of one socket into lines and passes the records found in them to a
 * callback. The constructor starts execute(), which takes complete lines out of its pending bytes,
 * reads more when there are none, and gives each line to handleLine(). A read failure, an
 * over-long line or a stop request ends the loop; linkLost may then fire, and ended comes last.
 */
#include "pushlink/rev_data_thread.h"

#include <sys/socket.h>

#include <cerrno>

#include "pushlink/line_framing.h"
#include "pushlink/push_messages.h"

namespace facedesk {

TRevDataThread::TRevDataThread(int fd, std::uint64_t id, RevDataCallbacks callbacks,
                               PushRecording recording)
    : fd_(fd),
      id_(id),
      callbacks_(std::move(callbacks)),
      recording_(std::move(recording)),
      thread_([this](std::stop_token stop) { execute(stop); }) {}

TRevDataThread::~TRevDataThread() {
    stop();
}

void TRevDataThread::join() {
    if (thread_.joinable()) thread_.join();
}

void TRevDataThread::stop() {
    // The request must come before the shutdown: recv() then fails with the stop token already
    // set, and execute() does not report a lost link.
    requestStop();
    ::shutdown(fd_, SHUT_RDWR);
    join();
}

void TRevDataThread::execute(std::stop_token stop) {
    std::string pending;
    char chunk[4096];
    bool failed = false;
    while (!stop.stop_requested() && !failed) {
        const LineStatus status = takeLine(pending, buf, recording_.recorder ? &raw_ : nullptr);
        if (status == LineStatus::Line) {
            recording_.line(ExchangeDirection::In, raw_, "received");
            handleLine();
            continue;
        }
        if (status == LineStatus::TooLong) {
            recording_.line(ExchangeDirection::In, pending,
                            "line longer than " + std::to_string(kMaxPushLineBytes) +
                                " bytes: the link counts as failed",
                            true);
            failed = true;
            break;
        }
        // Reached only when no line could be taken from the pending bytes, so several lines
        // arriving in one chunk are handled before the thread blocks again.
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n > 0) {
            pending.append(chunk, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // A result of 0, the peer closing its side, counts as a failure just as an error does.
            failed = true;
        }
    }
    if (failed && !stop.stop_requested() && callbacks_.linkLost) {
        try {
            callbacks_.linkLost();
        } catch (...) {
            // A throwing hook must not take the process down with the thread.
        }
    }
    // Set before the callback, so finished() is already true inside ended.
    finished_ = true;
    if (callbacks_.ended) {
        try {
            callbacks_.ended(id_);
        } catch (...) {
        }
    }
}

void TRevDataThread::handleLine() {
    // Unusable lines are dropped without a trace, whatever goes wrong.
    try {
        if (buf.empty()) return;
        const auto record = parseRecordLine(buf);
        if (!record) return;
        deviceKey = record->deviceKey;
        personGuid = record->personGuid;
        showTime = record->showTime;
        if (callbacks_.recordLine) callbacks_.recordLine(recordPanelLine(*record));
    } catch (...) {
    }
}

}  // namespace facedesk
