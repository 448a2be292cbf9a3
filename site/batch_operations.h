#pragma once
// The operations a batch offers, built on the registry of LAN operations so
// each request carries the window's encodings.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "site/batch_engine.h"
#include "site/csv.h"

namespace facedesk {

// One registry operation with the same values on every terminal.
BatchOperation lanBatch(std::string title, std::string_view operation, LanValues values = {});
// The terminal's clock set to this computer's.
BatchOperation setClockBatch();
// The three callback URLs, each naming this computer as that terminal reaches
// it (see localAddressFor) and `port`.
BatchOperation callbackUrlsBatch(int port);
// A new password, sent with each terminal's own password as the old one.
BatchOperation passwordBatch(std::string newPassword);

// One line of a persons file "id,name,photo": the photo is a file in the
// folder given with the file.
struct PersonRow {
    std::size_t line = 0;
    std::string id;
    std::string name;
    std::filesystem::path photo;
};
struct PersonRows {
    std::vector<PersonRow> rows;
    std::vector<CsvProblem> problems;
};
inline constexpr std::size_t kPersonRowLimit = 10000;

// Reads the persons file: a header naming id, name and photo (any order),
// then one person per line. A bad line (no id, an id twice, a photo that is
// missing, too large or outside the folder) is reported and left out.
PersonRows readPersonRows(std::string_view csv, const std::filesystem::path& folder);
// Each person, then its face (the face id is the person id); both with
// "create or update", so a rerun after a failure repeats nothing harmful.
BatchOperation createPersonsBatch(std::vector<PersonRow> rows);

}  // namespace facedesk
