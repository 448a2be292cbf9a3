// The log: ring, listener, day files, masking on disk, size limits.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "exchanges/day_files.h"
#include "exchanges/exchange_json.h"
#include "exchanges/exchange_log.h"
#include "tests/exchanges/entry_fixture.h"

namespace facedesk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// Gives each test a directory of its own under /tmp and removes it afterwards.
class ExchangeLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before any date is worked out, since day files are named by the local date.
        test::useZone();
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/facedesk_exchange_log_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }

    ExchangeLogOptions options() const {
        ExchangeLogOptions o;
        // This folder is not created in SetUp; the log has to make it when it first writes.
        o.directory = dir / "exchanges";
        return o;
    }

    // Entries stamped now, so they land in today's file.
    static ExchangeEntry today(ExchangeEntry e, int n = 0) {
        e.time = system_clock::now();
        // The number tells entries of one kind apart: "action 201" with n = 3 becomes "action
        // 201#3".
        e.operation += "#" + std::to_string(n);
        return e;
    }

    fs::path todayFile() const {
        return dir / "exchanges" / dayFileName(localDate(system_clock::now()));
    }

    std::string readAll(const fs::path& path) const {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path dir;
};

TEST_F(ExchangeLogTest, RingKeepsTheNewestAndHandsOutWhatIsNew) {
    ExchangeLogOptions o;  // memory only
    o.ringCapacity = 3;
    ExchangeLog log(o);
    std::atomic<int> calls{0};
    log.setListener([&] { ++calls; });

    // With room for three, entries 1 and 2 drop out and 3 to 5 stay, while lastSeq still counts to
    // 5.
    for (int i = 1; i <= 5; ++i) log.record(today(test::pushLine(), i));
    EXPECT_EQ(calls, 1) << "one call per batch, not per entry";
    EXPECT_EQ(log.size(), 3u);
    EXPECT_EQ(log.lastSeq(), 5u);

    auto all = log.since(0);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all.front().seq, 3u);
    EXPECT_EQ(all.front().packed.operation(), "action 201#3");
    // since(n) returns the entries numbered above n, so 4 leaves just number 5 and 5 leaves
    // nothing.
    EXPECT_EQ(log.since(4).size(), 1u);
    EXPECT_TRUE(log.since(5).empty());
    EXPECT_EQ(log.since(0, 2).front().seq, 4u) << "the newest when capped";
    // Number 2 has left the ring, and find() answers with null for it.
    EXPECT_EQ(log.find(2), nullptr);
    EXPECT_EQ(log.find(4)->operation, "action 201#4");

    log.record(today(test::pushLine(), 6));
    EXPECT_EQ(calls, 2) << "since() re-arms the listener";
    // since(0) re-arms the notification as before, so the next record would bring the count to 3
    // if the old listener were still held.
    log.setListener(nullptr);
    log.since(0);
    log.record(today(test::pushLine(), 7));
    EXPECT_EQ(calls, 2);
}

TEST_F(ExchangeLogTest, BodiesAreBoundedOnTheWayIn) {
    ExchangeLog log(ExchangeLogOptions{});
    ExchangeEntry big = today(test::lanGet());
    big.requestBody.assign(kRecordedBodyLimit + 1000, 'a');
    // A stated size of 0 is less than the body's real length, so record() must put in the length
    // from before its cut.
    big.requestBodySize = 0;
    log.record(big);
    const auto kept = log.find(1);
    EXPECT_EQ(kept->requestBody.size(), kRecordedBodyLimit);
    EXPECT_EQ(kept->requestBodySize, kRecordedBodyLimit + 1000);
}

TEST_F(ExchangeLogTest, DayFileHoldsEveryEntryMaskedUnlessSecretsShown) {
    {
        ExchangeLog log(options());
        log.record(today(test::lanGet(), 1));
        // Flushed before the switch, so the first entry is on disk while masking is still on.
        // Without this the outcome could depend on when the writer gets to it.
        ASSERT_TRUE(log.flush());
        log.setShowSecrets(true);
        log.record(today(test::lanGet(), 2));
        ASSERT_TRUE(log.flush());
        EXPECT_EQ(log.find(1)->url, test::lanGet().url) << "the ring keeps what went on the wire";
        EXPECT_EQ(log.diskStatus().written, 2u);
    }
    // Read after the block above has destroyed the log, so nothing more can be written meanwhile.
    const auto entries = parseJsonLines(readAll(todayFile()));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_NE(entries[0].url.find("pass=***&"), std::string::npos);
    EXPECT_NE(entries[1].url.find("pass=12345678&"), std::string::npos);

    struct stat st {};
    ASSERT_EQ(stat(todayFile().c_str(), &st), 0);
    // Only the owner may read or write the file, as it can hold passwords in clear once secrets
    // are shown.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ExchangeLogTest, ManyThreadsLoseNothingAndKeepTheirOrder) {
    constexpr int kThreads = 4;
    constexpr int kEach = 2500;
    {
        ExchangeLogOptions o = options();
        // The ring holds 1000 of the 10000 entries, so the file must also receive those the ring
        // has already dropped.
        o.ringCapacity = 1000;
        ExchangeLog log(o);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // `t` is captured by value because the loop goes on changing it while the threads run.
            threads.emplace_back([&log, t] {
                for (int i = 0; i < kEach; ++i) {
                    ExchangeEntry e = today(test::callbackIn(), i);
                    // The peer carries the thread's number into the file, where the check below
                    // reads it back.
                    e.peer = std::to_string(t);
                    log.record(std::move(e));
                }
            });
        }
        for (auto& th : threads) th.join();
        EXPECT_EQ(log.size(), 1000u);
        // Destruction writes what is still queued.
    }
    const auto entries = parseJsonLines(readAll(todayFile()));
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(kThreads * kEach));
    // Holds the number expected next from each thread. Lines of different threads may mix in any
    // way, but those of one thread must run 0, 1, 2 and so on without a gap.
    std::vector<int> next(kThreads, 0);
    for (const ExchangeEntry& e : entries) {
        const int t = std::stoi(e.peer);
        EXPECT_EQ(e.operation, "/attendance#" + std::to_string(next[t]++));
    }
}

TEST_F(ExchangeLogTest, AppendsAfterATornLineOnALineOfItsOwn) {
    fs::create_directories(dir / "exchanges");
    // The first 40 characters without a line end look like a write that broke off. Were the next
    // entry appended directly, it would join this line and be unreadable too.
    const std::string torn = exchangeJsonLine(today(test::pushLine(), 1)).substr(0, 40);
    std::ofstream(todayFile(), std::ios::binary) << torn;
    {
        ExchangeLog log(options());
        log.record(today(test::pushLine(), 2));
    }
    JsonLinesStats stats;
    const auto entries = parseJsonLines(readAll(todayFile()), &stats);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].operation, "action 201#2");
    EXPECT_EQ(stats.skipped, 1u);
}

TEST_F(ExchangeLogTest, SizeLimitKeepsNewEntriesInMemoryOnly) {
    ExchangeLogOptions o = options();
    // Twenty callback entries need more than 2000 bytes, so the first ones reach the file and the
    // others do not.
    o.retention.maxTotalBytes = 2000;
    ExchangeLog log(o);
    for (int i = 0; i < 20; ++i) log.record(today(test::callbackIn(), i));
    ASSERT_TRUE(log.flush());
    const ExchangeDiskStatus status = log.diskStatus();
    EXPECT_GT(status.written, 0u);
    EXPECT_GT(status.notWritten, 0u);
    // Each entry lands in one of the two counts, so a loss on disk never goes unreported.
    EXPECT_EQ(status.written + status.notWritten, 20u);
    EXPECT_NE(status.error.find("size limit"), std::string::npos);
    EXPECT_LE(fs::file_size(todayFile()), 2000u);
    EXPECT_EQ(log.size(), 20u);
}

TEST_F(ExchangeLogTest, UnusableFolderIsReportedNotFatal) {
    // A file where the folder should be.
    std::ofstream(dir / "exchanges") << "x";
    ExchangeLog log(options());
    log.record(today(test::lanGet()));
    // True here means the queue was worked through, not that the entry reached the disk; the
    // failure shows in diskStatus().
    ASSERT_TRUE(log.flush());
    EXPECT_EQ(log.diskStatus().notWritten, 1u);
    EXPECT_NE(log.diskStatus().error.find("Cannot open"), std::string::npos);
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(ExchangeLogTest, OpeningTheDayRemovesOldFilesAndLeavesOthersAlone) {
    const fs::path folder = dir / "exchanges";
    fs::create_directories(folder);
    const sys_days now{localDate(system_clock::now())};
    // Subtracting from sys_days counts real calendar days, so names stay valid across the ends of
    // months and years.
    const auto name = [&](int daysAgo) { return dayFileName(year_month_day{now - days{daysAgo}}); };
    // With the default rules the edge lies between these first two: a file 30 days old stays, one
    // of 31 days goes.
    for (const int ago : {31, 30, 2}) std::ofstream(folder / name(ago)) << "{}\n";
    std::ofstream(folder / "notes.txt") << "mine";
    {
        ExchangeLog log(options());
        log.record(today(test::pushLine()));
    }
    EXPECT_FALSE(fs::exists(folder / name(31)));
    EXPECT_TRUE(fs::exists(folder / name(30)));
    EXPECT_TRUE(fs::exists(folder / name(2)));
    EXPECT_TRUE(fs::exists(folder / "notes.txt"));
    EXPECT_TRUE(fs::exists(todayFile()));
}

TEST(Retention, AgeThenTotalSizeOldestFirst) {
    const year_month_day today{year{2024}, month{5}, day{31}};
    const auto file = [](unsigned d, std::uintmax_t size) {
        const year_month_day date{year{2024}, month{5}, day{d}};
        return DayFile{dayFileName(date), date, size};
    };
    // Today's file comes first and the rest follow by date, so the result's order cannot simply be
    // that of the list.
    const std::vector<DayFile> files = {file(31, 500), file(1, 10),   file(2, 10),
                                        file(20, 300), file(25, 300), file(30, 300)};
    const struct {
        const char* what;
        RetentionRules rules;
        std::vector<std::string> victims;
    } cases[] = {
        {"nothing to do", {30, 10000}, {}},
        {"older than the age", {20, 10000}, {"2024-05-01.jsonl", "2024-05-02.jsonl"}},
        {"over the size, oldest first",
         {30, 1000},
         {"2024-05-01.jsonl", "2024-05-02.jsonl", "2024-05-20.jsonl", "2024-05-25.jsonl"}},
        {"the file being written stays",
         {30, 100},
         {"2024-05-01.jsonl", "2024-05-02.jsonl", "2024-05-20.jsonl", "2024-05-25.jsonl",
          "2024-05-30.jsonl"}},
    };
    // The sizes add up to 1420. For a limit of 1000, removing days 1, 2 and 20 leaves 1100, and
    // day 25 brings it to 800, so day 30 stays. With a limit of 100 the file named as being
    // written remains, although its 500 bytes alone exceed it. May 1 is exactly 30 days old and so
    // passes an age of 30.
    for (const auto& c : cases) {
        EXPECT_EQ(retentionVictims(files, today, c.rules, "2024-05-31.jsonl"), c.victims) << c.what;
    }
    // 2024 is a leap year and 2023 is not, so the same day and month is a date here and none in
    // the list below.
    EXPECT_EQ(dayOfFileName("2024-02-29.jsonl"), (year_month_day{year{2024}, month{2}, day{29}}));
    for (const char* other :
         {"2023-02-29.jsonl", "2024-05-01.json", "x024-05-01.jsonl", "2024-05-01.jsonl.tmp"}) {
        EXPECT_FALSE(dayOfFileName(other)) << other;
    }
}

}  // namespace
}  // namespace facedesk
