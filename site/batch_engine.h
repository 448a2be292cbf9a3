#pragma once
// One operation run over many terminals: a fixed pool of worker threads, each
// job with a client of its own (so its exchanges reach Settings::recorder),
// a result per terminal, cancel, and a rerun of the failures only. No
// widgets: the window and the command line drive the same engine.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/lan_catalog.h"
#include "common/settings.h"
#include "site/job_outcome.h"

namespace facedesk {

struct BatchTarget {
    std::string name;
    std::string ip;
    std::string password;
};

// One request of a job: an operation of the registry with its typed-in values.
struct BatchStep {
    const LanOperation* operation = nullptr;
    LanValues values;
    std::string label;  // names the step in a failure message ("row 3"); may be empty
};

struct BatchOperation {
    std::string title;
    // The steps for one terminal, worked out on the worker thread when its turn
    // comes. False with the reason: the terminal's result is then NotSent.
    std::function<bool(const BatchTarget&, std::vector<BatchStep>&, std::string& error)> steps;
};

struct BatchResult {
    JobOutcome outcome = JobOutcome::Pending;
    // On success the last step's data text (or its reply); otherwise the
    // failing step's label and the client's text, or why nothing was sent.
    std::string message;
    std::chrono::milliseconds duration{0};
    std::size_t stepsDone = 0;
};

struct BatchProgress {
    std::size_t done = 0;
    std::size_t total = 0;
};

struct BatchSummary {
    std::size_t total = 0;
    std::size_t succeeded = 0;
    std::size_t failed = 0;  // every outcome but success and cancelled
    std::size_t cancelled = 0;
};

class BatchEngine {
public:
    // Called on a worker thread, possibly on several at once: hand the values
    // on (the window posts them to its own thread) and return.
    using ResultSink =
        std::function<void(std::size_t index, const BatchResult& result, BatchProgress progress)>;
    // Called once per run, on the worker thread that finished it, after every result.
    using FinishSink = std::function<void(const BatchSummary& summary)>;

    static constexpr int kMostWorkers = 64;

    // Starts Settings::batchConcurrency workers (at least 1, at most kMostWorkers).
    explicit BatchEngine(Settings settings);
    // Cancels, aborts the requests still running and joins the workers.
    ~BatchEngine();
    BatchEngine(const BatchEngine&) = delete;
    BatchEngine& operator=(const BatchEngine&) = delete;

    int workers() const { return static_cast<int>(threads_.size()); }

    // Runs `operation` over `targets` (result i belongs to target i). Returns at
    // once; false with the reason while another run is going on or when there
    // is nothing to run.
    bool start(BatchOperation operation, std::vector<BatchTarget> targets, ResultSink onResult,
               FinishSink onFinish, std::string& error);
    // Runs the last operation again over the terminals whose result is not a
    // success (cancelled ones included); the others keep their results.
    bool retryFailed(ResultSink onResult, FinishSink onFinish, std::string& error);
    // Queued terminals are not started (their result is Cancelled); running
    // requests end by their own deadlines, and a job of several steps stops
    // after the step under way.
    void cancel();

    // Between runs: a target's address or password changed (a retry uses it).
    void updateTarget(std::size_t index, BatchTarget target);

    bool running() const;
    // Waits until the run has finished and its sinks have returned; false on time-out.
    bool wait(std::chrono::milliseconds timeout) const;

    std::vector<BatchTarget> targets() const;
    std::vector<BatchResult> results() const;

private:
    struct Run;
    void work(std::stop_token stop);
    BatchResult runJob(const Run& run, const BatchTarget& target) const;

    Settings settings_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::shared_ptr<Run> run_;  // the run in progress; empty between runs
    std::shared_ptr<const BatchOperation> last_;
    std::vector<BatchTarget> targets_;
    std::vector<BatchResult> results_;
    std::atomic<bool> closing_{false};
    std::vector<std::jthread> threads_;
};

// The results as CSV: "name,ip,outcome,message,duration_ms", one line per terminal.
std::string exportBatchResults(const std::vector<BatchTarget>& targets,
                               const std::vector<BatchResult>& results);

}  // namespace facedesk
