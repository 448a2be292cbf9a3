#pragma once
// Pictures of the simulated terminal: small generated JPEG photos for the
// records and faces it takes itself, and strict reading of the pictures the
// console uploads.
#include <cstdint>
#include <string>
#include <string_view>

namespace facedesk::sim {

// A small valid JPEG (a face-like drawing), always the same for one seed.
std::string generatePhoto(std::uint64_t seed);

struct Picture {
    std::string bytes;  // the file's own encoded form (JPEG, BMP, PNG ...)
    int width = 0;
    int height = 0;
};

// Standard Base64 of a picture file, unbroken or in lines (CR LF breaks are
// skipped). False with a readable `error` when the text is not Base64, the
// decoded bytes exceed `maxBytes`, or they are no decodable picture.
bool readPicture(std::string_view base64Text, std::size_t maxBytes, Picture& picture,
                 std::string& error);

// What a terminal reports as a face's feature: a digest of its photo.
std::string featureOf(std::string_view photoBytes);

}  // namespace facedesk::sim
