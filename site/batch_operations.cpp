/*
 * Builds the operations that the batch engine runs, and reads the CSV list of persons that one of
 * them needs. Each builder returns a title and a callable that captures its own data; the engine
 * calls it later on a worker thread, once per job, to get the steps for that terminal. Because
 * several workers may call it at the same time, the callables only read what they captured.
 */
#include "site/batch_operations.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>

#include "site/local_address.h"

namespace facedesk {

namespace fs = std::filesystem;

namespace {

// An unknown name leaves a null operation in the step; the engine then ends that job as NotSent
// when it reaches the step.
BatchStep stepOf(std::string_view operation, LanValues values, std::string label = {}) {
    return {findLanOperation(operation), std::move(values), std::move(label)};
}

// Changes ASCII letters only, whatever the locale; other bytes, such as those of UTF-8 text, pass
// unchanged.
std::string lowered(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// A relative path that stays inside the folder it is read from.
bool staysInside(const fs::path& relative) {
    // An absolute path must go because `folder / relative` would drop the folder. The test looks
    // at the path's text alone and compares whole components: "a/../b.jpg" is refused, "a..b.jpg"
    // is accepted.
    if (relative.empty() || relative.is_absolute()) return false;
    for (const auto& part : relative) {
        if (part == "..") return false;
    }
    return true;
}

}  // namespace

BatchOperation lanBatch(std::string title, std::string_view operation, LanValues values) {
    // Copied into a string because the callable runs long after the caller's view may have ended.
    const std::string name(operation);
    return {std::move(title),
            [name, values = std::move(values)](const BatchTarget&, std::vector<BatchStep>& steps,
                                               std::string& error) {
                steps.push_back(stepOf(name, values));
                if (!steps.back().operation) error = "no operation " + name;
                return steps.back().operation != nullptr;
            }};
}

BatchOperation setClockBatch() {
    return lanBatch("set clock", "setTime");
}

// The URLs are worked out per terminal, from its own address. The three requests go out in this
// order and the job stops at the first failure, so a terminal can end up with only the earlier
// URLs set.
BatchOperation callbackUrlsBatch(int port) {
    return {"set callback URLs",
            [port](const BatchTarget& target, std::vector<BatchStep>& steps, std::string& error) {
                CallbackUrls urls;
                if (!callbackUrlsFor(target.ip, port, urls, error)) return false;
                steps.push_back(stepOf("setIdentifyCallBack", {{"callbackUrl", urls.attendance}},
                                       "recognition callback"));
                steps.push_back(
                    stepOf("setDeviceHeartBeat", {{"url", urls.heartbeat}}, "heartbeat callback"));
                steps.push_back(
                    stepOf("setImgRegCallBack", {{"url", urls.imgreg}}, "registration callback"));
                return true;
            }};
}

BatchOperation passwordBatch(std::string newPassword) {
    return {"set password",
            [newPassword = std::move(newPassword)](const BatchTarget& target,
                                                   std::vector<BatchStep>& steps, std::string&) {
                // The old password is the one the engine holds for the target when the job runs,
                // so a value given through updateTarget is used by the next retry.
                steps.push_back(stepOf("setPassWord",
                                       {{"oldPass", target.password}, {"newPass", newPassword}}));
                return true;
            }};
}

// Collects problems instead of stopping at the first: a bad row is reported with its line and
// skipped, and the good rows are still returned. Only a missing header or missing columns end the
// reading early.
PersonRows readPersonRows(std::string_view csv, const fs::path& folder) {
    PersonRows out;
    // One record more than the row limit, to leave room for the header.
    CsvTable table = readCsv(csv, kPersonRowLimit + 1);
    out.problems = std::move(table.problems);
    if (table.records.empty()) {
        if (out.problems.empty()) out.problems.push_back({1, "the file holds no header line"});
        return out;
    }
    const CsvRecord& header = table.records.front();
    std::optional<std::size_t> id, name, photo;
    for (std::size_t i = 0; i < header.fields.size(); ++i) {
        const std::string column = lowered(header.fields[i]);
        // Columns may stand in any order and case, and the first of two equal names counts. Other
        // columns are ignored.
        if (column == "id" && !id) id = i;
        if (column == "name" && !name) name = i;
        if (column == "photo" && !photo) photo = i;
    }
    if (!id || !name || !photo) {
        out.problems.insert(out.problems.begin(),
                            {header.line, "the header must name the columns id,name,photo"});
        return out;
    }
    std::map<std::string, std::size_t> lineOfId;
    for (std::size_t r = 1; r < table.records.size(); ++r) {
        const CsvRecord& record = table.records[r];
        const auto problem = [&](std::string message) {
            out.problems.push_back({record.line, std::move(message)});
        };
        // Checked before the fields are indexed, as a short record might not reach the id, name or
        // photo column.
        if (record.fields.size() != header.fields.size()) {
            problem("expected " + std::to_string(header.fields.size()) + " fields, found " +
                    std::to_string(record.fields.size()));
            continue;
        }
        PersonRow row{record.line, record.fields[*id], record.fields[*name], {}};
        const fs::path relative(record.fields[*photo]);
        if (row.id.empty()) {
            problem("no id");
            continue;
        }
        if (const auto seen = lineOfId.find(row.id); seen != lineOfId.end()) {
            problem("id " + row.id + " already stands on line " + std::to_string(seen->second));
            continue;
        }
        if (!staysInside(relative)) {
            problem("the photo must be a file name inside the photo folder");
            continue;
        }
        row.photo = folder / relative;
        // The error code keeps a missing file from throwing, so it becomes a problem of this row
        // only.
        std::error_code ec;
        const auto size = fs::file_size(row.photo, ec);
        if (ec || !fs::is_regular_file(row.photo, ec)) {
            problem("no photo file " + row.photo.string());
            continue;
        }
        if (size > kLanPictureFileLimit) {
            problem("the photo " + row.photo.string() + " is larger than " +
                    std::to_string(kLanPictureFileLimit / (1024 * 1024)) + " MiB");
            continue;
        }
        lineOfId.emplace(row.id, row.line);
        out.rows.push_back(std::move(row));
    }
    // The reader's problems were put in first and the row problems after them; sorting merges the
    // two by line, and being stable it keeps the order found within a line.
    std::stable_sort(out.problems.begin(), out.problems.end(),
                     [](const CsvProblem& a, const CsvProblem& b) { return a.line < b.line; });
    return out;
}

// The rows are shared and immutable, so copies of the callable and the workers use one list. Three
// rows make six steps per terminal, and the first failure ends that terminal's job with the later
// rows unsent.
BatchOperation createPersonsBatch(std::vector<PersonRow> rows) {
    auto shared = std::make_shared<const std::vector<PersonRow>>(std::move(rows));
    return {
        "create persons with faces",
        [shared](const BatchTarget&, std::vector<BatchStep>& steps, std::string&) {
            for (const PersonRow& row : *shared) {
                const std::string label = "line " + std::to_string(row.line) + " (" + row.id + ")";
                // The person goes before the face, which refers to it by personId.
                steps.push_back(stepOf("person/createOrUpdate",
                                       {{"id", row.id}, {"name", row.name}, {"idcardNum", ""}},
                                       label));
                // The person's id also serves as the face id, so running the list again addresses
                // the same face. The picture is given as a path; nothing is read from it here.
                steps.push_back(stepOf(
                    "face/createOrUpdate",
                    {{"personId", row.id}, {"faceId", row.id}, {"imgBase64", row.photo.string()}},
                    label));
            }
            return true;
        }};
}

}  // namespace facedesk
