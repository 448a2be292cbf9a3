#pragma once
// Helpers of the simulator's tests: plain HTTP exchanges on libcurl (to see
// exactly what the simulator sends, misbehaviour included), a small picture,
// and a loopback callback receiver collecting its panel lines.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "callbacks/callback_server.h"

namespace facedesk::test {

struct HttpResult {
    int curlCode = 0;  // CURLcode
    long status = 0;
    std::string body;
    std::vector<std::string> headers;  // header lines as received
    double seconds = 0;

    bool hasHeader(const std::string& line) const;
};

// GET (empty `form`) or form POST; `timeoutMs` bounds the whole exchange.
HttpResult httpExchange(const std::string& url, const std::string& form = {}, bool post = false,
                        long timeoutMs = 10000);

// A small JPEG picture (`width` x `height`, one colour) and its Base64.
std::string jpegBytes(int width = 40, int height = 48);
std::string jpegBase64(int width = 40, int height = 48);

// The console's callback server on 127.0.0.1:port, its panel lines kept.
class CallbackReceiver {
public:
    explicit CallbackReceiver(int port);
    ~CallbackReceiver();
    bool listening() const { return listening_; }
    std::string url(const std::string& path) const;
    // Waits until a line containing `part` arrived; returns it, or empty.
    std::string waitForLine(const std::string& part, int timeoutMs = 5000);
    std::vector<std::string> lines() const;

private:
    int port_;
    bool listening_ = false;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::string> lines_;
    std::unique_ptr<CallbackServer> server_;
};

}  // namespace facedesk::test
