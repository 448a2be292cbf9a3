#pragma once
// Internal to the client: one photo download from a terminal's FTP service
// on libcurl.
#include <cstddef>
#include <string>
#include <vector>

#include "client/http_transport.h"
#include "client/transport_outcome.h"

namespace facedesk {

// "/" + pieces four to second-last of the URL split at "/"
// (empty pieces kept); fewer than five pieces give an empty directory.
std::string ftpDirectoryOf(const std::string& ftpUrl);

// A plain file name: not empty, not "." or "..", no "/" or "\", no control
// bytes. The terminal chooses remote names; they must not steer local writes.
bool isPlainFileName(const std::string& name);

struct FtpDownload {
    std::string host;
    int port = 8010;
    std::string directory;   // absolute ("/a/b"); empty: stay in the login directory
    std::string remoteName;  // a plain file name
    std::string localPath;
    std::size_t capBytes = 64 * 1024 * 1024;  // largest photo; 0: no limit
    long lowSpeedBytesPerSecond = 1024;       // slower than this for lowSpeedTimeS: given up
    long lowSpeedTimeS = 15;
    long deadlineMs = 120000;    // the whole download; 0: no limit
    bool keepBeginning = false;  // keep the photo's first bytes (for the recording point)
};

struct FtpTransfer {
    TransportResult transport;  // status: the service's last reply code
    std::string url;            // what was asked of curl
    std::size_t bytes = 0;      // photo bytes received
    std::string beginning;      // the first kRecordedBodyLimit bytes, when asked for
};

// Anonymous login with an empty password, active mode, binary, one CWD to the
// directory, SIZE, RETR, QUIT. The local file is written to a temporary name
// beside it and renamed on success, so a failure leaves an existing file
// intact and no partial file behind. A photo larger than the cap is refused
// on its SIZE, or cut off once the stream passes the cap.
FtpTransfer downloadFtpFile(const FtpDownload& request, const WaitHook& hook);

}  // namespace facedesk
