// The application, device and parameter groups of the cloud page. Every
// button sends fixed samples; the device and parameter boxes are never read.
#include "client/cloud_sign.h"
#include "cloudpage/cloud_page.h"
#include "common/time_stamps.h"
#include "ui_cloud_page.h"

using facedesk::HttpMethod;

// "鉴权": the only request without the common fields; its token is the one
// every other button of the page sends.
void CloudPage::BitBtn1Click() {
    const std::string key = ui->Edit3->text().toStdString();
    const std::string secret = ui->Edit4->text().toStdString();
    const std::string timestamp = facedesk::cloudTimestamp(facedesk::nowLocal());
    sendPageRequest({.method = HttpMethod::Post,
                     .path = {"auth"},
                     .fields = {{"appKey", key},
                                {"timestamp", timestamp},
                                {"sign", facedesk::cloudSign(key, timestamp, secret)}},
                     .commonFields = false,
                     .onData = [this](const std::string& data) {
                         token = data;
                         ui->Edit5->setText(QString::fromStdString(data));
                     }});
}

// "设备创建"
void CloudPage::BitBtn2Click() {
    const auto& s = settings().samples;
    sendPageRequest({HttpMethod::Post,
                     {"device"},
                     {{"deviceKey", s.device4}, {"name", "测试人脸机"}, {"tag", s.deviceTag}}});
}

// "设备删除"
void CloudPage::BitBtn3Click() {
    const auto& device = settings().samples.device4;
    sendPageRequest({HttpMethod::Delete, {"device", device}, {{"deviceKey", device}}});
}

// "设备绑定"
void CloudPage::BitBtn4Click() {
    sendPageRequest(
        {HttpMethod::Post, {"device", "binding"}, {{"deviceKey", settings().samples.device4}}});
}

// "设备禁用"
void CloudPage::BitBtn24Click() {
    sendPageRequest(
        {HttpMethod::Post, {"device", "disabling"}, {{"deviceKey", settings().samples.device4}}});
}

// "设备启用"
void CloudPage::BitBtn11Click() {
    sendPageRequest(
        {HttpMethod::Post, {"device", "enabling"}, {{"deviceKey", settings().samples.device4}}});
}

// "设备查询"
void CloudPage::BitBtn12Click() {
    const auto& device = settings().samples.device1;
    sendPageRequest({HttpMethod::Get, {"device", device}, {{"deviceKey", device}}});
}

// "设备同步"
void CloudPage::BitBtn15Click() {
    sendPageRequest({HttpMethod::Post,
                     {"device", "synchronization"},
                     {{"deviceKey", settings().samples.device4}}});
}

// "设备授权人员": the device's person list, a request only the page sends.
void CloudPage::BitBtn27Click() {
    const auto& device = settings().samples.device1;
    sendPageRequest({HttpMethod::Get, {"device", device, "people"}, {{"deviceKey", device}}});
}

// "查询设备配置"
void CloudPage::BitBtn28Click() {
    const auto& device = settings().samples.device3;
    sendPageRequest({HttpMethod::Get, {"device", device, "setting"}, {{"deviceKey", device}}});
}

// "修改设备配置": no display or serial-port template, so those fields stay out.
void CloudPage::Button2Click() {
    const auto& device = settings().samples.device4;
    sendPageRequest({HttpMethod::Put,
                     {"device", device, "setting"},
                     {{"deviceKey", device},
                      {"ttsModType", "100"},
                      {"ttsModContent", "识别成功"},
                      {"displayModType", "1"},
                      {"displayModContent", ""},
                      {"comModType", "1"},
                      {"comModContent", ""},
                      {"recDisModType", "3"}}});
}
