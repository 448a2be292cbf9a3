#pragma once
// Picture operations on QImage (decode by content, nearest-neighbour scaling,
// JPEG with the encoder's defaults). No application object is needed.
#include <string>

namespace facedesk {

// Decodes `src`, scales it to exactly width x height (nearest neighbour, the
// aspect ratio not kept) and writes it to `dst` as JPEG. On failure returns
// false with a readable `error` and leaves `dst` as it was.
bool scaleImageFileToJpeg(const std::string& src, const std::string& dst, int width, int height,
                          std::string& error);

// Reads the pixel size of an image file; false when it cannot be decoded.
bool imageFileSize(const std::string& file, int& width, int& height);
}  // namespace facedesk
