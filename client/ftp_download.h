#pragma once
// Internal to the client: one photo download from a terminal's FTP service
// on libcurl.
#include <string>
#include <vector>

#include "client/http_transport.h"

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
};

// Anonymous login with an empty password, active mode, binary, one CWD to the
// directory, RETR, QUIT. The local file is written to a temporary name beside
// it and renamed on success, so a failure leaves an existing file intact.
// Returns false with a readable `error`.
bool downloadFtpFile(const FtpDownload& request, const WaitHook& hook, std::string& error);

}  // namespace facedesk
