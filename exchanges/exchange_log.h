#pragma once
// The exchange log: a bounded ring in memory for the view and a JSON Lines day
// file on disk, fed by record() from any thread. record() only takes a lock
// and queues; one writer thread serialises, masks and appends.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "exchanges/day_files.h"
#include "exchanges/exchange_entry.h"
#include "exchanges/masking.h"
#include "exchanges/packed_exchange.h"

namespace facedesk {

struct ExchangeLogOptions {
    // Folder of the day files; empty: the log is kept in memory only.
    std::filesystem::path directory;
    std::size_t ringCapacity = 10000;
    RetentionRules retention;
    // Secrets go to disk as they went on the wire only when the user asked.
    bool showSecrets = false;
    // Entries waiting for the writer, by their size in memory.
    std::size_t queueLimitBytes = 16u << 20;
    // The longest a caller waits for room in a full queue; after it the entry
    // stays in the ring only and is counted as not written.
    std::chrono::milliseconds queueWait{200};
};

struct LoggedExchange {
    std::uint64_t seq = 0;  // 1, 2, ... in the order of record()
    PackedExchange packed;  // unpack() for every field
};

struct ExchangeDiskStatus {
    std::uint64_t written = 0;
    std::uint64_t notWritten = 0;  // could not be written (disk error, size limit, full queue)
    std::string error;             // the last reason, empty while all is well
};

class ExchangeLog final : public ExchangeRecorder {
public:
    explicit ExchangeLog(ExchangeLogOptions options);
    // Writes what is still queued, then stops the writer.
    ~ExchangeLog() override;
    ExchangeLog(const ExchangeLog&) = delete;
    ExchangeLog& operator=(const ExchangeLog&) = delete;

    // Any thread. Bodies over kRecordedBodyLimit are shortened here too.
    void record(ExchangeEntry entry) override;
    void recordPacked(const PackedExchange& packed) override;

    // The entries after `afterSeq` still in the ring, oldest first; when there
    // are more than `max`, the newest `max`. Re-arms the listener.
    std::vector<LoggedExchange> since(std::uint64_t afterSeq, std::size_t max = SIZE_MAX);
    // The entry with that number while it is in the ring.
    std::shared_ptr<const ExchangeEntry> find(std::uint64_t seq) const;
    std::uint64_t lastSeq() const;
    std::size_t size() const;

    // Called (on the recording thread, so it must only post) when an entry
    // arrives after the last since(): one call per batch, however many entries.
    // After setListener returns, the previous listener is no longer running.
    void setListener(std::function<void()> listener);

    // Waits until everything recorded so far has been handled by the writer;
    // false on time-out.
    bool flush(std::chrono::milliseconds timeout = std::chrono::seconds(5));

    void setShowSecrets(bool show);
    bool showSecrets() const;
    ExchangeDiskStatus diskStatus() const;
    const ExchangeLogOptions& options() const { return options_; }

private:
    void writerLoop();
    void writeBatch(const std::vector<LoggedExchange>& batch);
    void openDay(const std::string& name);
    void applyRetention();
    void writeOut(std::uint64_t count);
    void noteNotWritten(std::uint64_t count, const std::string& why);

    const ExchangeLogOptions options_;
    std::atomic<bool> showSecrets_;

    // Ring, queue, counters.
    mutable std::mutex mutex_;
    std::condition_variable queueReady_;
    std::condition_variable queueRoom_;
    std::condition_variable handled_;
    std::deque<LoggedExchange> ring_;
    std::vector<LoggedExchange> queue_;
    std::size_t queuedBytes_ = 0;
    std::uint64_t lastSeq_ = 0;
    std::uint64_t handledSeq_ = 0;
    bool armed_ = true;
    bool stop_ = false;
    ExchangeDiskStatus disk_;

    std::mutex listenerMutex_;
    std::function<void()> listener_;

    // Writer thread only.
    // The batch's lines, kept from one batch to the next: a fresh buffer
    // each time cost page faults and a zero fill for every line.
    std::unique_ptr<char[]> text_;
    std::size_t textSize_ = 0;
    std::size_t textCapacity_ = 0;
    std::vector<HeaderView> headerScratch_;
    MaskedTexts maskScratch_;
    int fd_ = -1;
    std::string currentName_;
    std::uintmax_t currentSize_ = 0;
    std::uintmax_t othersSize_ = 0;
    bool needsNewline_ = false;
    std::chrono::steady_clock::time_point lastOpenFailure_{};
    std::chrono::steady_clock::time_point lastRetention_{};

    std::thread writer_;  // last: starts once everything above is ready
};

}  // namespace facedesk
