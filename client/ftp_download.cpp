#include "client/ftp_download.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "client/curl_driver.h"

namespace facedesk {

namespace {

bool hasControlByte(const std::string& text) {
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) return true;
    }
    return false;
}

std::string escaped(CURL* easy, const std::string& text) {
    char* e = curl_easy_escape(easy, text.c_str(), static_cast<int>(text.size()));
    std::string out = e ? e : "";
    curl_free(e);
    return out;
}

struct Download {
    int fd = -1;
    bool writeFailed = false;
    int writeErrno = 0;
    std::string lastRefusal;  // the server's last 4xx/5xx reply line

    static size_t onData(char* data, size_t size, size_t count, void* self) {
        auto* d = static_cast<Download*>(self);
        const size_t total = size * count;
        size_t done = 0;
        while (done < total) {
            const ssize_t n = ::write(d->fd, data + done, total - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                d->writeFailed = true;
                d->writeErrno = errno;
                return 0;  // makes curl stop with CURLE_WRITE_ERROR
            }
            done += static_cast<size_t>(n);
        }
        return total;
    }
    static size_t onReply(char* data, size_t size, size_t count, void* self) {
        auto* d = static_cast<Download*>(self);
        std::string line(data, size * count);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        // Keep the last refusal (4xx or 5xx); the QUIT's 221 comes after it.
        if (line.size() >= 3 && (line[0] == '4' || line[0] == '5') &&
            std::isdigit(static_cast<unsigned char>(line[1])) &&
            std::isdigit(static_cast<unsigned char>(line[2]))) {
            d->lastRefusal = line;
        }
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

bool downloadFtpFile(const FtpDownload& request, const WaitHook& hook, std::string& error) {
    error.clear();
    if (!isPlainFileName(request.remoteName)) {
        error = "Refused remote file name \"" + request.remoteName +
                "\": not a plain file name (empty, \".\", \"..\", a path or control characters)";
        return false;
    }
    if (hasControlByte(request.directory)) {
        error = "Refused remote directory: it holds control characters";
        return false;
    }
    if (request.localPath.empty()) {
        error = "No local file name given";
        return false;
    }

    detail::ensureCurlGlobalInit();
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!easy || !multi) {
        error = "libcurl could not be initialised";
        return false;
    }

    // Temporary file beside the target, renamed over it on success.
    const std::filesystem::path target(request.localPath);
    std::string tempName =
        (target.parent_path() / (".~" + target.filename().string() + ".XXXXXX")).string();
    Download dl;
    dl.fd = ::mkstemp(tempName.data());
    if (dl.fd < 0) {
        error =
            "Cannot create a temporary file for " + request.localPath + ": " + std::strerror(errno);
        return false;
    }
    ::fchmod(dl.fd, 0644);

    // ftp://host:port/<directory as one escaped piece>/<name>: with SINGLECWD
    // curl sends one CWD with the decoded directory, then RETR <name>.
    std::string url = "ftp://" + request.host + ":" + std::to_string(request.port) + "/";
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
    curl_easy_setopt(e, CURLOPT_SERVER_RESPONSE_TIMEOUT, 5L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);  // a stalled transfer ends after 5 s
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, 5L);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Download::onData);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &dl);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Download::onReply);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &dl);

    const detail::DriveResult r = detail::driveTransfer(multi.get(), e, hook, nullptr);
    // Cleaning up the handle ends the control connection with QUIT.
    easy.reset();
    multi.reset();

    bool ok = false;
    switch (r.kind) {
        case detail::DriveResult::Kind::Done:
            if (r.code == CURLE_OK) {
                ok = true;
            } else if (dl.writeFailed) {
                error = "Cannot write " + request.localPath + ": " + std::strerror(dl.writeErrno);
            } else {
                // In active mode curl's error buffer can hold stale text; the
                // server's refusal says what went wrong once we are connected.
                error = curl_easy_strerror(r.code);
                if (!dl.lastRefusal.empty()) {
                    error += ": " + dl.lastRefusal;
                } else if (*errorBuffer) {
                    error += ": ";
                    error += errorBuffer;
                }
            }
            break;
        case detail::DriveResult::Kind::Aborted:
            error = "Download aborted while waiting";
            if (!r.detail.empty()) error += " (" + r.detail + ")";
            break;
        case detail::DriveResult::Kind::IdleTimeout:
            error = "Download timed out";
            break;
        case detail::DriveResult::Kind::MultiError:
            error = "libcurl multi interface: " + r.detail;
            break;
    }

    if (::close(dl.fd) != 0 && ok) {
        error = "Cannot write " + request.localPath + ": " + std::strerror(errno);
        ok = false;
    }
    if (ok && std::rename(tempName.c_str(), request.localPath.c_str()) != 0) {
        error = "Cannot replace " + request.localPath + ": " + std::strerror(errno);
        ok = false;
    }
    if (!ok) ::unlink(tempName.c_str());
    return ok;
}

}  // namespace facedesk
