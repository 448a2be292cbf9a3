#pragma once
// Turns the data texts of the record and face queries into panel lines and
// the list of photos to download. A data text of an unexpected shape, or
// nested deeper than the reply reader allows, gives a readable error instead
// of a listing: nothing sensible can be listed then.
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace facedesk {

// The part of a photo path after its last "/" (the whole path without one).
std::string fileNameOfPath(std::string_view path);

struct PhotoToFetch {
    std::string path;      // the photo's URL on the terminal
    std::string fileName;  // the local and remote file name
};

struct RecordListing {
    bool ok = false;
    std::string error;  // why nothing can be listed, when !ok
    std::string pageLine;
    std::vector<std::string> recordLines;
    std::vector<PhotoToFetch> photos;
};

// The data text of findRecords / findICRecords.
RecordListing listRecords(const std::string& data);

struct FaceListing {
    bool ok = false;
    std::string error;
    nlohmann::ordered_json faces;  // the parsed array, for ./face.json
    std::vector<std::string> faceLines;
    std::vector<PhotoToFetch> photos;
};

// The data text of face/find.
FaceListing listFaces(const std::string& data);

}  // namespace facedesk
