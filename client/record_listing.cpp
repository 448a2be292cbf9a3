/*
 * Checks the JSON of two query replies and flattens each array element into one comma-separated
 * line plus one photo entry. Both listings parse first, test the outer shape, then walk the array
 * in order and stop at the first element that does not fit. The member readers leave their message
 * in the result's own error text, and the loops put the element's position in front of it. ok is
 * set last, so after a failure the vectors may still hold the elements before the bad one.
 */
#include "client/record_listing.h"

#include <cinttypes>
#include <cstdio>
#include <exception>

#include "client/reply_reader.h"
#include "common/decimal.h"
#include "common/time_stamps.h"

namespace facedesk {

using nlohmann::ordered_json;

std::string fileNameOfPath(std::string_view path) {
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

namespace {

// A member that is absent reads as empty or 0, as the terminal's lists
// leave members out freely; a member of another type is a shape error.
bool readString(const ordered_json& obj, const char* key, std::string& out, std::string& error) {
    // find also returns end() for a value that is not an object, so callers test is_object first;
    // otherwise a wrong shape would read as empty.
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) {
        out.clear();
        return true;
    }
    if (it->is_string()) {
        out = it->get<std::string>();
        return true;
    }
    // A number is taken as its JSON text, so time may arrive as 1700000000000 or as
    // "1700000000000" and reaches the decimal parser the same way.
    if (it->is_number()) {
        out = it->dump();
        return true;
    }
    error = std::string("成员 ") + key + " 不是文本";
    return false;
}

bool readInt(const ordered_json& obj, const char* key, std::int64_t& out, std::string& error) {
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) {
        out = 0;
        return true;
    }
    // 3 passes, but 3.0 is held as a floating-point value and becomes an error.
    if (it->is_number_integer()) {
        out = it->get<std::int64_t>();
        return true;
    }
    error = std::string("成员 ") + key + " 不是整数";
    return false;
}

// Through the reply reader's nesting guard: a list nested thousands of levels
// deep is an error here, not a stack overflow in a later writer.
bool parse(const std::string& data, ordered_json& out, std::string& error) {
    try {
        out = parseReply(data);
        return true;
    } catch (const std::exception& e) {
        out = nullptr;
        error = std::string("数据不是有效的 JSON：") + e.what();
        return false;
    }
}

}  // namespace

RecordListing listRecords(const std::string& data) {
    RecordListing result;
    ordered_json page;
    if (!parse(data, page, result.error)) return result;
    if (!page.is_object()) {
        result.error = "数据不是对象";
        return result;
    }
    const auto info = page.find("pageInfo");
    if (info == page.end() || !info->is_object()) {
        result.error = "缺少对象 pageInfo";
        return result;
    }
    std::int64_t index = 0, length = 0, total = 0, size = 0;
    // The chain stops at the first member of a wrong type, so error names that one. An empty
    // pageInfo object passes and prints four zeros.
    if (!readInt(*info, "index", index, result.error) ||
        !readInt(*info, "length", length, result.error) ||
        !readInt(*info, "total", total, result.error) ||
        !readInt(*info, "size", size, result.error)) {
        return result;
    }
    const auto records = page.find("records");
    if (records == page.end() || !records->is_array()) {
        result.error = "缺少数组 records";
        return result;
    }

    // 38 fixed characters plus four 64-bit values of at most 20 characters make 118, so the text
    // fits with its terminator.
    char buf[160];
    std::snprintf(buf, sizeof buf,
                  "pageInfo: index:%" PRId64 ",length:%" PRId64 ",total:%" PRId64 ",size:%" PRId64
                  ";",
                  index, length, total, size);
    result.pageLine = buf;

    result.recordLines.reserve(records->size());
    result.photos.reserve(records->size());
    std::size_t n = 0;
    for (const auto& record : *records) {
        ++n;
        const std::string where = "第 " + std::to_string(n) + " 条记录：";
        if (!record.is_object()) {
            result.error = where + "不是对象";
            return result;
        }
        std::string personId, time, path, type;
        std::int64_t state = 0;
        if (!readString(record, "personId", personId, result.error) ||
            !readString(record, "time", time, result.error) ||
            !readString(record, "path", path, result.error) ||
            !readInt(record, "state", state, result.error) ||
            !readString(record, "type", type, result.error)) {
            result.error = where + result.error;
            return result;
        }
        const auto parsed = parseDecimal<std::int64_t>(time);
        if (!parsed) {
            result.error = where + "time \"" + time + "\" 不是整数";
            return result;
        }
        // The limits are the UTC ones for those years, -62135596800000 and 253402300799999, each
        // moved back 28800000 ms, so they mark whole years on a clock eight hours ahead of UTC.
        const std::int64_t ms = *parsed;
        // Years 1 to 9999 only: beyond them the date arithmetic would overflow.
        if (ms < -62135625600000 || ms > 253402271999999) {
            result.error = where + "time " + time + " 超出范围";
            return result;
        }
        std::string fileName = fileNameOfPath(path);
        std::string line;
        line.reserve(personId.size() + path.size() * 2 + type.size() + 40);
        // In the state column, narrowing keeps the low 32 bits: 4294967295 prints as -1.
        line.append(personId)
            .append(",")
            .append(formatShortDateTime(MsToDateTime(ms)))
            .append(",")
            .append(path)
            .append(",")
            .append(fileName)
            .append(",")
            // Shown as a 32-bit integer, as the terminal defines it.
            .append(std::to_string(static_cast<std::int32_t>(state)))
            .append(",")
            .append(type);
        result.recordLines.push_back(std::move(line));
        // path and fileName may be moved from only now, after the line has copied them. A record
        // without a path still adds an entry with two empty strings, so photos and recordLines
        // keep matching indexes.
        result.photos.push_back({std::move(path), std::move(fileName)});
    }
    result.ok = true;
    return result;
}

// The array is parsed straight into the result, so faces keeps members that are not read here and
// stays filled when a later element fails; a text that does not parse leaves it null.
FaceListing listFaces(const std::string& data) {
    FaceListing result;
    if (!parse(data, result.faces, result.error)) return result;
    if (!result.faces.is_array()) {
        result.error = "数据不是数组";
        return result;
    }
    std::size_t n = 0;
    for (const auto& face : result.faces) {
        ++n;
        std::string personId, faceId, path;
        if (!face.is_object()) {
            result.error = "第 " + std::to_string(n) + " 个人脸：不是对象";
            return result;
        }
        if (!readString(face, "personId", personId, result.error) ||
            !readString(face, "faceId", faceId, result.error) ||
            !readString(face, "path", path, result.error)) {
            result.error = "第 " + std::to_string(n) + " 个人脸：" + result.error;
            return result;
        }
        result.faceLines.push_back(personId + "," + faceId + "," + path);
        std::string fileName = fileNameOfPath(path);
        result.photos.push_back({std::move(path), std::move(fileName)});
    }
    result.ok = true;
    return result;
}

}  // namespace facedesk
