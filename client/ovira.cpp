// TOvira core: construction, wait hook, Offline_initialize and the
// first operation. The LAN mechanism is in lan_exchange.cpp, the operations in
// lan_*.cpp, the cloud operations in cloud_*.cpp.
#include "client/ovira.h"

#include "client/lan_catalog.h"

namespace facedesk {

TOvira::TOvira(const Settings& settings)
    : UrlRoot(settings.cloudUrlRoot),
      settings_(settings),
      IdHTTP(HttpTransportOptions{.deadlineMs = settings.httpDeadlineMs,
                                  .replyCapBytes = settings.httpReplyCapBytes}) {}

// Members clean up after themselves: the transport closes its connection; a
// download never outlives its call, so no FTP session is left to QUIT.
TOvira::~TOvira() = default;

void TOvira::setWaitHook(WaitHook hook) {
    waitHook_ = hook;
    IdHTTP.setWaitHook(std::move(hook));
}

void TOvira::setNotifier(Notifier notifier) {
    notifier_ = std::move(notifier);
}

bool TOvira::busy() const {
    return IdHTTP.busy() || downloading_;
}

void TOvira::Offline_initialize(const std::string& DeviceIP, const std::string& PassWord) {
    // Another address may be another terminal; a new password is not.
    if (DeviceIP != OfflineDeviceIP) serial_.clear();
    OfflineDeviceIP = DeviceIP;
    OfflineUrl = "http://" + DeviceIP + ":" + std::to_string(settings_.terminalHttpPort) + "/";
    OfflinePass = PassWord;
}

bool TOvira::Offline_getDeviceKey(std::string& reData) {
    return lanCall("getDeviceKey", {}, {&reData});
}

}  // namespace facedesk
