#include "client/http_transport.h"

#include <curl/curl.h>

#include "client/curl_driver.h"

namespace facedesk {

namespace {

constexpr const char* kAccept =
    "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
constexpr const char* kUserAgent = "Mozilla/3.0 (compatible; Indy Library)";

}  // namespace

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

    static size_t onBody(char* data, size_t size, size_t count, void* self) {
        auto* d = static_cast<Impl*>(self);
        d->idle.touch();
        d->body->append(data, size * count);
        return size * count;
    }
    static size_t onHeader(char* data, size_t size, size_t count, void* self) {
        auto* d = static_cast<Impl*>(self);
        d->idle.touch();
        const std::string_view line(data, size * count);
        // The last status line wins (a 100 Continue may come first).
        if (line.starts_with("HTTP/")) {
            d->statusLine.assign(line);
            while (!d->statusLine.empty() &&
                   (d->statusLine.back() == '\r' || d->statusLine.back() == '\n')) {
                d->statusLine.pop_back();
            }
        }
        return size * count;
    }
    // The connection stands (new or reused): from here the read time-out counts.
    static int onConnected(void* self, char*, char*, int, int) {
        static_cast<Impl*>(self)->idle.arm();
        return CURL_PREREQFUNC_OK;
    }
    // While the body is still going out the terminal owes no reply yet, so a
    // large picture on a slow link must not run into the read time-out.
    static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent) {
        auto* d = static_cast<Impl*>(self);
        if (sent != d->sent) {
            d->sent = sent;
            d->idle.touch();
        }
        return 0;
    }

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
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent);
        headers = curl_slist_append(headers, kAccept);
        headers = curl_slist_append(headers, "Expect:");
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        if (options.connectTimeoutMs > 0) {
            curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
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
    }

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
                curl_easy_setopt(easy, CURLOPT_POSTFIELDS, formBody.c_str());
                curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST,
                                 method == HttpMethod::Put ? "PUT" : nullptr);
                break;
        }
    }
};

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
    d->newMulti();
    d->freshNext = true;
}

bool HttpTransport::perform(HttpMethod method, const std::string& url, const std::string& formBody,
                            std::string& responseBody, std::string& error) {
    if (d->busy) {
        // A wait hook that re-enters: refuse rather than nest two requests, and
        // leave `responseBody` alone (it may be the running request's buffer).
        error = "Another request is still outstanding on this connection";
        return false;
    }
    responseBody.clear();
    error.clear();
    if (!d->easy || !d->multi) {
        error = "libcurl could not be initialised";
        return false;
    }
    d->busy = true;
    struct Unbusy {
        Impl* d;
        ~Unbusy() {
            d->busy = false;
            d->body = nullptr;
        }
    } unbusy{d.get()};

    d->body = &responseBody;
    d->statusLine.clear();
    d->errorBuffer[0] = '\0';
    d->idle = detail::IdleWatch{};
    d->sent = 0;
    d->idle.limitMs = d->options.readIdleTimeoutMs;
    curl_easy_setopt(d->easy, CURLOPT_URL, url.c_str());
    d->setMethod(method, formBody);
    curl_easy_setopt(d->easy, CURLOPT_FRESH_CONNECT, d->freshNext ? 1L : 0L);
    d->freshNext = false;

    const detail::DriveResult r = detail::driveTransfer(d->multi, d->easy, d->hook, &d->idle);

    bool ok = false;
    switch (r.kind) {
        case detail::DriveResult::Kind::Done:
            if (r.code != CURLE_OK) {
                error = detail::curlErrorText(r.code, d->errorBuffer);
            } else {
                long status = 0;
                curl_easy_getinfo(d->easy, CURLINFO_RESPONSE_CODE, &status);
                if (status >= 400) {
                    error = d->statusLine.empty() ? "HTTP error status " + std::to_string(status)
                                                  : d->statusLine;
                } else {
                    ok = true;
                }
            }
            break;
        case detail::DriveResult::Kind::IdleTimeout:
            error = "Read timed out: nothing received for " +
                    std::to_string(d->options.readIdleTimeoutMs) + " ms";
            break;
        case detail::DriveResult::Kind::Aborted:
            error = "Request aborted while waiting for the reply";
            if (!r.detail.empty()) error += " (" + r.detail + ")";
            break;
        case detail::DriveResult::Kind::MultiError:
            error = "libcurl multi interface: " + r.detail;
            break;
    }
    if (!ok) {
        responseBody.clear();
        d->busy = false;
        closeConnection();
    }
    return ok;
}

}  // namespace facedesk
