// The batch engine against a fleet of simulated terminals on loopback
// addresses: every terminal gets its own result, told apart by how its exchange
// ended; the pool bounds the concurrency, a retry reruns only the failures,
// and cancel stops the queue.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>

#include "common/base64.h"
#include "sim/photos.h"
#include "site/batch_operations.h"
#include "tests/support/terminal_fleet.h"
#include "tests/support/wait_until.h"

namespace facedesk {
namespace {

using namespace std::chrono_literals;
using test::Mood;
using test::TerminalFleet;

// An upper bound for wait(), not an expected duration. In the largest run five silent terminals
// cost about 5 s each and fifteen slow ones about 1 s each, some 40 s even if asked one after
// another, and eight workers share it.
constexpr auto kLongEnough = 60s;

// A scratch folder, removed however the test ends.
struct TempFolder {
    std::filesystem::path path;
    TempFolder() {
        char name[] = "/tmp/facedesk_persons_XXXXXX";
        // mkdtemp fills in the X's of the array in place, so it must be a writable array and not a
        // literal. If it fails, path stays empty, which the tests assert against before they use
        // the folder.
        if (::mkdtemp(name)) path = name;
    }
    ~TempFolder() {
        std::error_code ignored;
        // The error_code overload reports failure without throwing a filesystem error, which must
        // not leave a destructor.
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};

// What the sinks saw, gathered from the worker threads.
struct Observed {
    // Guards all the members below. The sinks lock it on whichever thread reports, and the tests
    // lock it again to read.
    std::mutex mutex;
    std::vector<std::size_t> indices;
    std::vector<std::size_t> done;  // progress as reported, in arrival order
    std::size_t total = 0;
    int finishes = 0;
    BatchSummary summary;

    BatchEngine::ResultSink resultSink() {
        // The sink keeps a pointer to this object, so an Observed must outlive the run it is
        // handed to; the tests wait for the engine before they read it.
        return [this](std::size_t index, const BatchResult&, BatchProgress p) {
            std::lock_guard lock(mutex);
            indices.push_back(index);
            done.push_back(p.done);
            total = p.total;
        };
    }
    BatchEngine::FinishSink finishSink() {
        return [this](const BatchSummary& s) {
            std::lock_guard lock(mutex);
            ++finishes;
            summary = s;
        };
    }
};

std::vector<BatchTarget> targetsOf(const std::vector<std::string>& ips) {
    std::vector<BatchTarget> targets;
    // The password is derived from the address, so each terminal has its own and a request sent
    // with a neighbour's password would show.
    for (const auto& ip : ips) targets.push_back({"t " + ip, ip, TerminalFleet::passwordFor(ip)});
    return targets;
}

// Wraps an operation so that it counts the jobs under way at once.
struct InFlight {
    // A job counts as under way from the moment its steps are asked for until its result is
    // reported. wrap() and sink() therefore belong together: with only one of them in place, the
    // count drifts up or down.
    std::atomic<int> now{0};
    std::atomic<int> most{0};
    BatchOperation wrap(BatchOperation op) {
        // The original steps are copied out before op.steps is replaced, so the new function calls
        // the old one and not itself.
        auto steps = op.steps;
        op.steps = [this, steps](const BatchTarget& t, std::vector<BatchStep>& s, std::string& e) {
            const int n = ++now;
            int seen = most.load();
            // Raises the maximum without a lock. A failed exchange loads the current value into
            // seen: with n = 5 and seen = 3, if another thread has just stored 6, seen becomes 6
            // and the loop ends without lowering it.
            while (n > seen && !most.compare_exchange_weak(seen, n)) {
            }
            return steps(t, s, e);
        };
        return op;
    }
    BatchEngine::ResultSink sink(BatchEngine::ResultSink next) {
        return [this, next](std::size_t i, const BatchResult& r, BatchProgress p) {
            // Counted out before the result is passed on, so time spent in the next sink is not
            // taken for a job under way.
            --now;
            next(i, r, p);
        };
    }
};

TEST(BatchEngine, EveryTerminalGetsItsOwnResultAndRetryRerunsOnlyTheFailures) {
    // 50 terminals, the moods spread through the list: 25 answer (15 of them
    // late), 5 each are absent, refuse the password, go silent, reset the
    // connection or answer with an error page.
    const auto ips = TerminalFleet::addresses(50);
    const Mood cycle[] = {Mood::Accepting,     Mood::Slow,      Mood::Absent, Mood::Slow,
                          Mood::WrongPassword, Mood::Accepting, Mood::Silent, Mood::Slow,
                          Mood::Reset,         Mood::ErrorPage};
    std::map<std::string, Mood> moods;
    // Ten moods over 50 addresses give five rounds, so address 14 has the mood of cycle[4]. The
    // checks on single results below rely on this order: 0 accepts, 1 is slow, 4 refuses the
    // password and 6 is silent.
    for (std::size_t i = 0; i < ips.size(); ++i) moods[ips[i]] = cycle[i % std::size(cycle)];
    TerminalFleet fleet;
    ASSERT_TRUE(fleet.start(moods));

    BatchEngine engine{Settings{}};
    EXPECT_EQ(engine.workers(), 8);
    Observed seen;
    InFlight inFlight;
    std::string error;
    ASSERT_TRUE(engine.start(inFlight.wrap(setClockBatch()), targetsOf(ips),
                             inFlight.sink(seen.resultSink()), seen.finishSink(), error))
        << error;
    // The first batch cannot be over yet, since its silent terminals hold it for about 5 seconds.
    // The second start must be turned down with a reason and leave the running batch undisturbed,
    // which the results below confirm.
    EXPECT_FALSE(engine.start(setClockBatch(), targetsOf(ips), {}, {}, error));
    EXPECT_EQ(error, "a batch is still running");
    ASSERT_TRUE(engine.wait(kLongEnough));

    const std::map<Mood, JobOutcome> expected = {
        {Mood::Accepting, JobOutcome::Success},  {Mood::Slow, JobOutcome::Success},
        {Mood::Absent, JobOutcome::Unreachable}, {Mood::WrongPassword, JobOutcome::Refused},
        {Mood::Silent, JobOutcome::TimedOut},    {Mood::Reset, JobOutcome::TransportError},
        {Mood::ErrorPage, JobOutcome::BadReply},
    };
    // A copy, not a reference: the retry check further down compares against the outcomes of this
    // first run after the engine has new ones.
    const auto results = engine.results();
    ASSERT_EQ(results.size(), ips.size());
    for (std::size_t i = 0; i < ips.size(); ++i) {
        SCOPED_TRACE(ips[i]);
        EXPECT_EQ(results[i].outcome, expected.at(moods[ips[i]])) << results[i].message;
        // Nothing can be recorded for a terminal that is absent, so its outcome is all there is to
        // check.
        if (moods[ips[i]] == Mood::Absent) continue;
        // One request each, to its own address with its own password.
        const auto requests = fleet.requests(ips[i]);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].path, "/setTime");
        EXPECT_EQ(requests[0].field("pass"), TerminalFleet::passwordFor(ips[i]));
    }
    EXPECT_TRUE(results[0].message.starts_with(R"({"success":true)")) << results[0].message;
    EXPECT_EQ(results[4].message, R"({"success":false,"result":0,"msg":"密码错误"})");
    EXPECT_GE(results[6].duration, 4900ms);  // the read time-out
    EXPECT_GE(results[1].duration, 900ms);   // slow, yet within the time-out

    // Checked before the retry, whose sinks are not wrapped by inFlight, so its jobs would not be
    // counted out again. The upper bound is the pool size; the lower one shows that jobs really
    // overlap.
    EXPECT_LE(inFlight.most, 8);
    EXPECT_GT(inFlight.most, 1);
    {
        std::lock_guard lock(seen.mutex);
        EXPECT_EQ(seen.finishes, 1);
        EXPECT_EQ(seen.total, ips.size());
        // Sets, because results from several workers may come in any order. What matters is that
        // all 50 indices and 50 different progress counts were reported.
        EXPECT_EQ(std::set<std::size_t>(seen.indices.begin(), seen.indices.end()).size(),
                  ips.size());
        EXPECT_EQ(std::set<std::size_t>(seen.done.begin(), seen.done.end()).size(), ips.size());
        // Per round of ten, two accepting and three slow terminals succeed and the other five
        // fail; five rounds make 25 of each.
        EXPECT_EQ(seen.summary.succeeded, 25u);
        EXPECT_EQ(seen.summary.failed, 25u);
    }

    // The installer corrects the passwords in the list and puts the
    // misbehaving terminals right: the retry asks only the 25 failures; the
    // absent stay unreachable.
    for (std::size_t i = 0; i < ips.size(); ++i) {
        if (moods[ips[i]] == Mood::WrongPassword) {
            // Here the list is wrong and the terminal right, so the target gets the password the
            // terminal really holds. The mood stays as it was, since the new password alone must
            // turn the refusal into a success.
            engine.updateTarget(i, {"renamed", ips[i], fleet.terminal(ips[i])->password()});
        } else {
            fleet.setMood(ips[i], Mood::Accepting);
        }
    }
    Observed again;
    ASSERT_TRUE(engine.retryFailed(again.resultSink(), again.finishSink(), error)) << error;
    ASSERT_TRUE(engine.wait(kLongEnough));
    const auto retried = engine.results();
    for (std::size_t i = 0; i < ips.size(); ++i) {
        SCOPED_TRACE(ips[i]);
        const Mood mood = moods[ips[i]];
        const bool failedBefore = results[i].outcome != JobOutcome::Success;
        EXPECT_EQ(retried[i].outcome,
                  mood == Mood::Absent ? JobOutcome::Unreachable : JobOutcome::Success)
            << retried[i].message;
        if (mood != Mood::Absent) {
            // A terminal that succeeded the first time must still show one request; a second would
            // mean that the retry had asked it again.
            EXPECT_EQ(fleet.requestCount(ips[i]), failedBefore ? 2u : 1u);
        }
    }
    EXPECT_EQ(fleet.requests(ips[4]).back().field("pass"), fleet.terminal(ips[4])->password());
    std::lock_guard lock(again.mutex);
    // Progress in a retry counts only the jobs that are rerun, 25 and not 50. Of these the five
    // absent terminals fail again, which leaves 20 successes.
    EXPECT_EQ(again.total, 25u);
    EXPECT_EQ(again.summary.succeeded, 20u);
    EXPECT_EQ(again.summary.failed, 5u);
}

TEST(BatchEngine, CancelLeavesTheQueueUnstarted) {
    const auto ips = TerminalFleet::addresses(12);
    std::map<std::string, Mood> moods;
    // Slow terminals keep the first two jobs busy while the cancel takes effect, so neither worker
    // is free to fetch a third.
    for (const auto& ip : ips) moods[ip] = Mood::Slow;
    TerminalFleet fleet;
    ASSERT_TRUE(fleet.start(moods));

    Settings settings;
    settings.batchConcurrency = 2;
    BatchEngine engine{settings};
    // Cancel as soon as the first two are under way.
    std::atomic<int> started{0};
    BatchOperation op = setClockBatch();
    op.steps = [&, steps = op.steps](const BatchTarget& t, std::vector<BatchStep>& s,
                                     std::string& e) {
        // The call comes from inside a job of the same engine, so cancel() must not wait for
        // running jobs to end, or this job would wait for itself.
        if (++started == 2) engine.cancel();
        return steps(t, s, e);
    };
    Observed seen;
    std::string error;
    ASSERT_TRUE(engine.start(op, targetsOf(ips), seen.resultSink(), seen.finishSink(), error));
    ASSERT_TRUE(engine.wait(kLongEnough));

    std::size_t succeeded = 0;
    for (std::size_t i = 0; i < ips.size(); ++i) {
        const BatchResult r = engine.results()[i];
        if (r.outcome == JobOutcome::Success) {
            ++succeeded;
            EXPECT_EQ(fleet.requestCount(ips[i]), 1u);
        } else {
            EXPECT_EQ(r.outcome, JobOutcome::Cancelled);
            // The outcome alone would not prove that the job was left out; the terminal's own
            // count shows that no request went out.
            EXPECT_EQ(fleet.requestCount(ips[i]), 0u);
        }
    }
    EXPECT_EQ(succeeded, 2u);  // the two running ones finish
    std::lock_guard lock(seen.mutex);
    // Twelve targets less the two already running.
    EXPECT_EQ(seen.summary.cancelled, 10u);
    EXPECT_EQ(seen.indices.size(), ips.size());  // cancelled ones are reported too
}

TEST(BatchEngine, ClosingAbortsRequestsStillWaiting) {
    const auto ips = TerminalFleet::addresses(3);
    TerminalFleet fleet;
    ASSERT_TRUE(
        fleet.start({{ips[0], Mood::Silent}, {ips[1], Mood::Silent}, {ips[2], Mood::Silent}}));
    const auto began = std::chrono::steady_clock::now();
    {
        // The engine lives in an inner block so that its destructor runs, and is timed, before the
        // check at the end.
        BatchEngine engine{Settings{}};
        std::string error;
        ASSERT_TRUE(engine.start(setClockBatch(), targetsOf(ips), {}, {}, error));
        // Without this wait the engine might be closed before any request was out, and the test
        // would pass without having aborted one.
        EXPECT_TRUE(test::waitUntil([&] {
            return fleet.requestCount(ips[0]) + fleet.requestCount(ips[1]) +
                       fleet.requestCount(ips[2]) >=
                   3;
        }));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - began, 3s);  // not the 5 s read time-out
}

TEST(BatchEngine, StepsOfOneTerminalRunInOrderAndStopAtTheFirstFailure) {
    const auto ips = TerminalFleet::addresses(2);
    TerminalFleet fleet;
    ASSERT_TRUE(fleet.start({{ips[0], Mood::Accepting}, {ips[1], Mood::Accepting}}));
    const TempFolder temp;
    ASSERT_FALSE(temp.path.empty());
    const std::filesystem::path& folder = temp.path;
    const std::string photo = sim::generatePhoto(1);
    // The unnamed stream is closed at the end of its statement, so the photo is completely on disk
    // before the rows are read.
    std::ofstream(folder / "a.jpg", std::ios::binary) << photo;
    std::ofstream(folder / "b.jpg", std::ios::binary) << photo;

    const PersonRows rows = readPersonRows("id,name,photo\n1,张三,a.jpg\n2,李四,b.jpg\n", folder);
    ASSERT_TRUE(rows.problems.empty());
    BatchEngine engine{Settings{}};
    std::string error;
    ASSERT_TRUE(engine.start(createPersonsBatch(rows.rows), targetsOf(ips), {}, {}, error));
    ASSERT_TRUE(engine.wait(kLongEnough));
    EXPECT_EQ(engine.results()[0].outcome, JobOutcome::Success) << engine.results()[0].message;
    // Two persons with two steps each, the person and then the face: requests 0 and 1 belong to
    // person 1, requests 2 and 3 to person 2.
    EXPECT_EQ(engine.results()[0].stepsDone, 4u);
    const auto requests = fleet.requests(ips[0]);
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].path, "/person/createOrUpdate");
    // The list has no column for idcardNum, and the member is still sent, as an empty string.
    EXPECT_EQ(requests[0].field("person"), R"({"id":"1","name":"张三","idcardNum":""})");
    EXPECT_EQ(requests[1].path, "/face/createOrUpdate");
    EXPECT_EQ(requests[1].fields, (sim::NameValues{{"pass", TerminalFleet::passwordFor(ips[0])},
                                                   {"personId", "1"},
                                                   {"faceId", "1"},
                                                   {"imgBase64", base64Encode(photo)}}));
    EXPECT_EQ(requests[3].field("personId"), "2");
    // The terminal holds both persons now.
    EXPECT_EQ(fleet.terminal(ips[0])->state()["persons"].size(), 2u);

    // A terminal that refuses stops its job at the first step.
    ASSERT_TRUE(
        engine.start(createPersonsBatch(rows.rows), {{"b", ips[1], "wrong"}}, {}, {}, error));
    ASSERT_TRUE(engine.wait(kLongEnough));
    EXPECT_EQ(engine.results()[0].outcome, JobOutcome::Refused);
    EXPECT_TRUE(engine.results()[0].message.starts_with("line 2 (1): {"))
        << engine.results()[0].message;
    // Four requests from the first batch and a single one from the second, so the remaining three
    // steps were dropped after the refusal.
    EXPECT_EQ(fleet.requestCount(ips[1]), 4u + 1u);
}

TEST(BatchOperations, CallbackUrlsNameThisComputerAsTheTerminalSeesIt) {
    const auto ips = TerminalFleet::addresses(1);
    TerminalFleet fleet;
    ASSERT_TRUE(fleet.start({{ips[0], Mood::Accepting}}));
    BatchEngine engine{Settings{}};
    std::string error;
    ASSERT_TRUE(engine.start(callbackUrlsBatch(9901), targetsOf(ips), {}, {}, error));
    ASSERT_TRUE(engine.wait(kLongEnough));
    EXPECT_EQ(engine.results()[0].outcome, JobOutcome::Success) << engine.results()[0].message;
    const auto requests = fleet.requests(ips[0]);
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].path, "/setIdentifyCallBack");
    EXPECT_EQ(requests[0].field("callbackUrl"), "http://127.0.0.1:9901/attendance");
    EXPECT_EQ(requests[1].field("url"), "http://127.0.0.1:9901/heartbeat");
    EXPECT_EQ(requests[2].field("url"), "http://127.0.0.1:9901/imgreg");
}

TEST(BatchOperations, PasswordChangeSendsEachTerminalsOwnPasswordAsTheOldOne) {
    const auto ips = TerminalFleet::addresses(2);
    TerminalFleet fleet;
    ASSERT_TRUE(fleet.start({{ips[0], Mood::Accepting}, {ips[1], Mood::Accepting}}));
    BatchEngine engine{Settings{}};
    std::string error;
    ASSERT_TRUE(engine.start(passwordBatch("new-pw"), targetsOf(ips), {}, {}, error));
    ASSERT_TRUE(engine.wait(kLongEnough));
    for (std::size_t i = 0; i < ips.size(); ++i) {
        const std::string old = TerminalFleet::passwordFor(ips[i]);
        // The old password goes out twice, as the login in pass and as oldPass. Both must come
        // from the target and not from a value shared by the batch, which is why two terminals
        // with different passwords are used.
        EXPECT_EQ(fleet.requests(ips[i]).at(0).fields,
                  (sim::NameValues{{"pass", old}, {"oldPass", old}, {"newPass", "new-pw"}}));
        EXPECT_EQ(engine.results()[i].outcome, JobOutcome::Success) << engine.results()[i].message;
        EXPECT_EQ(fleet.terminal(ips[i])->password(), "new-pw");
    }
}

TEST(BatchOperations, BadPersonLinesAreReported) {
    const TempFolder temp;
    ASSERT_FALSE(temp.path.empty());
    const std::filesystem::path& folder = temp.path;
    std::ofstream(folder / "a.jpg") << "x";
    std::filesystem::create_directory(folder / "sub");
    // The header differs in case and column order from the other lists here, so columns must be
    // found by name. A single letter is enough for a.jpg, as the reader does not check that the
    // photo is a picture.
    const PersonRows rows = readPersonRows(
        "Photo,ID,Name\n"    // 1
        "a.jpg,1,one\n"      // 2
        "missing.jpg,2,x\n"  // 3
        "a.jpg,,x\n"         // 4
        "a.jpg,1,again\n"    // 5
        "../a.jpg,3,x\n"     // 6
        "/etc/passwd,4,x\n"  // 7
        "sub,5,x\n"          // 8
        "a.jpg,6\n",         // 9
        folder);
    ASSERT_EQ(rows.rows.size(), 1u);
    EXPECT_EQ(rows.rows[0].photo, folder / "a.jpg");
    std::vector<std::size_t> lines;
    for (const auto& p : rows.problems) lines.push_back(p.line);
    EXPECT_EQ(lines, (std::vector<std::size_t>{3, 4, 5, 6, 7, 8, 9}));
    // Without a photo column the list as a whole gives one problem.
    EXPECT_EQ(readPersonRows("id,name\n1,x\n", folder).problems.size(), 1u);
}

TEST(BatchResults, ExportedAsCsv) {
    const std::vector<BatchTarget> targets = {{"门口", "127.0.0.101", "p"},
                                              {"b", "127.0.0.102", "p"}};
    std::vector<BatchResult> results(2);
    results[0] = {JobOutcome::Success, "ok", 12ms, 1};
    results[1] = {JobOutcome::Refused, R"({"success":false,"msg":"a,b"})", 7ms, 0};
    // Results are matched to targets by position. The second message holds a comma and quotes, so
    // it is quoted and its quotes are doubled; plain values stay bare. Neither the password nor
    // the number of steps done is exported.
    EXPECT_EQ(exportBatchResults(targets, results),
              "name,ip,outcome,message,duration_ms\r\n"
              "门口,127.0.0.101,success,ok,12\r\n"
              "b,127.0.0.102,refused,\"{\"\"success\"\":false,\"\"msg\"\":\"\"a,b\"\"}\",7\r\n");
}

TEST(JobOutcomes, HowTheLastExchangeEndedDecides) {
    using enum TransportOutcome;
    // Names without a prefix are transport outcomes. Job outcomes stay qualified because both
    // enums have names such as TimedOut and Cancelled.
    const struct {
        std::optional<ExchangeOutcome> exchange;
        JobOutcome expected;
    } cases[] = {
        {ExchangeOutcome{Completed, 200, PeerVerdict::Refused}, JobOutcome::Refused},
        {ExchangeOutcome{Completed, 200, PeerVerdict::EmptyReply}, JobOutcome::BadReply},
        {ExchangeOutcome{Completed, 200, PeerVerdict::Unreadable}, JobOutcome::BadReply},
        {ExchangeOutcome{ErrorStatus, 500}, JobOutcome::BadReply},
        {ExchangeOutcome{ReplyTooLarge, 200}, JobOutcome::BadReply},
        {ExchangeOutcome{ConnectFailed}, JobOutcome::Unreachable},
        {ExchangeOutcome{TimedOut}, JobOutcome::TimedOut},
        {ExchangeOutcome{DeadlineExceeded}, JobOutcome::TimedOut},
        {ExchangeOutcome{AbortedByPeer}, JobOutcome::TransportError},
        {ExchangeOutcome{ServerRefused, 550}, JobOutcome::Refused},  // the photo is not there
        {ExchangeOutcome{Cancelled}, JobOutcome::Cancelled},
        {ExchangeOutcome{NotSent}, JobOutcome::NotSent},  // another request was outstanding
        {std::nullopt, JobOutcome::NotSent},              // no exchange at all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exchange ? std::string(outcomeName(c.exchange->transport)) : "none");
        // For a completed exchange the peer's verdict decides, and for the others the transport
        // outcome does. Refused is thus reached in two ways: by a reply that says no and by a
        // server that refuses the request.
        EXPECT_EQ(classifyFailure(c.exchange), c.expected);
    }
}

}  // namespace
}  // namespace facedesk
