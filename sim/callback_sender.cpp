// Callbacks out of the simulated terminals, on libcurl's multi interface: one
// thread sends them all side by side, each with a deadline, so a slow or dead
// receiver holds up nothing but its own callbacks.
#include <arpa/inet.h>
#include <curl/curl.h>

#include <algorithm>
#include <deque>
#include <optional>

#include "client/curl_driver.h"
#include "sim/sim_internal.h"

namespace facedesk::sim {

namespace {

constexpr long kConnectTimeoutMs = 3000;
constexpr int kInFlight = 128;
// Counted over the whole reply body: 65536 bytes still pass, one more aborts the transfer.
constexpr std::size_t kReplyLimit = 64 * 1024;

const char* kindPath(CallbackKind kind) {
    switch (kind) {
        case CallbackKind::Attendance:
            return "record";
        case CallbackKind::Heartbeat:
            return "heartbeat";
        case CallbackKind::ImgReg:
            return "registration";
    }
    return "";
}

// The IPv4 address in `text`, in host order.
std::optional<std::uint32_t> ipv4(const std::string& text) {
    in_addr a{};
    if (inet_pton(AF_INET, text.c_str(), &a) != 1) return std::nullopt;
    return ntohl(a.s_addr);
}

// Expects host order, where the first octet is the top byte: 0x7F000001 shifted right by 24 gives
// 127.
bool isLoopback(std::uint32_t address) {
    return address >> 24 == 127;
}

// Returns an empty string when libcurl cannot parse the URL; ipv4() then finds no address in it.
// The host part is allocated by libcurl and has to be released with curl_free().
std::string hostOfUrl(const std::string& url) {
    std::string host;
    CURLU* u = curl_url();
    char* part = nullptr;
    if (u != nullptr && curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &part, 0) == CURLUE_OK) {
        host = part;
    }
    curl_free(part);
    curl_url_cleanup(u);
    return host;
}

// A terminal calls from its own address, as a real one does, so the receiver
// knows it by that address. A loopback terminal cannot reach beyond loopback
// from it: there the system picks.
bool callsFromOwnAddress(const std::string& from, const std::string& url) {
    // Only literal IPv4 hosts qualify. A URL with a host name yields no target, so the system
    // picks the source address there too.
    const auto own = ipv4(from);
    const auto target = ipv4(hostOfUrl(url));
    return own && target && (!isLoopback(*own) || isLoopback(*target));
}

// Shares ownership of the statistics, so they stay valid until the callback is settled even if the
// submitter has let go of them.
struct Job {
    std::shared_ptr<CallbackStats> stats;
    std::string from;
    OutgoingCallback callback;
};

// Must not move once begin() has set it up: libcurl keeps pointers to the body, the error buffer
// and the object itself. That is why inFlight holds these by unique_ptr.
struct Transfer {
    Job job;
    CURL* easy = nullptr;
    std::size_t replyBytes = 0;
    char error[CURL_ERROR_SIZE] = {};

    static std::size_t onReply(char*, std::size_t size, std::size_t count, void* self) {
        auto* t = static_cast<Transfer*>(self);
        t->replyBytes += size * count;
        // A receiver that answers without end is cut off.
        return t->replyBytes > kReplyLimit ? 0 : size * count;
    }
};

}  // namespace

struct CallbackSender::Impl {
    std::function<void(const std::string&)> line;
    long deadlineMs = 5000;
    std::mutex mutex;
    std::deque<Job> queue;
    bool stopping = false;
    std::chrono::steady_clock::time_point drainEnd;
    CURLM* multi = nullptr;
    curl_slist* headers = nullptr;
    std::thread thread;
    std::vector<std::unique_ptr<Transfer>> inFlight;

    // Settles a completed transfer: updates the counters, writes the log line and frees the
    // handle. The Transfer itself remains and is erased by the caller. The line hook runs on the
    // sender thread.
    void finish(Transfer& t, CURLcode code) {
        long status = 0;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
        CallbackStats& stats = *t.job.stats;
        std::string outcome;
        // Any HTTP status counts as sent, but only 2xx also as answered: a 404 raises sent alone.
        if (code == CURLE_OK && status > 0) {
            ++stats.sent;
            if (status >= 200 && status < 300) ++stats.answered;
            outcome = std::to_string(status);
        } else {
            ++stats.failed;
            // The error buffer has the more precise text; when libcurl left it empty, the general
            // text for the code is used.
            outcome = std::string("failed: ") + (*t.error ? t.error : curl_easy_strerror(code));
        }
        --stats.pending;
        if (line) {
            line(clockText() + " " + t.job.from + " -> " + kindPath(t.job.callback.kind) + " " +
                 t.job.callback.url + " " + outcome);
        }
        // The handle has to leave the multi handle before it is cleaned up.
        curl_multi_remove_handle(multi, t.easy);
        curl_easy_cleanup(t.easy);
    }

    // Runs on the sender thread only, so inFlight needs no lock. A job that cannot be started is
    // counted as dropped and gives its pending slot back.
    bool begin(Job job) {
        auto t = std::make_unique<Transfer>();
        t->job = std::move(job);
        t->easy = curl_easy_init();
        if (t->easy == nullptr) {
            ++t->job.stats->dropped;
            --t->job.stats->pending;
            return false;
        }
        CURL* e = t->easy;
        curl_easy_setopt(e, CURLOPT_URL, t->job.callback.url.c_str());
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http");
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        // An empty proxy string also overrides proxy settings from the environment, so callbacks
        // go straight to the receiver.
        curl_easy_setopt(e, CURLOPT_PROXY, "");
        // libcurl does not copy this body, so it has to live in the Transfer until the handle is
        // gone.
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->job.callback.body.c_str());
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE, static_cast<long>(t->job.callback.body.size()));
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);
        if (callsFromOwnAddress(t->job.from, t->job.callback.url)) {
            // The "host!" prefix makes libcurl read the value as an address or host name and never
            // as a network interface name.
            curl_easy_setopt(e, CURLOPT_INTERFACE, ("host!" + t->job.from).c_str());
        }
        // Connecting never gets more time than the whole transfer: a deadline of 2000 ms lowers
        // the limit to 2000, the default of 5000 leaves it at 3000.
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, std::min(kConnectTimeoutMs, deadlineMs));
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, deadlineMs);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::onReply);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->error);
        // Lets loop() get from a finished handle back to its Transfer.
        curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
        if (curl_multi_add_handle(multi, e) != CURLM_OK) {
            curl_easy_cleanup(e);
            ++t->job.stats->dropped;
            --t->job.stats->pending;
            return false;
        }
        inFlight.push_back(std::move(t));
        return true;
    }

    void loop() {
        for (;;) {
            std::deque<Job> fresh;
            bool drainOver = false;
            {
                std::lock_guard lock(mutex);
                // Jobs taken in this round count towards the limit as well: with 120 in flight, at
                // most 8 more leave the queue.
                while (!queue.empty() && inFlight.size() + fresh.size() < kInFlight) {
                    fresh.push_back(std::move(queue.front()));
                    queue.pop_front();
                }
                drainOver = stopping && (std::chrono::steady_clock::now() >= drainEnd ||
                                         (queue.empty() && inFlight.empty() && fresh.empty()));
            }
            if (drainOver) break;
            // Started outside the lock, so submit() is not held up by libcurl's set-up work.
            for (Job& job : fresh) begin(std::move(job));
            int running = 0;
            curl_multi_perform(multi, &running);
            int left = 0;
            while (CURLMsg* m = curl_multi_info_read(multi, &left)) {
                if (m->msg != CURLMSG_DONE) continue;
                Transfer* t = nullptr;
                curl_easy_getinfo(m->easy_handle, CURLINFO_PRIVATE, &t);
                // Copied first, because finish() removes the handle and the message is not valid
                // after that.
                const CURLcode code = m->data.result;
                finish(*t, code);
                std::erase_if(inFlight, [t](const auto& p) { return p.get() == t; });
            }
            // Sleeps until there is socket activity, a wakeup from submit() or stop(), or 200 ms
            // have passed. The limit also bounds how late an expired drain is noticed.
            curl_multi_poll(multi, nullptr, 0, 200, nullptr);
        }
        // Past the drain: what is still in flight or queued is not sent.
        for (auto& t : inFlight) {
            ++t->job.stats->dropped;
            --t->job.stats->pending;
            curl_multi_remove_handle(multi, t->easy);
            curl_easy_cleanup(t->easy);
        }
        inFlight.clear();
        std::lock_guard lock(mutex);
        for (Job& job : queue) {
            ++job.stats->dropped;
            --job.stats->pending;
        }
        queue.clear();
    }
};

CallbackSender::CallbackSender(std::function<void(const std::string&)> line, int deadlineMs)
    : d(std::make_unique<Impl>()) {
    d->line = std::move(line);
    d->deadlineMs = deadlineMs;
}

CallbackSender::~CallbackSender() {
    // A drain of zero gives up on waiting callbacks at once; call stop() with a longer drain first
    // to let them finish.
    stop(std::chrono::milliseconds(0));
}

bool CallbackSender::start(std::string& error) {
    if (d->thread.joinable()) return true;
    detail::ensureCurlGlobalInit();
    d->multi = curl_multi_init();
    if (d->multi == nullptr) {
        error = "libcurl could not be initialised";
        return false;
    }
    curl_multi_setopt(d->multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, static_cast<long>(kInFlight));
    // A header name without a value removes that header, so libcurl does not wait for "100
    // Continue" before sending a larger body.
    d->headers = curl_slist_append(nullptr, "Expect:");
    // Cleared so that the sender can be started again after a stop().
    d->stopping = false;
    d->thread = std::thread([this] { d->loop(); });
    return true;
}

void CallbackSender::stop(std::chrono::milliseconds drain) {
    if (!d->thread.joinable()) return;
    {
        std::lock_guard lock(d->mutex);
        d->stopping = true;
        d->drainEnd = std::chrono::steady_clock::now() + drain;
    }
    curl_multi_wakeup(d->multi);
    // The loop uses the multi handle and the header list until it returns, so both are freed only
    // after the join.
    d->thread.join();
    curl_multi_cleanup(d->multi);
    d->multi = nullptr;
    curl_slist_free_all(d->headers);
    d->headers = nullptr;
}

void CallbackSender::submit(const std::shared_ptr<CallbackStats>& stats, const std::string& from,
                            OutgoingCallback callback) {
    // Counts every submission, including those dropped just below.
    ++stats->queued;
    {
        std::lock_guard lock(d->mutex);
        // A terminal whose receiver does not keep up loses its newest
        // callbacks rather than growing the queue without end.
        if (!d->thread.joinable() || d->stopping || stats->pending >= kPendingPerTerminal) {
            ++stats->dropped;
            return;
        }
        ++stats->pending;
        d->queue.push_back(Job{stats, from, std::move(callback)});
        // Under the lock: stop() cannot free the multi handle meanwhile.
        curl_multi_wakeup(d->multi);
    }
}

}  // namespace facedesk::sim
