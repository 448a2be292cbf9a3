/*
 * Turns a reply's data text into compact JSON text, and for created objects also picks out the
 * guid; a parse error is thrown on to the caller.
 */
#include "client/cloud_data.h"

#include <stdexcept>

#include "client/reply_reader.h"

namespace facedesk {

std::string cloudDataAsJson(const std::string& dataText) {
    return compactText(parseReply(dataText));
}

CloudCreated cloudCreatedObject(const std::string& dataText) {
    const Json data = parseReply(dataText);
    if (!data.is_object()) {
        throw std::runtime_error("the reply's data is not a JSON object");
    }
    CloudCreated created;
    const auto it = data.find("guid");
    if (it != data.end() && !it->is_null()) {
        // A guid that is not a string becomes its JSON text: 17 gives "17".
        created.guid = it->is_string() ? it->get<std::string>() : compactText(*it);
    }
    created.json = compactText(data);
    return created;
}

}  // namespace facedesk
