/*
 * Fetches one photo over FTP into a temporary file and puts it in place of the target only when
 * everything went well. downloadFtpFile checks the request, creates the file, configures a curl
 * handle and lets the drive loop run it. Meanwhile curl calls Download::onReply for the service's
 * reply lines and Download::onData for the photo's bytes, and both leave their findings in one
 * Download object. Afterwards those findings and curl's code together decide the outcome, and the
 * file is closed, then renamed or removed, in that order.
 */
#include "client/ftp_download.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "client/curl_driver.h"
#include "common/decimal.h"

namespace facedesk {

namespace {

// FTP commands are lines, so a CR or LF in a name would end its command early. Bytes from 0x80 up
// pass, which lets UTF-8 names through; without the unsigned cast they could compare as negative
// and so below 0x20.
bool hasControlByte(const std::string& text) {
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) return true;
    }
    return false;
}

// Encodes slashes too, which makes a whole directory a single URL piece: /a/b becomes %2Fa%2Fb.
// The buffer is curl's and goes back through curl_free; a failed call gives an empty text.
std::string escaped(CURL* easy, const std::string& text) {
    char* e = curl_easy_escape(easy, text.c_str(), static_cast<int>(text.size()));
    std::string out = e ? e : "";
    curl_free(e);
    return out;
}

// State shared by the two callbacks and the code after the transfer. curl takes plain function
// pointers, so the callbacks are static and find the object through self; it must outlive the
// transfer.
struct Download {
    int fd = -1;
    bool writeFailed = false;
    int writeErrno = 0;
    std::size_t cap = 0;
    std::size_t received = 0;
    bool tooLarge = false;
    bool keepBeginning = false;
    std::string beginning;
    bool sawReply = false;         // the service has spoken: we are connected
    bool transferStarted = false;  // 125/150: the photo is on its way
    int lastCode = 0;
    long long offeredSize = -1;  // from the SIZE reply
    std::string lastRefusal;     // the server's last 4xx/5xx reply line
    // No byte at all, reply or photo, for this long ends the download; armed
    // by the greeting (connecting has its own limit).
    detail::IdleWatch idle;

    // Returning less than total makes curl end the transfer with CURLE_WRITE_ERROR. The cap and a
    // failing disk both stop it that way, so tooLarge and writeFailed tell the two apart
    // afterwards.
    static size_t onData(char* data, size_t size, size_t count, void* self) {
        auto* d = static_cast<Download*>(self);
        d->idle.touch();
        const size_t total = size * count;
        // The service may send more than its SIZE said: stop at the cap.
        if (d->cap > 0 && d->received + total > d->cap) {
            d->tooLarge = true;
            return 0;  // makes curl stop with CURLE_WRITE_ERROR
        }
        // Counted before the disk write, so after a write error this includes bytes that never
        // reached the file.
        d->received += total;
        if (d->keepBeginning && d->beginning.size() < kRecordedBodyLimit) {
            d->beginning.append(data, std::min(total, kRecordedBodyLimit - d->beginning.size()));
        }
        size_t done = 0;
        while (done < total) {
            // write may take fewer bytes than asked, so the loop goes on behind those already
            // done; an interrupted call is repeated.
            const ssize_t n = ::write(d->fd, data + done, total - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                d->writeFailed = true;
                d->writeErrno = errno;
                return 0;
            }
            done += static_cast<size_t>(n);
        }
        return total;
    }
    // curl passes an FTP service's replies to the header callback. This one only observes: it
    // returns the full size on every path, so the transfer carries on whatever the line says.
    static size_t onReply(char* data, size_t size, size_t count, void* self) {
        auto* d = static_cast<Download*>(self);
        std::string line(data, size * count);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        d->sawReply = true;
        d->idle.arm();
        // Only the closing line of a reply counts. In a multi-line reply, 220-Welcome has a hyphen
        // in fourth place and is passed over, while 220 Ready gives the code.
        const bool coded = line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
                           std::isdigit(static_cast<unsigned char>(line[1])) &&
                           std::isdigit(static_cast<unsigned char>(line[2])) &&
                           (line.size() == 3 || line[3] == ' ');
        if (!coded) return size * count;
        const int code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
        // The QUIT's 221 says nothing about the photo.
        if (code != 221) d->lastCode = code;
        if (code == 125 || code == 150) d->transferStarted = true;
        if (code == 213 && line.size() > 4) {
            if (auto bytes = parseDecimal<long long>(line.substr(4))) d->offeredSize = *bytes;
        }
        // Keep the last refusal (4xx or 5xx); the QUIT's 221 comes after it.
        if (line[0] == '4' || line[0] == '5') d->lastRefusal = line;
        return size * count;
    }
};

struct EasyDeleter {
    void operator()(CURL* e) const { curl_easy_cleanup(e); }
};
struct MultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};

}  // namespace

std::string ftpDirectoryOf(const std::string& ftpUrl) {
    std::vector<std::string> pieces;
    std::string::size_type start = 0;
    for (;;) {
        const auto slash = ftpUrl.find('/', start);
        pieces.push_back(ftpUrl.substr(start, slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    std::string directory;
    if (pieces.size() >= 5) {
        for (std::size_t i = 3; i + 1 < pieces.size(); ++i) directory += "/" + pieces[i];
    }
    return directory;
}

bool isPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\") == std::string::npos && !hasControlByte(name);
}

FtpTransfer downloadFtpFile(const FtpDownload& request, const WaitHook& hook) {
    FtpTransfer out;
    TransportResult& result = out.transport;
    result.started = std::chrono::system_clock::now();
    const auto start = std::chrono::steady_clock::now();
    // Serves only the exits on which no temporary file exists, so there is nothing to close or
    // remove.
    const auto fail = [&](TransportOutcome outcome, std::string error) {
        result.outcome = outcome;
        result.error = std::move(error);
        return out;
    };
    if (!isPlainFileName(request.remoteName)) {
        return fail(TransportOutcome::NotSent,
                    "Refused remote file name \"" + request.remoteName +
                        "\": not a plain file name (empty, \".\", \"..\", a path or control "
                        "characters)");
    }
    if (hasControlByte(request.directory)) {
        return fail(TransportOutcome::NotSent,
                    "Refused remote directory: it holds control characters");
    }
    if (request.localPath.empty())
        return fail(TransportOutcome::NotSent, "No local file name given");

    detail::ensureCurlGlobalInit();
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!easy || !multi)
        return fail(TransportOutcome::LocalError, "libcurl could not be initialised");

    // Temporary file beside the target, renamed over it on success.
    const std::filesystem::path target(request.localPath);
    // The name stays in the target's directory because rename cannot cross file systems. For
    // photo.jpg it is .~photo.jpg.XXXXXX; mkstemp needs the six X at the end and overwrites them
    // in place, so tempName then holds the real name for rename and unlink.
    std::string tempName =
        (target.parent_path() / (".~" + target.filename().string() + ".XXXXXX")).string();
    Download dl;
    dl.cap = request.capBytes;
    dl.idle.limitMs = 5000;
    dl.keepBeginning = request.keepBeginning;
    dl.fd = ::mkstemp(tempName.data());
    if (dl.fd < 0) {
        return fail(TransportOutcome::LocalError, "Cannot create a temporary file for " +
                                                      request.localPath + ": " +
                                                      std::strerror(errno));
    }
    ::fchmod(dl.fd, 0644);

    // ftp://host:port/<directory as one escaped piece>/<name>: with SINGLECWD
    // curl sends one CWD with the decoded directory, then RETR <name>.
    std::string& url = out.url;
    // Directory /a/b and name c.jpg make this end in /%2Fa%2Fb/c.jpg. An empty directory adds no
    // piece, so no CWD is sent.
    url = "ftp://" + request.host + ":" + std::to_string(request.port) + "/";
    if (!request.directory.empty()) url += escaped(easy.get(), request.directory) + "/";
    url += escaped(easy.get(), request.remoteName);

    char errorBuffer[CURL_ERROR_SIZE] = {};
    CURL* e = easy.get();
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    curl_easy_setopt(e, CURLOPT_USERNAME, "anonymous");
    curl_easy_setopt(e, CURLOPT_PASSWORD, "");
    curl_easy_setopt(e, CURLOPT_FTPPORT, "-");  // active mode on the control connection's address
    curl_easy_setopt(e, CURLOPT_TRANSFERTEXT, 0L);  // binary (TYPE I)
    curl_easy_setopt(e, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
    curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);  // QUIT after the download
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, 5000L);
    curl_easy_setopt(e, CURLOPT_ACCEPTTIMEOUT_MS, 5000L);
    // In seconds, unlike the millisecond limits around it.
    curl_easy_setopt(e, CURLOPT_SERVER_RESPONSE_TIMEOUT, 5L);
    // A photo that trickles in is given up (one that stalls: by the idle watch).
    if (request.lowSpeedBytesPerSecond > 0 && request.lowSpeedTimeS > 0) {
        // The limits complement each other. With the defaults, a service sending 500 bytes every
        // second keeps touching the idle watch but stays under 1024 bytes/s and is given up after
        // 15 s; complete silence ends after 5 s; a large photo at a steady 2000 bytes/s runs until
        // the 120000 ms deadline.
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, request.lowSpeedBytesPerSecond);
        curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, request.lowSpeedTimeS);
    }
    // curl asks SIZE before RETR and refuses a photo announced above the cap.
    if (request.capBytes > 0) {
        // A service that names no size is not caught here; onData counts the bytes for that case.
        curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.capBytes));
    }
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Download::onData);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &dl);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Download::onReply);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &dl);

    const detail::DriveResult r =
        detail::driveTransfer(multi.get(), e, hook, &dl.idle, request.deadlineMs);
    // Cleaning up the handle ends the control connection with QUIT.
    easy.reset();
    multi.reset();

    switch (r.kind) {
        case detail::DriveResult::Kind::Done:
            // The order of these tests matters. Stopping at the cap and failing to write both
            // arrive as CURLE_WRITE_ERROR, so the flags are asked before the last branch
            // translates the code.
            if (r.code == CURLE_OK) {
                result.outcome = TransportOutcome::Completed;
            } else if (dl.tooLarge || r.code == CURLE_FILESIZE_EXCEEDED) {
                result.outcome = TransportOutcome::ReplyTooLarge;
                result.error = "photo larger than " + sizeText(request.capBytes);
                // Still -1 when the service named no size and the cap was hit in mid-stream.
                if (dl.offeredSize >= 0) {
                    result.error +=
                        " (the FTP service offers " + std::to_string(dl.offeredSize) + " bytes)";
                }
            } else if (dl.writeFailed) {
                result.outcome = TransportOutcome::LocalError;
                result.error =
                    "Cannot write " + request.localPath + ": " + std::strerror(dl.writeErrno);
            } else if (r.code == CURLE_OPERATION_TIMEDOUT && dl.sawReply) {
                // curl's error buffer may hold an older text in active mode.
                result.outcome = TransportOutcome::TimedOut;
                result.error = dl.transferStarted
                                   ? "Download too slow: under " +
                                         std::to_string(request.lowSpeedBytesPerSecond) +
                                         " bytes/s for " + std::to_string(request.lowSpeedTimeS) +
                                         " s"
                                   : "Download timed out: the FTP service did not answer";
            } else {
                result.outcome = detail::outcomeOfCurlCode(r.code, dl.sawReply);
                // In active mode curl's error buffer can hold stale text; the
                // server's refusal says what went wrong once we are connected.
                result.error = curl_easy_strerror(r.code);
                // A refused RETR appends the service's own line, such as 550 No such file; curl's
                // buffer is used only when no 4xx or 5xx came.
                if (!dl.lastRefusal.empty()) {
                    result.error += ": " + dl.lastRefusal;
                } else if (*errorBuffer) {
                    result.error += ": ";
                    result.error += errorBuffer;
                }
            }
            break;
        case detail::DriveResult::Kind::Aborted:
            result.outcome = TransportOutcome::Cancelled;
            result.error = "Download aborted while waiting";
            if (!r.detail.empty()) result.error += " (" + r.detail + ")";
            break;
        case detail::DriveResult::Kind::Deadline:
            result.outcome = TransportOutcome::DeadlineExceeded;
            result.error = "Download timed out: not complete within " +
                           std::to_string(request.deadlineMs) + " ms";
            break;
        case detail::DriveResult::Kind::IdleTimeout:
            result.outcome = TransportOutcome::TimedOut;
            result.error = "Download timed out: nothing received for " +
                           std::to_string(dl.idle.limitMs) + " ms";
            break;
        case detail::DriveResult::Kind::MultiError:
            result.outcome = TransportOutcome::Failed;
            result.error = "libcurl multi interface: " + r.detail;
            break;
    }
    result.status = dl.lastCode;
    out.bytes = dl.received;
    out.beginning = std::move(dl.beginning);

    // Some file systems report a failed write only on close, so this is checked before the file
    // counts as complete. close stands first in the condition and therefore runs on every outcome;
    // its error is reported only if nothing failed earlier.
    if (::close(dl.fd) != 0 && result.ok()) {
        result.outcome = TransportOutcome::LocalError;
        result.error = "Cannot write " + request.localPath + ": " + std::strerror(errno);
    }
    // rename replaces an existing target in one step, so a reader sees either the old photo or the
    // whole new one. A failure here changes the outcome and so leads to the unlink below.
    if (result.ok() && std::rename(tempName.c_str(), request.localPath.c_str()) != 0) {
        result.outcome = TransportOutcome::LocalError;
        result.error = "Cannot replace " + request.localPath + ": " + std::strerror(errno);
    }
    if (!result.ok()) ::unlink(tempName.c_str());
    result.durationMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return out;
}

}  // namespace facedesk
