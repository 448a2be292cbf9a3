#pragma once
// Lines for standard output handed over from server threads: push() never
// waits for the reader of the output, so a slow pipe cannot hold up the
// callback server. Past the queue limit lines are dropped and counted.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace facedesk::cli {

class LinePrinter {
public:
    static constexpr std::size_t kQueueLimit = 10000;

    // `onBrokenOutput` runs once, on the writer thread, when standard output
    // can no longer be written (the reader went away).
    explicit LinePrinter(std::function<void()> onBrokenOutput);
    // Writes what is queued, then stops.
    ~LinePrinter();
    LinePrinter(const LinePrinter&) = delete;
    LinePrinter& operator=(const LinePrinter&) = delete;

    void push(std::string line);
    // Writes what is queued and stops the writer; later pushes are dropped.
    void close();
    std::size_t dropped() const;

private:
    void writeLoop();

    std::function<void()> onBrokenOutput_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::string> queue_;
    std::size_t dropped_ = 0;
    bool closing_ = false;
    bool broken_ = false;
    std::thread writer_;
};

}  // namespace facedesk::cli
