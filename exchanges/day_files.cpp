/*
 * Names the log's day files, reads their dates back from the names, lists them and picks those to
 * remove. dayFileName and dayOfFileName must keep to the same form, or listDayFiles would pass
 * over the log's own files. Its list can be given to retentionVictims, which only returns names
 * and deletes nothing.
 */
#include "exchanges/day_files.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace facedesk {

using namespace std::chrono;

year_month_day localDate(system_clock::time_point time) {
    const std::time_t t = system_clock::to_time_t(time);
    std::tm tm{};
    localtime_r(&t, &tm);
    return year{tm.tm_year + 1900} / month{static_cast<unsigned>(tm.tm_mon + 1)} /
           day{static_cast<unsigned>(tm.tm_mday)};
}

std::string dayFileName(year_month_day date) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u.jsonl", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return buf;
}

std::optional<year_month_day> dayOfFileName(std::string_view name) {
    // The length test comes first, so the fixed positions read here and below are inside the name.
    if (name.size() != 16 || !name.ends_with(".jsonl") || name[4] != '-' || name[7] != '-') {
        return std::nullopt;
    }
    int parts[3] = {};
    const std::size_t starts[3] = {0, 5, 8};
    const std::size_t lengths[3] = {4, 2, 2};
    for (int p = 0; p < 3; ++p) {
        for (std::size_t i = starts[p]; i < starts[p] + lengths[p]; ++i) {
            if (name[i] < '0' || name[i] > '9') return std::nullopt;
            parts[p] = parts[p] * 10 + (name[i] - '0');
        }
    }
    const year_month_day date{year{parts[0]}, month{static_cast<unsigned>(parts[1])},
                              day{static_cast<unsigned>(parts[2])}};
    // Digits alone are not enough: 2023-02-30 has the right form but is no date.
    if (!date.ok()) return std::nullopt;
    return date;
}

std::vector<std::string> retentionVictims(std::vector<DayFile> files, year_month_day today,
                                          const RetentionRules& rules, std::string_view keep) {
    std::sort(files.begin(), files.end(), [](const DayFile& a, const DayFile& b) {
        return sys_days{a.date} < sys_days{b.date};
    });
    // The limit day itself stays: with today 2024-03-31 and 30 days, a file of 2024-03-01 is kept
    // and one of 2024-02-29 goes.
    const sys_days oldestKept = sys_days{today} - days{rules.maxAgeDays};
    std::vector<std::string> victims;
    std::uintmax_t total = 0;
    std::vector<const DayFile*> rest;
    for (const DayFile& f : files) {
        if (f.name != keep && sys_days{f.date} < oldestKept) {
            victims.push_back(f.name);
        } else {
            total += f.size;
            // Points into `files`, which must not be sorted or resized from here on.
            rest.push_back(&f);
        }
    }
    for (const DayFile* f : rest) {
        // Sizes 500, 400 and 300 with a limit of 700: dropping the oldest leaves exactly 700,
        // which fits, so the loop ends.
        if (total <= rules.maxTotalBytes) break;
        // Its size still counts in the total, so older and newer files make room for it, and the
        // result may stay above the limit when it alone is too large.
        if (f->name == keep) continue;
        victims.push_back(f->name);
        total -= f->size;
    }
    return victims;
}

std::vector<DayFile> listDayFiles(const std::filesystem::path& dir) {
    std::vector<DayFile> files;
    std::error_code ec;
    // With error codes nothing is thrown for a folder that cannot be opened: the list is then
    // empty. An error midway ends the listing with the files found so far.
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const auto date = dayOfFileName(name);
        std::error_code sizeError;
        if (!date || !it->is_regular_file(sizeError)) continue;
        const std::uintmax_t size = it->file_size(sizeError);
        // A file whose size cannot be read stays listed as 0 bytes, so it can still go by age.
        files.push_back({name, *date, sizeError ? 0 : size});
    }
    std::sort(files.begin(), files.end(), [](const DayFile& a, const DayFile& b) {
        return sys_days{a.date} < sys_days{b.date};
    });
    return files;
}

}  // namespace facedesk
