/*
 * Passes lines from any number of threads to one writer thread through a bounded queue. push and
 * close change the shared state under the mutex and wake the writer, which swaps out the whole
 * queue and writes it unlocked, so pushing threads do not wait for standard output. A failed write
 * ends the writer for good.
 */
#include "cli/line_printer.h"

#include <cstdio>

namespace facedesk::cli {

// writer_ is declared last in the class, so the mutex, queue and flags exist before writeLoop uses
// them.
LinePrinter::LinePrinter(std::function<void()> onBrokenOutput)
    : onBrokenOutput_(std::move(onBrokenOutput)), writer_([this] { writeLoop(); }) {}

LinePrinter::~LinePrinter() {
    close();
}

void LinePrinter::push(std::string line) {
    {
        std::lock_guard lock(mutex_);
        if (closing_ || broken_ || queue_.size() >= kQueueLimit) {
            ++dropped_;
            return;
        }
        queue_.push_back(std::move(line));
    }
    ready_.notify_one();
}

void LinePrinter::close() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    ready_.notify_one();
    // The destructor calls close again after an explicit one; the thread is no longer joinable
    // then.
    if (writer_.joinable()) writer_.join();
}

std::size_t LinePrinter::dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

void LinePrinter::writeLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ready_.wait(lock, [this] { return closing_ || !queue_.empty(); });
        if (queue_.empty()) return;  // closing, all written
        std::deque<std::string> batch;
        batch.swap(queue_);
        lock.unlock();
        bool ok = true;
        for (const std::string& line : batch) {
            ok = ok && std::fwrite(line.data(), 1, line.size(), stdout) == line.size() &&
                 std::fputc('\n', stdout) != EOF;
        }
        ok = ok && std::fflush(stdout) == 0;
        lock.lock();
        if (!ok) {
            broken_ = true;
            dropped_ += queue_.size();
            queue_.clear();
            // Unlocked first, so the callback may call push or dropped without deadlock; close
            // would join its own thread.
            lock.unlock();
            if (onBrokenOutput_) onBrokenOutput_();
            return;
        }
    }
}

}  // namespace facedesk::cli
