/*
 * Collects the exchanges of a run under one mutex and, at its end, turns the kept ones into a HAR
 * file. record() feeds two stores that the constructor's flags switch on separately: a queue
 * bounded by count and bytes, and a map with one entry per peer. takeLast() and takeKept() move
 * entries out, so what they return is no longer held here. finishHar() empties the queue through
 * takeKept() and passes it to writeHarFile().
 */
#include "cli/run_recorder.h"

#include <QSaveFile>
#include <QString>
#include <vector>

#include "cli/cli_output.h"
#include "exchanges/har_export.h"

namespace facedesk::cli {

namespace {

// The fixed 512 makes an entry without bodies count too: with a 40-byte URL it weighs 552.
std::size_t bytesOf(const ExchangeEntry& e) {
    return e.requestBody.size() + e.responseBody.size() + e.url.size() + 512;
}

}  // namespace

void RunRecorder::record(ExchangeEntry entry) {
    std::lock_guard lock(mutex_);
    if (keepForHar_) {
        const std::size_t bytes = bytesOf(entry);
        // Copied, not moved, because the map below may still need the entry.
        kept_.push_back(entry);
        keptBytes_ += bytes;
        // The newest entry stays even when it alone exceeds the byte limit. The 10001st entry
        // pushes out the first and raises leftOut_ to 1.
        while (kept_.size() > kHarEntryLimit || (keptBytes_ > kHarByteLimit && kept_.size() > 1)) {
            keptBytes_ -= bytesOf(kept_.front());
            kept_.pop_front();
            ++leftOut_;
        }
    }
    if (keepLast_) {
        std::string peer = entry.peer;
        // A later exchange with the same peer replaces the earlier one.
        last_[std::move(peer)] = std::move(entry);
    }
}

std::optional<ExchangeEntry> RunRecorder::takeLast(const std::string& peer) {
    std::lock_guard lock(mutex_);
    const auto it = last_.find(peer);
    if (it == last_.end()) return std::nullopt;
    ExchangeEntry entry = std::move(it->second);
    last_.erase(it);
    return entry;
}

std::deque<ExchangeEntry> RunRecorder::takeKept(std::size_t& leftOut) {
    std::lock_guard lock(mutex_);
    leftOut = leftOut_;
    keptBytes_ = 0;
    return std::move(kept_);
}

bool writeHarFile(const std::string& file, const std::deque<ExchangeEntry>& entries,
                  std::string& error) {
    std::vector<const ExchangeEntry*> pointers;
    pointers.reserve(entries.size());
    // The pointers borrow from `entries`, which must stay unchanged until writeHar returns.
    for (const auto& e : entries) pointers.push_back(&e);
    // Written whole or not at all, as the window's export does.
    QSaveFile out(QString::fromStdString(file));
    if (!out.open(QIODevice::WriteOnly)) {
        error = "cannot write " + file + ": " + out.errorString().toStdString();
        return false;
    }
    const TextSink sink = [&out](std::string_view piece) {
        return out.write(piece.data(), static_cast<qint64>(piece.size())) ==
               static_cast<qint64>(piece.size());
    };
    // commit() runs only after every piece was written; otherwise the target file keeps its former
    // content.
    if (!writeHar(pointers, false, sink) || !out.commit()) {
        error = "cannot write " + file + ": " + out.errorString().toStdString();
        return false;
    }
    return true;
}

int finishHar(const std::string& file, RunRecorder& recorder, int status) {
    std::size_t leftOut = 0;
    const std::deque<ExchangeEntry> entries = recorder.takeKept(leftOut);
    if (leftOut > 0) {
        printMessage(file + " holds the last " + std::to_string(entries.size()) + " exchanges; " +
                     std::to_string(leftOut) + " earlier ones were left out");
    }
    std::string error;
    if (!writeHarFile(file, entries, error)) {
        printMessage(error);
        // A run that had already failed keeps its own status, so the write error is then only
        // printed.
        return status == kExitSuccess ? kExitUsage : status;
    }
    return status;
}

}  // namespace facedesk::cli
