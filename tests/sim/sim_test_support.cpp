/*
 * Performs single blocking libcurl transfers, builds one-colour JPEGs in memory and stores the
 * lines a callback server reports. During a transfer libcurl feeds the two collect functions,
 * which append to the body and header list of the result that httpExchange returns. The receiver's
 * server calls a lambda for each line; it stores the line under the mutex and signals the
 * condition variable on which waitForLine sleeps.
 */
#include "tests/sim/sim_test_support.h"

#include <curl/curl.h>

#include <QBuffer>
#include <QImage>

#include "common/base64.h"

namespace facedesk::test {

namespace {

// May run several times per body, so it appends. Returning anything but the full byte count would
// make libcurl abort the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

std::size_t collectHeader(char* data, std::size_t size, std::size_t count, void* out) {
    std::string line(data, size * count);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    // Drops the blank line that ends the header block; the status line stays in the list.
    if (!line.empty()) static_cast<std::vector<std::string>*>(out)->push_back(line);
    return size * count;
}

}  // namespace

bool HttpResult::hasHeader(const std::string& line) const {
    for (const std::string& h : headers) {
        // The sizes must match first, as std::equal reads `line` for the full length of `h`.
        if (h.size() == line.size() &&
            std::equal(h.begin(), h.end(), line.begin(),
                       [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
            return true;
        }
    }
    return false;
}

HttpResult httpExchange(const std::string& url, const std::string& form, bool post,
                        long timeoutMs) {
    HttpResult r;
    CURL* e = curl_easy_init();
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, timeoutMs);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &r.body);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &collectHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &r.headers);
    if (post || !form.empty()) {
        // Not copied: libcurl refuses to copy texts of 8 MB and more.
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(form.size()));
        // Also switches the request to POST, even with an empty form. libcurl reads the text
        // during the perform call, so `form` must live until then.
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, form.c_str());
    }
    const auto start = std::chrono::steady_clock::now();
    r.curlCode = curl_easy_perform(e);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Stays 0 when no response arrived; curlCode then tells why.
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &r.status);
    curl_easy_cleanup(e);
    return r;
}

std::string jpegBytes(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(qRgb(200, 120, 40));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes.toStdString();
}

std::string jpegBase64(int width, int height) {
    return base64Encode(jpegBytes(width, height));
}

CallbackReceiver::CallbackReceiver(int port) : port_(port) {
    server_ = std::make_unique<CallbackServer>(port, [this](std::string line) {
        {
            std::lock_guard lock(mutex_);
            lines_.push_back(std::move(line));
        }
        arrived_.notify_all();
    });
    std::string error;
    listening_ = server_->start(error);
}

CallbackReceiver::~CallbackReceiver() {
    // Stops the server while the mutex and lines its lambda uses still exist.
    server_->stop();
}

std::string CallbackReceiver::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::string CallbackReceiver::waitForLine(const std::string& part, int timeoutMs) {
    std::unique_lock lock(mutex_);
    std::string found;
    // The condition is tested before sleeping, so a line that came earlier is found at once. Lines
    // are not consumed: the same `part` finds the same oldest match again.
    arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        for (const std::string& line : lines_) {
            if (line.find(part) != std::string::npos) {
                found = line;
                return true;
            }
        }
        return false;
    });
    return found;
}

std::vector<std::string> CallbackReceiver::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

}  // namespace facedesk::test
