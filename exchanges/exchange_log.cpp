#include "exchanges/exchange_log.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "exchanges/exchange_json.h"
#include "exchanges/masking.h"

namespace facedesk {

namespace {

using namespace std::chrono;

// A batch goes to the file in pieces of about this size.
constexpr std::size_t kWriteChunk = 1 << 20;
// How long the writer lets entries gather before it writes them.
constexpr auto kGatherTime = std::chrono::milliseconds(20);

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

ExchangeLog::ExchangeLog(ExchangeLogOptions options)
    : options_(std::move(options)), showSecrets_(options_.showSecrets) {
    if (!options_.directory.empty()) writer_ = std::thread([this] { writerLoop(); });
}

ExchangeLog::~ExchangeLog() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    queueReady_.notify_all();
    if (writer_.joinable()) writer_.join();
    if (fd_ >= 0) ::close(fd_);
}

void ExchangeLog::record(ExchangeEntry entry) {
    recordPacked(PackedExchange(entry));
}

void ExchangeLog::recordPacked(const PackedExchange& packed) {
    LoggedExchange logged{0, packed};
    const std::size_t bytes = packed.bytes();
    bool notify = false;
    bool wakeWriter = false;
    // The entry leaving the ring is freed after the lock is released: freeing
    // its strings takes a while, and every recording thread waits for the lock.
    LoggedExchange leaving;
    {
        std::unique_lock lock(mutex_);
        bool queued = false;
        if (writer_.joinable() && !stop_) {
            // A stalled disk must not stall the caller: wait a little for room,
            // then keep the entry in memory only.
            queued = queueRoom_.wait_for(lock, options_.queueWait, [&] {
                return stop_ || queuedBytes_ == 0 ||
                       queuedBytes_ + bytes <= options_.queueLimitBytes;
            });
        }
        logged.seq = ++lastSeq_;
        if (options_.ringCapacity > 0) {
            ring_.push_back(logged);
            if (ring_.size() > options_.ringCapacity) {
                leaving = std::move(ring_.front());
                ring_.pop_front();
            }
        }
        if (queued && !stop_) {
            // The writer waits on an empty queue, or lets a burst gather
            // until it is a quarter full: wake it only then.
            const std::size_t quarter = options_.queueLimitBytes / 4;
            wakeWriter =
                queue_.empty() || (queuedBytes_ < quarter && queuedBytes_ + bytes >= quarter);
            queue_.push_back(logged);
            queuedBytes_ += bytes;
        } else if (writer_.joinable()) {
            ++disk_.notWritten;
            disk_.error = "The disk log cannot keep up; an exchange is kept in memory only.";
            handledSeq_ = std::max(handledSeq_, logged.seq);
        }
        if (armed_) {
            armed_ = false;
            notify = true;
        }
    }
    if (wakeWriter) queueReady_.notify_one();
    if (notify) {
        std::lock_guard lock(listenerMutex_);
        if (listener_) listener_();
    }
}

std::vector<LoggedExchange> ExchangeLog::since(std::uint64_t afterSeq, std::size_t max) {
    std::lock_guard lock(mutex_);
    armed_ = true;
    std::vector<LoggedExchange> out;
    if (ring_.empty() || afterSeq >= ring_.back().seq || max == 0) return out;
    // Numbers in the ring are consecutive.
    std::size_t first = afterSeq < ring_.front().seq ? 0 : afterSeq + 1 - ring_.front().seq;
    if (ring_.size() - first > max) first = ring_.size() - max;
    out.assign(ring_.begin() + static_cast<std::ptrdiff_t>(first), ring_.end());
    return out;
}

std::shared_ptr<const ExchangeEntry> ExchangeLog::find(std::uint64_t seq) const {
    std::lock_guard lock(mutex_);
    if (ring_.empty() || seq < ring_.front().seq || seq > ring_.back().seq) return nullptr;
    return std::make_shared<const ExchangeEntry>(ring_[seq - ring_.front().seq].packed.unpack());
}

std::uint64_t ExchangeLog::lastSeq() const {
    std::lock_guard lock(mutex_);
    return lastSeq_;
}

std::size_t ExchangeLog::size() const {
    std::lock_guard lock(mutex_);
    return ring_.size();
}

void ExchangeLog::setListener(std::function<void()> listener) {
    std::lock_guard lock(listenerMutex_);
    listener_ = std::move(listener);
    std::lock_guard ringLock(mutex_);
    armed_ = true;
}

bool ExchangeLog::flush(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!writer_.joinable()) return true;
    const std::uint64_t target = lastSeq_;
    return handled_.wait_for(lock, timeout, [&] { return handledSeq_ >= target; });
}

void ExchangeLog::setShowSecrets(bool show) {
    showSecrets_ = show;
}

bool ExchangeLog::showSecrets() const {
    return showSecrets_;
}

ExchangeDiskStatus ExchangeLog::diskStatus() const {
    std::lock_guard lock(mutex_);
    return disk_;
}

void ExchangeLog::noteNotWritten(std::uint64_t count, const std::string& why) {
    std::lock_guard lock(mutex_);
    disk_.notWritten += count;
    disk_.error = why;
}

void ExchangeLog::writerLoop() {
    // Named, so that a profile or top shows what the thread is.
    pthread_setname_np(pthread_self(), "exchange-log");
    std::vector<LoggedExchange> batch;
    std::unique_lock lock(mutex_);
    for (;;) {
        queueReady_.wait(lock, [&] { return stop_ || !queue_.empty(); });
        if (queue_.empty()) break;  // stopping, and everything is written
        // Let a burst gather for a moment: one write and one wake-up for many
        // entries instead of one each. The delay stays far below anything a
        // reader of the file would notice.
        if (!stop_ && queuedBytes_ < options_.queueLimitBytes / 4) {
            queueReady_.wait_for(lock, kGatherTime, [&] {
                return stop_ || queuedBytes_ >= options_.queueLimitBytes / 4;
            });
        }
        batch.clear();
        batch.swap(queue_);
        queuedBytes_ = 0;
        lock.unlock();
        queueRoom_.notify_all();
        writeBatch(batch);
        lock.lock();
        handledSeq_ = std::max(handledSeq_, batch.back().seq);
        handled_.notify_all();
    }
}

void ExchangeLog::writeBatch(const std::vector<LoggedExchange>& batch) {
    textSize_ = 0;
    std::uint64_t count = 0;
    const bool show = showSecrets_;
    const std::uintmax_t limit = options_.retention.maxTotalBytes;
    const auto fits = [&](std::size_t more) {
        return othersSize_ + currentSize_ + textSize_ + more <= limit;
    };
    std::string name;
    auto nameSecond = std::chrono::floor<std::chrono::seconds>(system_clock::time_point{});
    for (const LoggedExchange& item : batch) {
        // Straight from the packed block: nothing is copied but the line.
        const ExchangeEntryView view = item.packed.view(headerScratch_);
        // The day is worked out once per second of entries.
        const auto second = std::chrono::floor<std::chrono::seconds>(view.time);
        if (name.empty() || second != nameSecond) {
            name = dayFileName(localDate(view.time));
            nameSecond = second;
        }
        if (name != currentName_) {
            writeOut(count);
            count = 0;
            openDay(name);
        }
        ExchangeEntryView masked;
        const ExchangeEntryView& entry =
            !show && maskViewInto(view, maskScratch_, masked) ? masked : view;
        const std::size_t bound = exchangeJsonLineBound(entry) + 1;
        if (textCapacity_ - textSize_ < bound) {
            const std::size_t capacity = std::max(2 * textCapacity_, textSize_ + bound);
            auto grown = std::make_unique_for_overwrite<char[]>(capacity);
            if (textSize_ > 0) std::memcpy(grown.get(), text_.get(), textSize_);
            text_ = std::move(grown);
            textCapacity_ = capacity;
        }
        const std::size_t mark = textSize_;
        char* end = writeExchangeJsonLine(text_.get() + mark, entry);
        *end++ = '\n';
        textSize_ = static_cast<std::size_t>(end - text_.get());
        if (!fits(0)) {
            const std::string line(text_.get() + mark, textSize_ - mark);
            textSize_ = mark;
            writeOut(count);
            count = 0;
            // Older days may make room; a full folder is not scanned for
            // every entry, though.
            if (steady_clock::now() - lastRetention_ > std::chrono::seconds(1)) applyRetention();
            if (!fits(line.size())) {
                noteNotWritten(1,
                               "The exchange log folder has reached its size limit; new exchanges "
                               "are kept in memory only.");
                continue;
            }
            std::memcpy(text_.get(), line.data(), line.size());
            textSize_ = line.size();
        }
        ++count;
        if (textSize_ >= kWriteChunk) {
            writeOut(count);
            count = 0;
        }
    }
    writeOut(count);
}

void ExchangeLog::openDay(const std::string& name) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    currentName_ = name;
    currentSize_ = 0;
    needsNewline_ = false;
    std::error_code ec;
    std::filesystem::create_directories(options_.directory, ec);
    const std::string path = (options_.directory / name).string();
    // Private: with secrets shown the lines hold passwords.
    fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        noteNotWritten(0, "Cannot open " + path + ": " + std::strerror(errno));
        lastOpenFailure_ = steady_clock::now();
        return;
    }
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && st.st_size > 0) {
        currentSize_ = static_cast<std::uintmax_t>(st.st_size);
        // A line torn by a power loss must not swallow the next entry.
        char last = '\n';
        const int reader = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (reader >= 0) {
            if (::pread(reader, &last, 1, st.st_size - 1) != 1) last = '\n';
            ::close(reader);
        }
        needsNewline_ = last != '\n';
    }
    applyRetention();
}

void ExchangeLog::applyRetention() {
    lastRetention_ = steady_clock::now();
    const auto files = listDayFiles(options_.directory);
    const auto victims =
        retentionVictims(files, localDate(system_clock::now()), options_.retention, currentName_);
    othersSize_ = 0;
    for (const DayFile& f : files) {
        const bool removed = std::find(victims.begin(), victims.end(), f.name) != victims.end();
        std::error_code ec;
        if (removed && std::filesystem::remove(options_.directory / f.name, ec)) continue;
        if (f.name != currentName_) othersSize_ += f.size;
    }
}

void ExchangeLog::writeOut(std::uint64_t count) {
    if (textSize_ == 0) return;
    const std::uint64_t lines = count;
    const std::size_t size = textSize_;
    textSize_ = 0;
    if (fd_ < 0 && !currentName_.empty() &&
        steady_clock::now() - lastOpenFailure_ > std::chrono::seconds(1)) {
        openDay(currentName_);  // the folder may be back
    }
    if (fd_ < 0) {
        std::string why;
        {
            std::lock_guard lock(mutex_);
            why = disk_.error.empty() ? "The disk log is not open." : disk_.error;
        }
        noteNotWritten(lines, why);
        return;
    }
    // A torn line before ours ends first.
    const bool ok = (!needsNewline_ || writeAll(fd_, "\n", 1)) && writeAll(fd_, text_.get(), size);
    if (!ok) {
        // Part of the batch may be in the file: start the next one on a line
        // of its own.
        needsNewline_ = true;
        noteNotWritten(lines,
                       std::string("Cannot write the exchange log: ") + std::strerror(errno));
        struct stat st {};
        if (::fstat(fd_, &st) == 0) currentSize_ = static_cast<std::uintmax_t>(st.st_size);
    } else {
        currentSize_ += size + (needsNewline_ ? 1 : 0);
        needsNewline_ = false;
        std::lock_guard lock(mutex_);
        disk_.written += lines;
    }
}

}  // namespace facedesk
