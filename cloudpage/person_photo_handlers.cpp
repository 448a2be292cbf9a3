// The person and photo groups of the cloud page. Every button sends fixed
// samples; the person and photo boxes are never read.
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "cloudpage/cloud_page.h"
#include "common/base64.h"
#include "common/image_ops.h"

using facedesk::HttpMethod;

namespace {

// "照片注册" sends what "调整照片大小" writes. The two names differ in letter
// case only and mean one file, which an installer may have placed under
// either spelling: both buttons take the one that exists ("Photo2.jpg" first),
// and the resize writes "photo2.jpg" when there is none.
constexpr const char* kResizeSource = "photo.bmp";
constexpr const char* kPhotoSpellings[] = {"Photo2.jpg", "photo2.jpg"};

const char* photoFile() {
    for (const char* name : kPhotoSpellings) {
        std::error_code ec;
        if (std::filesystem::exists(name, ec)) return name;
    }
    return kPhotoSpellings[1];
}

std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("Cannot open file \"" + path + "\".");
    std::string bytes;
    char chunk[65536];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) bytes.append(chunk, in.gcount());
    // A directory opens but cannot be read; a failed read must not send half a photo.
    if (in.bad() || !in.eof()) throw std::runtime_error("Cannot read file \"" + path + "\".");
    return bytes;
}

std::string photoToSend() {
    const char* name = photoFile();
    std::error_code ec;
    if (!std::filesystem::exists(name, ec)) {
        throw std::runtime_error("Cannot open file \"Photo2.jpg\" or \"photo2.jpg\".");
    }
    return readWholeFile(name);
}

}  // namespace

// "人员录入"
void CloudPage::BitBtn5Click() {
    const auto& s = settings().samples;
    sendPageRequest({HttpMethod::Post,
                     {"person"},
                     {{"name", s.personName}, {"idNo", s.personIdNo}, {"phone", s.personPhone}}});
}

// "人员删除"
void CloudPage::BitBtn6Click() {
    const auto& person = settings().samples.person2;
    sendPageRequest({HttpMethod::Delete, {"person", person}, {{"guid", person}}});
}

// "人员查询"
void CloudPage::BitBtn7Click() {
    const auto& person = settings().samples.person1;
    sendPageRequest({HttpMethod::Get, {"person", person}, {{"guid", person}}});
}

// "人员设备受权"
void CloudPage::BitBtn16Click() {
    const auto& s = settings().samples;
    sendPageRequest({HttpMethod::Post,
                     {"person", s.person3, "devices"},
                     {{"guid", s.person3}, {"deviceKeys", s.device1}}});
}

// "人员设备销权"
void CloudPage::BitBtn17Click() {
    const auto& s = settings().samples;
    sendPageRequest({HttpMethod::Post,
                     {"person", s.person4, "devices", "delete"},
                     {{"guid", s.person4}, {"deviceKeys", s.device2}}});
}

// "人员授权设备查询": the first page of the person list.
void CloudPage::BitBtn25Click() {
    sendPageRequest({HttpMethod::Get, {"people", "20-0"}, {{"length", "20"}, {"index", "0"}}});
}

// "照片注册": the file is read before anything is sent.
void CloudPage::BitBtn8Click() {
    const std::string img = facedesk::base64EncodeLines(photoToSend());
    const auto& person = settings().samples.person5;
    sendPageRequest({HttpMethod::Post,
                     {"person", person, "face"},
                     {{"guid", person}, {"type", "1"}, {"img", img}}});
}

// "照片删除"
void CloudPage::BitBtn9Click() {
    const auto& s = settings().samples;
    sendPageRequest({HttpMethod::Delete,
                     {"person", s.person1, "face", s.photo1},
                     {{"guid", s.photo1}, {"personGuid", s.person1}}});
}

// "照片查询"
void CloudPage::BitBtn10Click() {
    const auto& person = settings().samples.person1;
    sendPageRequest({HttpMethod::Get, {"person", person, "faces"}, {{"guid", person}}});
}

// "照片状态查询"
void CloudPage::BitBtn18Click() {
    const auto& s = settings().samples;
    sendPageRequest({HttpMethod::Get,
                     {"person", s.person6, "face", s.photo2, "state"},
                     {{"personGuid", s.person6}, {"guid", s.photo2}}});
}

// "开启注册模式": the task id that "拍照注册" sends back.
void CloudPage::BitBtn13Click() {
    const auto& s = settings().samples;
    sendPageRequest({.method = HttpMethod::Post,
                     .path = {"person", s.person1, "device", s.device3, "registeration", "state"},
                     .fields = {{"deviceKey", s.device3}, {"personGuid", s.person1}},
                     .onData = [this](const std::string& data) { taskId = data; }});
}

// "拍照注册"
void CloudPage::BitBtn14Click() {
    const auto& s = settings().samples;
    sendPageRequest({HttpMethod::Post,
                     {"person", s.person1, "device", s.device3, "registeration"},
                     {{"deviceKey", s.device3}, {"personGuid", s.person1}, {"taskId", taskId}}});
}

// "调整照片大小": landscape to 640x480, portrait and square to 480x640; the
// aspect ratio is not kept.
void CloudPage::BitBtn19Click() {
    int width = 0, height = 0;
    if (!facedesk::imageFileSize(kResizeSource, width, height)) {
        throw std::runtime_error(std::string("Cannot decode the image file \"") + kResizeSource +
                                 "\".");
    }
    const bool landscape = width > height;
    std::string error;
    if (!facedesk::scaleImageFileToJpeg(kResizeSource, photoFile(), landscape ? 640 : 480,
                                        landscape ? 480 : 640, error)) {
        throw std::runtime_error(error);
    }
}
