// Record and face listings and the face.json writer: any data text a
// terminal might hand back from findRecords, findICRecords or face/find.
// A listing never throws; what it lists is consistent; face.json is plain
// printable ASCII that reads back as the same value.
#include <cstddef>
#include <cstdint>
#include <string>

#include "client/record_listing.h"
#include "client/reply_reader.h"
#include "common/json_escape.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace facedesk;
    const std::string text(reinterpret_cast<const char*>(data), size);

    const RecordListing records = listRecords(text);
    FUZZ_CHECK(records.ok != !records.error.empty());
    if (records.ok) {
        FUZZ_CHECK(records.recordLines.size() == records.photos.size());
        FUZZ_CHECK(records.pageLine.starts_with("pageInfo: index:"));
    }
    for (const auto& photo : records.photos) {
        FUZZ_CHECK(photo.fileName.find('/') == std::string::npos);
    }

    const FaceListing faces = listFaces(text);
    FUZZ_CHECK(faces.ok != !faces.error.empty());
    if (faces.ok) FUZZ_CHECK(faces.faceLines.size() == faces.photos.size());
    if (!faces.faces.is_array()) return 0;

    // What the face query writes to ./face.json.
    const std::string file = writeEscapedJson(faces.faces);
    for (std::size_t i = 0; i < file.size(); ++i) {
        FUZZ_CHECK(file[i] >= 0x20 && file[i] < 0x7F);
        if (file[i] == '/') FUZZ_CHECK(i > 0 && file[i - 1] == '\\');
    }
    try {
        FUZZ_CHECK(parseReply(file) == faces.faces);
    } catch (const nlohmann::json::exception&) {
        FUZZ_CHECK(!"face.json does not read back");
    }
    return 0;
}
