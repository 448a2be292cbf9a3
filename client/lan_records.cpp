// Recognition records and the photo download.
#include <exception>

#include "client/exchange_recording.h"
#include "client/ftp_download.h"
#include "client/lan_catalog.h"
#include "client/ovira.h"

namespace facedesk {

// The limits fit what recordRange returns, "0" twice meaning no limit; a personId of -1 asks for
// every person's records.
bool TOvira::Offline_findRecords(const std::string& persongId, std::int32_t length,
                                 std::int32_t index, const std::string& startTime,
                                 const std::string& endTime, std::string& reData) {
    return lanCall("findRecords", {persongId, length, index, startTime, endTime}, {&reData});
}

bool TOvira::Offline_findICRecords(const std::string& persongId, std::int32_t length,
                                   std::int32_t index, const std::string& startTime,
                                   const std::string& endTime, std::string& reData) {
    return lanCall("findICRecords", {persongId, length, index, startTime, endTime}, {&reData});
}

bool TOvira::Offline_deleteRecords(const std::string& time, std::string& reData) {
    return lanCall("deleteRecords", {time}, {&reData});
}

// Milliseconds need 64 bits: a signed 32-bit count would run out after about 25 days.
bool TOvira::Offline_deleteRecordsByUnixTime(std::int64_t unixTime, std::string& reData) {
    return lanCall("deleteRecordsByUnixTime", {unixTime}, {&reData});
}

bool TOvira::Offline_DownloadImg(const std::string& ftpUrl, const std::string& ASourceFile,
                                 const std::string& ADestFile) {
    // The URL gives only the directory: the terminal is reached at its own
    // address and port 8010, whatever host and port the URL names.
    if (busy()) {
        // Refused before downloading_ is touched, so the request already running keeps its busy
        // state.
        rltMsg = "Another request is still outstanding on this connection";
        lastExchange_ = ExchangeOutcome{};
        return false;
    }
    // Makes busy() true while waitHook_ runs, so a download started from inside the hook is
    // refused.
    downloading_ = true;
    FtpTransfer transfer;
    std::string operation;
    // No error may escape, and the client must not stay busy after one.
    try {
        // The first bytes are kept just for the recorder, which reads them below as responseBody.
        const FtpDownload request{.host = OfflineDeviceIP,
                                  .port = settings_.terminalFtpPort,
                                  .directory = ftpDirectoryOf(ftpUrl),
                                  .remoteName = ASourceFile,
                                  .localPath = ADestFile,
                                  .capBytes = settings_.ftpPhotoCapBytes,
                                  .lowSpeedBytesPerSecond = settings_.ftpLowSpeedBytesPerSecond,
                                  .lowSpeedTimeS = settings_.ftpLowSpeedTimeS,
                                  .deadlineMs = settings_.ftpDeadlineMs,
                                  .keepBeginning = settings_.recorder != nullptr};
        // Declared outside the try block so the record can use it; it stays empty if building the
        // request throws.
        operation = request.directory + "/" + request.remoteName;
        transfer = downloadFtpFile(request, waitHook_);
    } catch (const std::exception& e) {
        // Turns the exception into an ordinary failed transfer, so the outcome, message and record
        // below need no second path.
        transfer.transport.outcome = TransportOutcome::LocalError;
        transfer.transport.error = e.what();
    }
    downloading_ = false;
    // This and `ok` must be read before transfer.transport is moved into the record.
    lastExchange_ = ExchangeOutcome{transfer.transport.outcome, transfer.transport.status};
    const bool ok = transfer.transport.ok();
    if (!ok) rltMsg = transfer.transport.error;  // written only on failure
    if (settings_.recorder) {
        const std::string peer = OfflineDeviceIP + ":" + std::to_string(settings_.terminalFtpPort);
        // Failed transfers are recorded too. Just the transport part is moved; url, beginning and
        // bytes are separate members and stay readable.
        recordExchange(*settings_.recorder,
                       {.kind = ExchangeKind::Ftp,
                        .peer = peer,
                        .serial = serial_,
                        .operation = operation,
                        .method = "RETR",
                        .url = transfer.url,
                        .responseBody = transfer.beginning,
                        .responseBodySize = transfer.bytes},
                       std::move(transfer.transport));
    }
    return ok;
}

}  // namespace facedesk
