/*
 * Sends the requests about a person's photos through cloudRequest() and, separately, shrinks a
 * photo file on disk. resizePhoto() contacts no server and leaves rltMsg alone; a caller who wants
 * a smaller upload runs it before preparing `img`, which CreatePhoto sends as given.
 */
#include <cmath>
#include <string>
#include <utility>

#include "client/cloud_data.h"
#include "client/ovira.h"
#include "common/image_ops.h"

namespace facedesk {

bool TOvira::CreatePhoto(const std::string& userGuid, const std::string& img, std::uint8_t imgType,
                         std::string& imgGuid, std::string& reData) {
    // to_string widens the 8-bit type to int, so 2 is sent as "2" and not as a character code.
    return cloudRequest(HttpMethod::Post, {"person", userGuid, "face"},
                        {{"guid", userGuid}, {"img", img}, {"type", std::to_string(imgType)}},
                        [&](const std::string& data) {
                            CloudCreated created = cloudCreatedObject(data);
                            imgGuid = std::move(created.guid);
                            reData = std::move(created.json);
                        });
}

bool TOvira::DeletePhoto(const std::string& userGuid, const std::string& photoGuid) {
    return cloudRequest(HttpMethod::Delete, {"person", userGuid, "face", photoGuid},
                        {{"guid", photoGuid}, {"personGuid", userGuid}});
}

bool TOvira::QueryPhoto(const std::string& userGuid, std::string& reData) {
    return cloudRequest(HttpMethod::Get, {"person", userGuid, "faces"}, {{"guid", userGuid}},
                        [&](const std::string& data) { reData = cloudDataAsJson(data); });
}

bool TOvira::PhotoState(const std::string& userGuid, const std::string& photoGuid,
                        std::string& reData) {
    return cloudRequest(HttpMethod::Get, {"person", userGuid, "face", photoGuid, "state"},
                        {{"personGuid", userGuid}, {"guid", photoGuid}},
                        [&](const std::string& data) { reData = cloudDataAsJson(data); });
}

namespace {

// 640 * ratio (or 480 * ratio), the ratio taken in floating point first; an
// exact half goes to the even neighbour (nearbyint under the default mode).
int scaledSide(int limit, int side, int other) {
    // Both operands are converted first; an integer division would give 0 for any side shorter
    // than the other.
    const double ratio = static_cast<double>(side) / static_cast<double>(other);
    return static_cast<int>(std::nearbyint(ratio * limit));
}

}  // namespace

bool TOvira::resizePhoto(const std::string& imgFile) {
    int width = 0;
    int height = 0;
    if (!imageFileSize(imgFile, width, height) || width <= 0 || height <= 0) return false;
    int newWidth = width;
    int newHeight = height;
    // The longer side selects the limit, and the other side follows in proportion: 1280x960
    // becomes 640x480 and 900x1200 becomes 360x480. A square takes the second branch, so 600x600
    // becomes 480x480. Sizes within the limit are never enlarged.
    if (width > height) {
        if (width > 640) {
            newWidth = 640;
            newHeight = scaledSide(640, height, width);
        }
    } else if (height > 480) {
        newHeight = 480;
        newWidth = scaledSide(480, width, height);
    }
    // A very narrow picture can round to nothing: 3000x1 gives a height of 0.21, hence 0, and is
    // refused with the file untouched.
    if (newWidth <= 0 || newHeight <= 0) return false;
    // Rewritten as JPEG even when the size stays.
    std::string error;
    // Source and target are the same path, so the original picture is replaced. The error text
    // ends here; the caller sees only false.
    return scaleImageFileToJpeg(imgFile, imgFile, newWidth, newHeight, error);
}

}  // namespace facedesk
