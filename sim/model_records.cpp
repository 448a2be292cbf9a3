// Recognition records: paging through them and deleting them.
#include "sim/field_checks.h"
#include "sim/model_fields.h"

namespace facedesk::sim {

namespace {

// With the index limit of 1000000 in recordQuery, index * length stays near 1,000,000,000, far
// inside 64 bits.
constexpr std::int64_t kMaxPageLength = 1000;
// 2^50, used as the open upper end of a query and as the largest unixTime accepted for deletion.
constexpr std::int64_t kLatestStamp = 1LL << 50;

// "0" leaves that end of the range open.
bool readBound(TerminalModel::Fields& f, const char* name, std::int64_t open, std::int64_t& bound) {
    const std::string* text = f.find(name);
    if (text == nullptr || text->empty()) return f.missing(name);
    if (*text == "0") {
        bound = open;
        return true;
    }
    const auto stamp = parseDateTimeStamp(*text);
    if (!stamp) return f.invalid(name);
    bound = *stamp;
    return true;
}

}  // namespace

// Scans the records once in stored order, filtering by type, person and time; both ends of the
// time range are included.
LanAnswer TerminalModel::recordQuery(Fields& f, const char* type) {
    std::int64_t length = 0, index = 0, from = 0, to = 0;
    std::string personId;
    const std::string* who = f.find("personId");
    // "-1" asks for everybody's records.
    const bool everybody = who != nullptr && *who == "-1";
    if (!everybody && !f.id("personId", personId)) return fail(f.error);
    if (!f.whole("length", 1, kMaxPageLength, length) || !f.whole("index", 0, 1000000, index) ||
        !readBound(f, "startTime", 0, from) || !readBound(f, "endTime", kLatestStamp, to)) {
        return fail(f.error);
    }
    if (from > to) return fail("开始时间晚于结束时间");
    Json page = Json::array();
    std::int64_t total = 0;
    for (const Record& r : state_.records) {
        if (r.type != type || (!everybody && r.personId != personId) || r.time < from ||
            r.time > to) {
            continue;
        }
        // Here total is the zero-based position among the matches. Index 2 with length 10 takes
        // positions 20 to 29. The scan goes on past the page so that total ends as the full count;
        // a page beyond the end is empty.
        if (total >= index * length && total < (index + 1) * length) {
            page.push_back({{"id", std::to_string(r.id)},
                            {"personId", r.personId},
                            {"time", std::to_string(r.time)},
                            {"path", recordPath(r, badPhotoNames_)},
                            {"state", r.state},
                            {"type", r.type}});
        }
        ++total;
    }
    // The braces are evaluated left to right, so page.size() is read before page is moved; with
    // the two entries swapped, size would be that of a moved-from value.
    const Json data = {
        {"pageInfo",
         {{"index", index}, {"length", length}, {"total", total}, {"size", page.size()}}},
        {"records", std::move(page)}};
    return okData(msg::kOk, data);
}

LanAnswer TerminalModel::findRecords(Fields& f) {
    return recordQuery(f, "face");
}

LanAnswer TerminalModel::findICRecords(Fields& f) {
    return recordQuery(f, "card");
}

LanAnswer TerminalModel::deleteRecords(Fields& f) {
    std::string time;
    if (!f.text("time", time, 19)) return fail(f.error);
    const auto until = parseDateTimeStamp(time);
    if (!until) return fail("参数time无效");
    std::int64_t count = 0;
    // Counted beforehand because the reply is built before the change runs. This test and the one
    // in erase_if must stay the same, or the reported count would be wrong.
    for (const Record& r : state_.records) count += r.time <= *until ? 1 : 0;
    const Json data = count;
    return committed(
        [&](TerminalState& s) {
            std::erase_if(s.records, [&](const Record& r) { return r.time <= *until; });
        },
        okData("记录删除成功", data));
}

// Unlike deleteRecords, the limit itself is excluded: with unixTime 5000 a record at 4999 goes and
// one at 5000 stays.
LanAnswer TerminalModel::deleteRecordsByUnixTime(Fields& f) {
    std::int64_t before = 0;
    if (!f.whole("unixTime", 0, kLatestStamp, before)) return fail(f.error);
    std::int64_t count = 0;
    for (const Record& r : state_.records) count += r.time < before ? 1 : 0;
    const Json data = count;
    return committed(
        [&](TerminalState& s) {
            std::erase_if(s.records, [&](const Record& r) { return r.time < before; });
        },
        okData("记录删除成功", data));
}

}  // namespace facedesk::sim
