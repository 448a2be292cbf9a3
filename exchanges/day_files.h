#pragma once
// The session log on disk: one JSON Lines file per local day,
// "YYYY-MM-DD.jsonl", in one folder, and the rules that keep that folder small.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace facedesk {

std::chrono::year_month_day localDate(std::chrono::system_clock::time_point time);
std::string dayFileName(std::chrono::year_month_day date);
// The day of a file name of that form; nothing for any other name.
std::optional<std::chrono::year_month_day> dayOfFileName(std::string_view name);

struct DayFile {
    std::string name;
    std::chrono::year_month_day date;
    std::uintmax_t size = 0;
};

struct RetentionRules {
    int maxAgeDays = 30;                        // older files go
    std::uintmax_t maxTotalBytes = 1ull << 30;  // then the oldest, until the rest fit
};

// The names of the files to remove, oldest first: every file dated more than
// maxAgeDays before `today`, then the oldest of the rest until their total
// fits maxTotalBytes. `keep` (the file being written) is never among them.
std::vector<std::string> retentionVictims(std::vector<DayFile> files,
                                          std::chrono::year_month_day today,
                                          const RetentionRules& rules, std::string_view keep = {});

// The day files in `dir`, oldest first; other files are not ours and are
// left out.
std::vector<DayFile> listDayFiles(const std::filesystem::path& dir);

}  // namespace facedesk
