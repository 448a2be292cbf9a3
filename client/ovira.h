#pragma once
// TOvira: the console's client for one face-recognition terminal (LAN
// operations, "Offline_*") and for the cloud open platform. Every operation
// returns true on the peer's success; text results travel in out-parameters
// written on success only; rltMsg tells what happened last. Errors never
// escape, except the silent abort of the cloud token step.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "client/device_config.h"
#include "client/exchange_recording.h"
#include "client/http_transport.h"
#include "common/settings.h"

namespace facedesk {

struct LanOperation;
struct LanArg;
struct EncodedRequest;

// Ends a user action without any further message (the window's handler guard
// discards it). Thrown only by the cloud token step, after its message box.
class SilentAbort : public std::exception {
public:
    const char* what() const noexcept override { return "silent abort"; }
};

// The window's message boxes, as seen from the core.
using Notifier = std::function<void(const std::string& text)>;

class TOvira {
public:
    // Create: nothing is sent.
    explicit TOvira(const Settings& settings = Settings{});
    virtual ~TOvira();
    TOvira(const TOvira&) = delete;
    TOvira& operator=(const TOvira&) = delete;

    std::string UrlRoot;
    std::string versionNo = "v1";
    std::string appId;
    std::string appKey;
    std::string appSecret;
    std::string rltMsg;
    std::string OfflineDeviceIP;
    std::string OfflineUrl;
    std::string OfflinePass;

    // Called at least every 250 ms while a request waits; false aborts it.
    void setWaitHook(WaitHook hook);
    // Shows the cloud token step's message boxes.
    void setNotifier(Notifier notifier);
    // True while a request or download is outstanding.
    bool busy() const;
    // The body of the last HTTP reply as it arrived (empty when none came),
    // for callers that show the terminal's own reply, such as the command line.
    const std::string& lastReply() const { return Response; }
    // How the last exchange ended (LAN, cloud or photo download), so a caller
    // tells an absent terminal from a refusing one without reading rltMsg.
    // Empty before the first exchange and after forgetLastExchange(); a call
    // refused while another is outstanding counts as NotSent.
    const std::optional<ExchangeOutcome>& lastExchange() const { return lastExchange_; }
    void forgetLastExchange() { lastExchange_.reset(); }

    // --- LAN: one catalogue row (client/lan_catalog.h) ---------------------
    // Sends `op` with "pass" and its fields made from `args` (one per
    // parameter, in order), reads the reply by the row's rules and fills
    // `outs` (one per yield of the row). The Offline_ methods below are this
    // call with their own row.
    bool lanCall(const LanOperation& op, const std::vector<LanArg>& args,
                 std::span<std::string* const> outs = {});

    // --- LAN: core -------------------------------------------------------
    void Offline_initialize(const std::string& DeviceIP, const std::string& PassWord);
    bool Offline_getDeviceKey(std::string& reData);

    // --- LAN: persons and faces ------------------------------------------
    bool Offline_createPerson(const std::string& id, const std::string& name,
                              const std::string& idcardNum, std::string& guid, std::string& reData);
    bool Offline_personCreate(const std::string& id, const std::string& name,
                              const std::string& idcardNum, std::string& guid, std::string& reData);
    bool Offline_personUpdate(const std::string& id, const std::string& name,
                              const std::string& idcardNum);
    bool Offline_deletePerson(const std::string& id);
    bool Offline_findPerson(const std::string& id, std::string& reData);
    bool Offline_createFace(const std::string& personId, const std::string& faceId,
                            const std::string& imgBase64, std::string& faceGuid,
                            std::string& reData);
    bool Offline_faceCreate(const std::string& personId, const std::string& faceId,
                            const std::string& imgBase64, std::string& faceGuid,
                            std::string& reData);
    bool Offline_faceUpdate(const std::string& personId, const std::string& faceId,
                            const std::string& imgBase64);
    bool Offline_deleteFace(const std::string& faceid);
    bool Offline_takeimgFace(const std::string& personId);
    bool Offline_findFace(const std::string& personId, std::string& reData);
    bool Offline_ClearFace(const std::string& personId);
    bool Offline_icCardRegist(const std::string& personId, std::string& reData);

    // --- LAN: access times and validity ----------------------------------
    bool Offline_createPasstime(const std::string& personId, const std::string& passtime1,
                                const std::string& passtime2, const std::string& passtime3);
    bool Offline_deletePasstime(const std::string& personId);
    bool Offline_createPermissions(const std::string& personId, const std::string& time);
    bool Offline_deletePermissions(const std::string& personId);

    // --- LAN: records and photos -----------------------------------------
    bool Offline_findRecords(const std::string& persongId, std::int32_t length, std::int32_t index,
                             const std::string& startTime, const std::string& endTime,
                             std::string& reData);
    bool Offline_findICRecords(const std::string& persongId, std::int32_t length,
                               std::int32_t index, const std::string& startTime,
                               const std::string& endTime, std::string& reData);
    bool Offline_deleteRecords(const std::string& time, std::string& reData);
    bool Offline_deleteRecordsByUnixTime(std::int64_t unixTime, std::string& reData);
    bool Offline_DownloadImg(const std::string& ftpUrl, const std::string& ASourceFile,
                             const std::string& ADestFile);

    // --- LAN: configuration and display ----------------------------------
    bool Offline_setConfig(const DeviceConfig& config, std::string& reData);
    bool Offline_changeLogo(const std::string& imgBase64);
    bool Offline_setScreenOrt(std::int32_t orientation, std::string& reData);
    bool Offline_setScreenMode(std::int32_t screenMode);
    bool Offline_setActScreenImg(const std::string& imgBase64);
    bool Offline_setBigScreenInfo(const std::string& info);

    // --- LAN: administration ---------------------------------------------
    bool Offline_setPassword(const std::string& oldPass, const std::string& newPass,
                             std::string& reData);
    bool Offline_setNetInfo(std::int32_t isDHCPMod, const std::string& ip,
                            const std::string& geteway, const std::string& subnetMask,
                            const std::string& DNS, std::string& reData);
    bool Offline_setWifi(const std::string& ssId, const std::string& pwd, std::int32_t isDHCPMod,
                         const std::string& ip, const std::string& gateway, const std::string& dns);
    bool Offline_setIdentifyCallBack(const std::string& callbackUrl, std::string& reData);
    bool Offline_setDeviceHeartBeat(const std::string& url, std::string& redata);
    bool Offline_setImgRegCallBack(const std::string& url, std::string& redata);
    bool Offline_restartDevice();
    bool Offline_SetTime(std::string& reData);
    bool Offline_reset(std::string& reData);
    bool Offline_openDoor();

    // --- Cloud: authentication -------------------------------------------
    bool auth(const std::string& versionNo, const std::string& appId);
    // The cached token, or a new one; shows a message and throws SilentAbort
    // when it cannot get one.
    std::string token();

    // --- Cloud: devices --------------------------------------------------
    bool CreateDevice(const std::string& deviceKey, const std::string& name,
                      const std::string& tag);
    bool QueryDevice(const std::string& deviceKey, std::string& reData);
    bool UpdateDevice(const std::string& deviceKey, const std::string& name,
                      const std::string& tag);
    bool EnableDevice(const std::string& deviceKey);
    bool DisableDevice(const std::string& deviceKey);
    bool bindingDevice(const std::string& deviceKey);
    bool disBindingDevice(const std::string& deviceKey);
    bool DeleteDevice(const std::string& deviceKey);
    bool SyncDevice(const std::string& deviceKey);
    bool DevRegPersons(const std::string& deviceKey, const std::string& personGuids);
    bool DevDelPersons(const std::string& deviceKey, const std::string& personGuids);
    bool GetDevSetting(const std::string& deviceKey, std::string& reData);
    bool SetDevSetting(const std::string& deviceKey, std::uint16_t ttsModType,
                       const std::string& ttsModContent, std::uint16_t displayModType,
                       const std::string& displayModContent, std::uint16_t comModType,
                       const std::string& comModContent, std::uint16_t recDisModType);

    // --- Cloud: persons, photos, registration ----------------------------
    bool CreatePerson(const std::string& name, const std::string& idNo, const std::string& phone,
                      std::string& guid, std::string& reData);
    bool DeletePerson(const std::string& guid);
    bool QueryPerson(const std::string& guid, std::string& reData);
    bool PersonDevices(const std::string& guid, const std::string& deviceKeys);
    bool DelPersonDevices(const std::string& guid, const std::string& deviceKeys);
    bool CreatePhoto(const std::string& userGuid, const std::string& img, std::uint8_t imgType,
                     std::string& imgGuid, std::string& reData);
    bool DeletePhoto(const std::string& userGuid, const std::string& photoGuid);
    bool QueryPhoto(const std::string& userGuid, std::string& reData);
    bool PhotoState(const std::string& userGuid, const std::string& photoGuid, std::string& reData);
    bool RegisterationState(const std::string& userGuid, const std::string& deviceKey,
                            std::string& TaskId);
    bool Registeration(const std::string& userGuid, const std::string& deviceKey,
                       const std::string& taskId);
    // Shrinks the picture to at most 640 wide (landscape) or 480 high and
    // rewrites it as JPEG; false on any failure, with nothing else reported.
    bool resizePhoto(const std::string& imgFile);

private:
    Settings settings_;
    HttpTransport IdHTTP;
    std::string tokenCode;
    std::string Response;
    Notifier notifier_;
    // The terminal's serial once getDeviceKey has told it; the recording point
    // names the terminal by it.
    std::string serial_;
    std::optional<ExchangeOutcome> lastExchange_;

    // --- LAN plumbing --------------------------------------------------------
    // lanCall with the row at `path` (client/lan_exchange.cpp).
    bool lanCall(std::string_view path, std::initializer_list<LanArg> args,
                 std::initializer_list<std::string*> outs = {});
    WaitHook waitHook_;  // also drives the FTP download
    bool downloading_ = false;

    // --- Cloud plumbing (shares IdHTTP, Response and rltMsg) ---------------
    using CloudPath = std::initializer_list<std::string_view>;
    using CloudFields = std::initializer_list<std::pair<const char*, std::string>>;
    // Runs on a reply whose result is 1, given its "data" as text. Throws when
    // the data cannot be read as the operation needs; it writes its
    // out-parameters only after everything has been read.
    using CloudSuccess = std::function<void(const std::string& dataText)>;
    // token(), then the application prefix + `path` (its pieces joined by
    // "/"), the common fields and `fields` as form (POST/PUT) or query
    // (GET/DELETE), then the exchange (client/cloud_request.cpp).
    bool cloudRequest(HttpMethod method, CloudPath path, CloudFields fields,
                      const CloudSuccess& onSuccess = {});
    // Sets rltMsg and returns false for a cloud call made while another
    // request of this client is outstanding.
    bool refuseWhileBusy();
    // Sends what is built and reads the envelope; `closeOnError` is false for
    // auth. `operation` names the request for the recording point.
    bool cloudExchange(const EncodedRequest& request, const std::string& operation,
                       const CloudSuccess& onSuccess, bool closeOnError);
};

}  // namespace facedesk
