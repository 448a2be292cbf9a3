#pragma once
// Reading the "data" member of a successful platform reply, given as text.
// Each function throws (with a readable what()) when the data cannot be read
// as asked, which the request turns into a failure.
#include <string>

namespace facedesk {

// The data parsed as JSON and written back as compact text, so a string
// holding JSON and the same object give the same result.
std::string cloudDataAsJson(const std::string& dataText);

// The data as a JSON object: its member "guid" as text (empty when missing)
// and the whole object as compact text.
struct CloudCreated {
    std::string guid;
    std::string json;
};
CloudCreated cloudCreatedObject(const std::string& dataText);

}  // namespace facedesk
