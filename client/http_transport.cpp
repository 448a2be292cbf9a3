/*
 * Sends one HTTP request at a time over a kept connection and reports how it ended. The
 * constructor sets up a curl easy handle whose options persist; perform resets the per-request
 * state, sets URL and method, and runs the drive loop. During that loop curl calls the static
 * callbacks of Impl, which collect body and headers, watch the cap and feed the idle watch.
 * conclude then turns the loop's result, curl's code and the HTTP status into an outcome, and
 * after a failed exchange the connection is dropped so that the next request opens a new one.
 */
#include "client/http_transport.h"

#include <curl/curl.h>

#include <cctype>
#include <chrono>
#include <string_view>

#include "client/curl_driver.h"
#include "common/decimal.h"

namespace facedesk {

namespace {

constexpr const char* kAccept =
    "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
constexpr const char* kUserAgent = "Mozilla/3.0 (compatible; Indy Library)";

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (std::tolower(x) != std::tolower(y)) return false;
    }
    return true;
}

std::string_view trimmedLine(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    return line;
}

// "Name: value" as a pair; false for a line without a colon.
bool splitHeader(std::string_view line, HeaderList& into) {
    // Only the first colon divides, so Host: name:8080 gives Host and name:8080.
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return false;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    into.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    return true;
}

}  // namespace

const char* methodName(HttpMethod method) {
    switch (method) {
        case HttpMethod::Post:
            return "POST";
        case HttpMethod::Put:
            return "PUT";
        case HttpMethod::Delete:
            return "DELETE";
        case HttpMethod::Get:
            break;
    }
    return "GET";
}

// The state behind HttpTransport. The pointers body and collect aim at the caller's buffer and at
// perform's local result, so they are valid only while a request runs; the easy handle, header
// list and options last as long as the object.
struct HttpTransport::Impl {
    HttpTransportOptions options;
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    curl_slist* headers = nullptr;
    WaitHook hook;
    bool busy = false;
    bool freshNext = false;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    // Per request.
    std::string* body = nullptr;
    std::string statusLine;
    detail::IdleWatch idle;
    curl_off_t sent = 0;
    bool tooLarge = false;
    long long announced = -1;            // the reply's Content-Length, when it gave one
    TransportResult* collect = nullptr;  // set when the headers are wanted

    // Tests before it appends, so the body never grows past the cap; a reply of exactly the cap
    // still passes, and a cap of 0 switches the test off. The returned 0 surfaces as a write
    // error, which tooLarge lets conclude tell apart.
    static size_t onBody(char* data, size_t size, size_t count, void* self) {
        auto* d = static_cast<Impl*>(self);
        d->idle.touch();
        const size_t n = size * count;
        // Stop at the cap instead of buffering whatever the peer sends.
        if (d->options.replyCapBytes > 0 && d->body->size() + n > d->options.replyCapBytes) {
            d->tooLarge = true;
            return 0;  // curl ends the transfer with CURLE_WRITE_ERROR
        }
        d->body->append(data, n);
        return n;
    }
    // curl calls this once for each header line. A new status line discards what an earlier head
    // left behind, so after an interim reply only the final reply's headers and length remain. The
    // blank line that ends the head has no colon and adds nothing.
    static size_t onHeader(char* data, size_t size, size_t count, void* self) {
        auto* d = static_cast<Impl*>(self);
        d->idle.touch();
        const std::string_view line = trimmedLine(std::string_view(data, size * count));
        // The last status line wins (a 100 Continue may come first).
        if (line.starts_with("HTTP/")) {
            d->statusLine.assign(line);
            d->announced = -1;
            if (d->collect) d->collect->responseHeaders.clear();
            return size * count;
        }
        // The name with its colon is 15 characters long, so Content-Length: 120 leaves 120 once
        // the blank is skipped. A value that does not parse counts as not announced.
        if (line.size() > 15 && (line[0] == 'C' || line[0] == 'c') &&
            equalsNoCase(line.substr(0, 15), "content-length:")) {
            std::string_view value = line.substr(15);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
                value.remove_prefix(1);
            }
            d->announced = parseDecimal<long long>(value).value_or(-1);
        }
        if (d->collect) splitHeader(line, d->collect->responseHeaders);
        return size * count;
    }
    // Only installed while headers are collected: the request head as sent.
    static int onDebug(CURL*, curl_infotype type, char* data, size_t size, void* self) {
        auto* d = static_cast<Impl*>(self);
        if (type != CURLINFO_HEADER_OUT || !d->collect) return 0;
        HeaderList& out = d->collect->requestHeaders;
        out.clear();
        std::string_view head(data, size);
        bool requestLine = true;
        while (!head.empty()) {
            const auto end = head.find('\n');
            const std::string_view line = trimmedLine(head.substr(0, end));
            head.remove_prefix(end == std::string_view::npos ? head.size() : end + 1);
            // The request line is skipped because it is no header, yet its URL may contain a colon
            // that splitHeader would split at.
            if (requestLine) {
                requestLine = false;
                continue;
            }
            if (line.empty()) break;
            splitHeader(line, out);
        }
        return 0;
    }
    // The connection stands (new or reused): from here the read time-out counts.
    static int onConnected(void* self, char*, char*, int, int) {
        // Arming has a second use: conclude passes armed on as the sign that a connection stood,
        // so a failed connect can be told from a later failure.
        static_cast<Impl*>(self)->idle.arm();
        return CURL_PREREQFUNC_OK;
    }
    // While the body is still going out the terminal owes no reply yet, so a
    // large picture on a slow link must not run into the read time-out.
    static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent) {
        auto* d = static_cast<Impl*>(self);
        // curl calls this repeatedly, with or without progress, so only a changed byte count is a
        // sign of life. Returning anything but 0 would abort the transfer.
        if (sent != d->sent) {
            d->sent = sent;
            d->idle.touch();
        }
        return 0;
    }

    // Kept connections belong to the multi handle, so replacing it is what closes them; the easy
    // handle keeps its options and cookies. Must not run during a transfer. A failed init leaves a
    // null handle, which perform reports.
    void newMulti() {
        if (multi) curl_multi_cleanup(multi);  // closes the cached connection
        multi = curl_multi_init();
        curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, 1L);
    }

    void configure() {
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");  // in-memory cookie engine
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
        curl_easy_setopt(easy, CURLOPT_MAXCONNECTS, 1L);
        // A redirect is returned as the reply itself instead of being followed; conclude counts
        // only statuses from 400 up as errors.
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent);
        headers = curl_slist_append(headers, kAccept);
        // A header name with nothing after the colon removes that header. Without this, curl may
        // announce a larger body with Expect: 100-continue and wait for an answer before sending
        // it.
        headers = curl_slist_append(headers, "Expect:");
        // curl keeps the pointer and does not copy the list, so it is freed only in the
        // destructor, after the handle.
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        if (options.connectTimeoutMs > 0) {
            curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
        }
        // A reply that announces more than the cap is refused before its body.
        if (options.replyCapBytes > 0) {
            curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE,
                             static_cast<curl_off_t>(options.replyCapBytes));
        }
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::onBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Impl::onConnected);
        curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Impl::onProgress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION, &Impl::onDebug);
        curl_easy_setopt(easy, CURLOPT_DEBUGDATA, this);
    }

    // The easy handle is reused, so each branch has to undo what the previous request left. A null
    // CUSTOMREQUEST restores the normal method name; without it a POST following a PUT would still
    // go out as PUT.
    void setMethod(HttpMethod method, const std::string& formBody) {
        switch (method) {
            case HttpMethod::Get:
            case HttpMethod::Delete:
                curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
                curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST,
                                 method == HttpMethod::Delete ? "DELETE" : nullptr);
                break;
            case HttpMethod::Post:
            case HttpMethod::Put:
                // curl sends these with Content-Type application/x-www-form-urlencoded.
                curl_easy_setopt(easy, CURLOPT_POST, 1L);
                curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                                 static_cast<curl_off_t>(formBody.size()));
                // curl does not copy the body here. formBody has to stay unchanged until the
                // transfer ends, which is why it is the caller's string and no temporary.
                curl_easy_setopt(easy, CURLOPT_POSTFIELDS, formBody.c_str());
                curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST,
                                 method == HttpMethod::Put ? "PUT" : nullptr);
                break;
        }
    }

    // The outcome and its text once the drive loop has ended.
    void conclude(const detail::DriveResult& r, TransportResult& result) {
        // Read before the outcome is decided, so a failed exchange also carries its status; it is
        // 0 when no reply head arrived.
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        result.status = static_cast<int>(status);
        switch (r.kind) {
            case detail::DriveResult::Kind::Done:
                break;
            case detail::DriveResult::Kind::IdleTimeout:
                result.outcome = TransportOutcome::TimedOut;
                result.error = "Read timed out: nothing received for " +
                               std::to_string(options.readIdleTimeoutMs) + " ms";
                return;
            case detail::DriveResult::Kind::Deadline:
                result.outcome = TransportOutcome::DeadlineExceeded;
                result.error = "Exchange timed out: no complete reply within " +
                               std::to_string(options.deadlineMs) + " ms";
                return;
            case detail::DriveResult::Kind::Aborted:
                result.outcome = TransportOutcome::Cancelled;
                result.error = "Request aborted while waiting for the reply";
                if (!r.detail.empty()) result.error += " (" + r.detail + ")";
                return;
            case detail::DriveResult::Kind::MultiError:
                result.outcome = TransportOutcome::Failed;
                result.error = "libcurl multi interface: " + r.detail;
                return;
        }
        // Comes before the curl code is translated, because a stop in onBody looks like any other
        // write error there.
        if (tooLarge || r.code == CURLE_FILESIZE_EXCEEDED) {
            result.outcome = TransportOutcome::ReplyTooLarge;
            result.error = "reply larger than " + sizeText(options.replyCapBytes);
            if (announced > 0)
                result.error += " (announced " + std::to_string(announced) + " bytes)";
            return;
        }
        result.outcome = detail::outcomeOfCurlCode(r.code, idle.armed);
        if (r.code != CURLE_OK) {
            result.error = detail::curlErrorText(r.code, errorBuffer);
            if (result.outcome == TransportOutcome::NotSent) {
                result.error = "Request not sent: " + result.error;
            }
        } else if (status >= 400) {
            result.outcome = TransportOutcome::ErrorStatus;
            result.error =
                statusLine.empty() ? "HTTP error status " + std::to_string(status) : statusLine;
        }
    }
};

// The global set-up precedes the first handle, and the options are stored before configure reads
// them. A failed init is not reported here: perform checks both handles and answers LocalError.
HttpTransport::HttpTransport(HttpTransportOptions options) : d(std::make_unique<Impl>()) {
    detail::ensureCurlGlobalInit();
    d->options = options;
    d->easy = curl_easy_init();
    d->newMulti();
    d->configure();
}

HttpTransport::~HttpTransport() {
    if (d->multi) curl_multi_cleanup(d->multi);
    if (d->easy) curl_easy_cleanup(d->easy);
    curl_slist_free_all(d->headers);
}

void HttpTransport::setWaitHook(WaitHook hook) {
    d->hook = std::move(hook);
}

bool HttpTransport::busy() const {
    return d->busy;
}

void HttpTransport::closeConnection() {
    if (d->busy) return;  // never pull the handle from under a running request
    // The new multi handle has no cached connection; freshNext also makes the next request ask
    // curl for a new one.
    d->newMulti();
    d->freshNext = true;
}

TransportResult HttpTransport::perform(HttpMethod method, const std::string& url,
                                       const std::string& formBody, std::string& responseBody,
                                       bool withHeaders) {
    TransportResult result;
    result.started = std::chrono::system_clock::now();
    if (d->busy) {
        // A wait hook that re-enters: refuse rather than nest two requests, and
        // leave `responseBody` alone (it may be the running request's buffer).
        result.outcome = TransportOutcome::NotSent;
        result.error = "Another request is still outstanding on this connection";
        return result;
    }
    responseBody.clear();
    if (!d->easy || !d->multi) {
        result.outcome = TransportOutcome::LocalError;
        result.error = "libcurl could not be initialised";
        return result;
    }
    const auto start = std::chrono::steady_clock::now();
    d->busy = true;
    // Runs on every way out from here on, an exception included, so busy cannot stick and no
    // pointer to the caller's buffer or the local result is left behind.
    struct Unbusy {
        Impl* d;
        ~Unbusy() {
            d->busy = false;
            d->body = nullptr;
            d->collect = nullptr;
        }
    } unbusy{d.get()};

    d->body = &responseBody;
    d->statusLine.clear();
    d->errorBuffer[0] = '\0';
    // A fresh watch starts unarmed. Otherwise a failed connect would inherit armed from the
    // previous request and be judged as though its connection had stood.
    d->idle = detail::IdleWatch{};
    d->sent = 0;
    d->tooLarge = false;
    d->announced = -1;
    d->idle.limitMs = d->options.readIdleTimeoutMs;
    d->collect = withHeaders ? &result : nullptr;
    // The debug callback, which sees the request head, runs only when asked for.
    curl_easy_setopt(d->easy, CURLOPT_VERBOSE, withHeaders ? 1L : 0L);
    curl_easy_setopt(d->easy, CURLOPT_URL, url.c_str());
    d->setMethod(method, formBody);
    // Set on every request because the option persists. The flag is used up here, so one
    // closeConnection forces one new connection.
    curl_easy_setopt(d->easy, CURLOPT_FRESH_CONNECT, d->freshNext ? 1L : 0L);
    d->freshNext = false;

    const detail::DriveResult r =
        detail::driveTransfer(d->multi, d->easy, d->hook, &d->idle, d->options.deadlineMs);
    d->conclude(r, result);
    result.durationMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!result.ok()) {
        // A partial body is no reply; an error page is kept for the record.
        if (result.outcome != TransportOutcome::ErrorStatus) responseBody.clear();
        // closeConnection does nothing while busy, and Unbusy would run too late for it. An error
        // status such as 404 also ends the connection, although its body is kept.
        d->busy = false;
        closeConnection();
    }
    return result;
}

bool HttpTransport::perform(HttpMethod method, const std::string& url, const std::string& formBody,
                            std::string& responseBody, std::string& error) {
    // A refused re-entry comes back as false with its text and leaves responseBody as it was.
    TransportResult result = perform(method, url, formBody, responseBody);
    error = std::move(result.error);
    return result.ok();
}

}  // namespace facedesk
