#pragma once
// TRevDataThread: reads record lines from the push link on a thread of its own.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "pushlink/push_recording.h"

namespace facedesk {

// Every callback runs on the reader thread and must not wait for the UI thread
// (stop() joins the reader from there); the window posts them on instead.
struct RevDataCallbacks {
    // The panel line of one record line with action 201.
    std::function<void(const std::string&)> recordLine;
    // The read failed (closed, reset, over-long line) while the reader had not
    // been asked to stop: the window enables its reconnect timer.
    std::function<void()> linkLost;
    // The last call of every reader, with its id, whatever ended it.
    std::function<void(std::uint64_t)> ended;
};

class TRevDataThread {
public:
    // Starts reading `fd` at once. The descriptor stays owned by the caller and
    // must stay open until the reader has been joined. Every line read (and an
    // over-long one) goes to `recording`.
    TRevDataThread(int fd, std::uint64_t id, RevDataCallbacks callbacks,
                   PushRecording recording = {});
    // stop(): a reader never outlives its object.
    ~TRevDataThread();
    TRevDataThread(const TRevDataThread&) = delete;
    TRevDataThread& operator=(const TRevDataThread&) = delete;

    std::uint64_t id() const { return id_; }
    // True once the read loop has left (the link has failed or it was stopped).
    bool finished() const { return finished_.load(); }

    // Asks the reader to stop, so the failing read that follows is not
    // reported as a lost link.
    void requestStop() { thread_.request_stop(); }
    // Waits for the reader to end; the link must have been shut down first.
    void join();
    // requestStop(), shut the link down, join(). After it returns no callback
    // fires any more.
    void stop();

private:
    void execute(std::stop_token stop);
    void handleLine();

    const int fd_;
    const std::uint64_t id_;
    const RevDataCallbacks callbacks_;
    const PushRecording recording_;
    std::atomic<bool> finished_{false};

    // Written by the reader only: the last line read (and its bytes as they
    // came) and the record shown.
    std::string buf;
    std::string raw_;
    std::string deviceKey;
    std::string personGuid;
    std::string showTime;

    std::jthread thread_;  // last: starts after every other member is ready
};

}  // namespace facedesk
