#pragma once
// Peers that misbehave at volume or speed, for the client's limits: an HTTP
// server whose replies are generated on the fly (hundreds of megabytes, or a
// trickle of bytes), and a small FTP service that can understate a photo's
// size, announce a huge one, or send it a few bytes a second. Each serves one
// connection at a time on its own loopback address; stop() ends a reply
// midway.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace facedesk::test {

struct StreamingReply {
    enum class Framing { ContentLength, Chunked, UntilClose };
    Framing framing = Framing::ContentLength;
    std::uint64_t bodyBytes = 0;  // body size, generated; a JSON-ish filler
    int bytesPerSecond = 0;       // 0: as fast as the client takes them
};

class StreamingHttpPeer {
public:
    StreamingHttpPeer();
    ~StreamingHttpPeer();
    StreamingHttpPeer(const StreamingHttpPeer&) = delete;
    StreamingHttpPeer& operator=(const StreamingHttpPeer&) = delete;

    bool start(const std::string& address, int port, StreamingReply reply);
    void stop();
    // Body bytes handed to the socket before the client went away.
    std::uint64_t bodyBytesSent() const;
    int requests() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

struct FtpResponderOptions {
    long long sizeReply = -1;       // SIZE answers "213 <n>"; below 0: "502", size unknown
    std::uint64_t streamBytes = 0;  // what RETR actually sends
    int bytesPerSecond = 0;         // 0: full speed
    int stallMs = 0;                // silence after "150" before the photo
};

class FtpResponder {
public:
    FtpResponder();
    ~FtpResponder();
    FtpResponder(const FtpResponder&) = delete;
    FtpResponder& operator=(const FtpResponder&) = delete;

    bool start(const std::string& address, int port, FtpResponderOptions options);
    void stop();
    std::uint64_t bytesSent() const;
    // Command lines received, in order (verb and argument as sent).
    std::vector<std::string> commands() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace facedesk::test
