// One photo from a terminal's FTP service, with the window's safety rules
// (a plain remote file name, a temporary file renamed when whole, the size
// cap and the deadline), which the client's download keeps.
#include <memory>

#include "cli/cli_output.h"
#include "cli/commands.h"
#include "cli/run_recorder.h"
#include "client/ovira.h"

namespace facedesk::cli {

namespace {

// The photo's URL as a reply names it, or a path on the terminal's service.
std::string photoUrl(const std::string& remotePath, const std::string& ip, int port) {
    if (remotePath.starts_with("ftp://")) return remotePath;
    const std::size_t start = remotePath.find_first_not_of('/');
    return "ftp://" + ip + ":" + std::to_string(port) + "/" +
           (start == std::string::npos ? "" : remotePath.substr(start));
}

}  // namespace

int downloadPhoto(const CommandLine& command) {
    catchInterrupts();
    auto recorder = std::make_shared<RunRecorder>(true, !command.harFile.empty());
    Settings settings;
    settings.recorder = recorder;
    const std::string& ip = command.targets.front().ip;
    TOvira client(settings);
    client.setWaitHook([] { return !interrupted(); });
    client.Offline_initialize(ip, "");

    const std::string url = photoUrl(command.remotePath, ip, settings.terminalFtpPort);
    const std::string name = url.substr(url.rfind('/') + 1);
    const std::string file = command.outputFile.empty() ? "./" + name : command.outputFile;
    int status = kExitSuccess;
    if (client.Offline_DownloadImg(url, name, file)) {
        printMessage("saved " + file);
    } else if (interrupted()) {
        printMessage("interrupted");
        status = kExitInterrupted;
    } else {
        const auto exchange =
            recorder->takeLast(ip + ":" + std::to_string(settings.terminalFtpPort));
        const std::string outcome = exchange ? exchange->outcome : std::string();
        // The service refusing (no such file) is the terminal saying no; a
        // name refused before anything was sent is the command line's fault.
        status = outcome == "server-refused" ? kExitRefused
                 : outcome == "not-sent"     ? kExitUsage
                                             : kExitTransport;
        printMessage(ip + ": " + client.rltMsg);
    }
    return command.harFile.empty() ? status : finishHar(command.harFile, *recorder, status);
}

}  // namespace facedesk::cli
