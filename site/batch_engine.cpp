/*
 * Spreads one operation over a list of terminals with a fixed pool of threads. start() and
 * retryFailed() build a Run and publish it in run_; the workers sleeping on changed_ take its
 * slots one at a time, run the job without the lock, store the result and call the sink. The
 * worker that hands over the last result also sums up the run, calls the finish sink and clears
 * run_, which lets the next run start. mutex_ guards run_, the targets, the results and the run's
 * counters, and is not held while a request or a sink runs.
 */
#include "site/batch_engine.h"

#include <algorithm>

#include "client/ovira.h"
#include "site/csv.h"

namespace facedesk {

namespace {

using Clock = std::chrono::steady_clock;

// A sink that throws must not end the worker (and the program with it).
template <typename Call>
void deliver(Call&& call, bool present) {
    // The flag comes separately because `call` is a lambda around the sink and looks callable even
    // when the std::function inside it is empty.
    if (!present) return;
    try {
        call();
    } catch (...) {
    }
}

}  // namespace

// Shared by the engine and the workers busy with it. The operation, indices and sinks are set
// before the run is published and only read afterwards, so workers use them without the lock; the
// three counters change under mutex_.
struct BatchEngine::Run {
    std::shared_ptr<const BatchOperation> operation;
    std::vector<std::size_t> indices;  // the targets this run covers, in order
    std::size_t next = 0;              // the next slot of `indices` to take
    std::size_t finished = 0;          // results stored
    std::size_t delivered = 0;         // results handed to the sink
    // Atomic because runJob reads it between steps without holding the mutex.
    std::atomic<bool> cancelled{false};
    ResultSink onResult;
    FinishSink onFinish;
};

BatchEngine::BatchEngine(Settings settings) : settings_(std::move(settings)) {
    // A setting of 0 still gives one worker, and 100 gives 64.
    const int count = std::clamp(settings_.batchConcurrency, 1, kMostWorkers);
    threads_.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i)
        threads_.emplace_back([this](std::stop_token stop) { work(stop); });
}

// Queued targets are not dropped: the workers still pass through them and report them as
// Cancelled, so sinks can be called until the join is over and whatever they capture must live
// that long. Destroying the engine from inside a sink would make a worker join itself.
BatchEngine::~BatchEngine() {
    cancel();
    closing_ = true;  // requests still waiting abort at their next wait-hook call
    {
        // Under the lock, so no worker checks for work between the request and the wake-up.
        std::lock_guard lock(mutex_);
        for (auto& t : threads_) t.request_stop();
    }
    changed_.notify_all();
    // Joined here explicitly, while the mutex, the condition variable and the results that the
    // workers use still exist.
    threads_.clear();  // joins
}

bool BatchEngine::start(BatchOperation operation, std::vector<BatchTarget> targets,
                        ResultSink onResult, FinishSink onFinish, std::string& error) {
    if (!operation.steps) {
        error = "the operation has no steps";
        return false;
    }
    auto run = std::make_shared<Run>();
    run->operation = std::make_shared<const BatchOperation>(std::move(operation));
    run->onResult = std::move(onResult);
    run->onFinish = std::move(onFinish);
    std::lock_guard lock(mutex_);
    if (run_) {
        error = "a batch is still running";
        return false;
    }
    // Replacing these is possible only because run_ is empty: a worker with a job under way writes
    // to results_ by index and relies on the size staying the same.
    targets_ = std::move(targets);
    results_.assign(targets_.size(), BatchResult{});
    last_ = run->operation;
    for (std::size_t i = 0; i < targets_.size(); ++i) run->indices.push_back(i);
    if (run->indices.empty()) {
        error = "no terminals to run it on";
        return false;
    }
    run_ = std::move(run);
    changed_.notify_all();
    return true;
}

// The new run covers a subset but keeps the original positions. With results Success, Failed,
// Success, Cancelled, `indices` becomes {1, 3}: the sink gets index 1 and 3, while progress and
// summary count to 2. The steps are worked out afresh, so a job that failed halfway starts again
// at its first step.
bool BatchEngine::retryFailed(ResultSink onResult, FinishSink onFinish, std::string& error) {
    auto run = std::make_shared<Run>();
    run->onResult = std::move(onResult);
    run->onFinish = std::move(onFinish);
    std::lock_guard lock(mutex_);
    if (run_) {
        error = "a batch is still running";
        return false;
    }
    if (!last_) {
        error = "no batch has run yet";
        return false;
    }
    run->operation = last_;
    for (std::size_t i = 0; i < results_.size(); ++i) {
        if (results_[i].outcome != JobOutcome::Success) run->indices.push_back(i);
    }
    if (run->indices.empty()) {
        error = "every terminal succeeded: nothing to retry";
        return false;
    }
    // Back to Pending only once the run is certain to start, so a refused retry leaves the old
    // results readable.
    for (const std::size_t i : run->indices) results_[i] = BatchResult{};
    run_ = std::move(run);
    changed_.notify_all();
    return true;
}

// Only raises a flag; the slots stay queued and the workers turn them into Cancelled results, so
// the counters still reach the total and the finish sink is still called. Without a run it does
// nothing.
void BatchEngine::cancel() {
    std::lock_guard lock(mutex_);
    if (run_) run_->cancelled = true;
}

// Silently ignored during a run or for an index out of range.
void BatchEngine::updateTarget(std::size_t index, BatchTarget target) {
    std::lock_guard lock(mutex_);
    if (!run_ && index < targets_.size()) targets_[index] = std::move(target);
}

bool BatchEngine::running() const {
    std::lock_guard lock(mutex_);
    return run_ != nullptr;
}

// Returns true at once when no run is going on. Called from a sink it can only time out, since the
// run ends after its sinks have returned.
bool BatchEngine::wait(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return !run_; });
}

std::vector<BatchTarget> BatchEngine::targets() const {
    std::lock_guard lock(mutex_);
    return targets_;
}

std::vector<BatchResult> BatchEngine::results() const {
    std::lock_guard lock(mutex_);
    return results_;
}

// The loop of one worker: take a slot, run or cancel it, store the result, deliver it, and close
// the run if it was the last.
void BatchEngine::work(std::stop_token stop) {
    for (;;) {
        std::shared_ptr<Run> run;
        std::size_t index = 0;
        BatchTarget target;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] {
                return stop.stop_requested() || (run_ && run_->next < run_->indices.size());
            });
            // A stop request alone does not end the worker: while slots are left it goes on taking
            // them, so a run is not abandoned with results missing.
            if (!run_ || run_->next >= run_->indices.size()) return;  // stopping, nothing queued
            run = run_;
            // Taken and advanced under one lock, so no two workers get the same slot. The target
            // is copied because the job outlives the lock.
            index = run->indices[run->next++];
            target = targets_[index];
        }

        BatchResult result;
        if (run->cancelled) {
            result.outcome = JobOutcome::Cancelled;
            result.message = "cancelled before it started";
        } else {
            result = runJob(*run, target);
        }

        BatchProgress progress;
        {
            std::lock_guard lock(mutex_);
            results_[index] = result;
            // Counted under the lock, yet delivered after it, so with several workers a sink may
            // see 2 of 5 before 1 of 5.
            progress = {++run->finished, run->indices.size()};
        }
        // Called without the lock, so a sink may call results() or cancel() without deadlocking.
        deliver([&] { run->onResult(index, result, progress); }, run->onResult != nullptr);
        // The run finishes once every result has been handed over, so the
        // finish never overtakes a result on its way to the caller.
        bool last = false;
        {
            std::lock_guard lock(mutex_);
            // Counted apart from `finished`, after the sink has returned. With two targets both
            // results may be stored while one sink is still busy; the worker whose sink returns
            // second sees 2 == 2 and closes the run.
            last = ++run->delivered == run->indices.size();
        }
        if (!last) continue;

        BatchSummary summary;
        {
            std::lock_guard lock(mutex_);
            summary.total = run->indices.size();
            for (const std::size_t i : run->indices) {
                const JobOutcome o = results_[i].outcome;
                if (o == JobOutcome::Success) {
                    ++summary.succeeded;
                } else if (o == JobOutcome::Cancelled) {
                    ++summary.cancelled;
                } else {
                    ++summary.failed;
                }
            }
        }
        deliver([&] { run->onFinish(summary); }, run->onFinish != nullptr);
        {
            std::lock_guard lock(mutex_);
            // Cleared after the finish sink, so a start() or retryFailed() made inside that sink
            // is refused as still running.
            run_.reset();
        }
        changed_.notify_all();
    }
}

BatchResult BatchEngine::runJob(const Run& run, const BatchTarget& target) const {
    const auto began = Clock::now();
    BatchResult result;
    // Fills in the outcome around what `result` already holds, so stepsDone survives a failure or
    // a cancel.
    const auto finish = [&](JobOutcome outcome, std::string message) {
        result.outcome = outcome;
        result.message = std::move(message);
        result.duration =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began);
        return result;
    };

    std::vector<BatchStep> steps;
    std::string error;
    try {
        if (!run.operation->steps(target, steps, error)) return finish(JobOutcome::NotSent, error);
    } catch (const std::exception& e) {
        return finish(JobOutcome::NotSent, e.what());
    }

    TOvira client(settings_);
    // Requests run to their own deadlines; only the engine's end aborts them.
    client.setWaitHook([this] { return !closing_; });
    client.Offline_initialize(target.ip, target.password);

    std::string text;
    for (const BatchStep& step : steps) {
        // Asked only after a completed step, as work() has already checked before the first.
        // Cancelling during step 1 of 3 gives "cancelled after 1 of 3 steps"; cancelling during
        // the last step still ends in Success.
        if (result.stepsDone > 0 && run.cancelled) {
            return finish(JobOutcome::Cancelled, "cancelled after " +
                                                     std::to_string(result.stepsDone) + " of " +
                                                     std::to_string(steps.size()) + " steps");
        }
        const std::string label = step.label.empty() ? "" : step.label + ": ";
        if (!step.operation) return finish(JobOutcome::NotSent, label + "no such operation");
        // Cleared before each request so that classifyFailure below cannot judge a failure by the
        // exchange of an earlier step.
        client.forgetLastExchange();
        const LanCallResult call = runLanOperation(client, *step.operation, step.values);
        if (!call.sent) return finish(JobOutcome::NotSent, label + call.message);
        if (!call.ok) {
            return finish(classifyFailure(client.lastExchange()), label + call.message);
        }
        text = step.operation->yields.empty() ? call.message : call.data;
        ++result.stepsDone;
    }
    if (steps.size() > 1) text = std::to_string(steps.size()) + " steps done";
    return finish(JobOutcome::Success, text);
}

std::string exportBatchResults(const std::vector<BatchTarget>& targets,
                               const std::vector<BatchResult>& results) {
    std::string text = csvLine({"name", "ip", "outcome", "message", "duration_ms"});
    // Pairs the lists by position and stops at the shorter one.
    for (std::size_t i = 0; i < targets.size() && i < results.size(); ++i) {
        text +=
            csvLine({targets[i].name, targets[i].ip, std::string(outcomeName(results[i].outcome)),
                     results[i].message, std::to_string(results[i].duration.count())});
    }
    return text;
}

}  // namespace facedesk
