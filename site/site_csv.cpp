/*
 * Merges a CSV file into a site list and writes a list out as CSV. The import parses the whole
 * text first, finds the three columns from the header, then adds or replaces one terminal per
 * record. Lines that fail are collected as problems, and earlier changes to the list stay in
 * place.
 */
#include "site/site_csv.h"

#include <algorithm>
#include <map>
#include <optional>

namespace facedesk {

namespace {

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

// Changes ASCII letters only, whatever the locale, so the bytes of other UTF-8 characters stay
// intact.
std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return text;
}

}  // namespace

SiteImport importSiteCsv(std::string_view text, SiteList& list) {
    SiteImport result;
    // One record more than the terminal limit, because the header takes one.
    CsvTable table = readCsv(text, kSiteTerminalLimit + 1);
    result.problems = std::move(table.problems);
    if (table.records.empty()) {
        if (result.problems.empty())
            result.problems.push_back({1, "the file holds no header line"});
        return result;
    }

    // Column of each name in the header.
    const CsvRecord& header = table.records.front();
    std::optional<std::size_t> name, ip, password;
    for (std::size_t i = 0; i < header.fields.size(); ++i) {
        const std::string column = lowered(trimmed(header.fields[i]));
        // If a name occurs twice in the header, the first column counts.
        if (column == "name" && !name) name = i;
        if (column == "ip" && !ip) ip = i;
        if (column == "password" && !password) password = i;
    }
    if (!name || !ip || !password) {
        result.problems.insert(result.problems.begin(),
                               {header.line, "the header must name the columns name,ip,password"});
        return result;
    }

    std::map<std::string, std::size_t> lineOfIp;
    for (std::size_t r = 1; r < table.records.size(); ++r) {
        const CsvRecord& record = table.records[r];
        const auto problem = [&](std::string message) {
            result.problems.push_back({record.line, std::move(message)});
        };
        // An equal count also guarantees that the three column indexes are valid for this record.
        if (record.fields.size() != header.fields.size()) {
            problem("expected " + std::to_string(header.fields.size()) + " fields, found " +
                    std::to_string(record.fields.size()));
            continue;
        }
        // Only the IP is trimmed: spaces in a name or password may be meant and are kept.
        SiteTerminal terminal{record.fields[*name], trimmed(record.fields[*ip]),
                              record.fields[*password], ""};
        // Catches an IP repeated within this file. Without it the second line would pass as an
        // update and overwrite the first.
        if (const auto seen = lineOfIp.find(terminal.ip); seen != lineOfIp.end()) {
            problem(terminal.ip + " already stands on line " + std::to_string(seen->second));
            continue;
        }
        if (const auto listed = list.find(terminal.ip)) {
            // The CSV has no serial column, so the known serial is carried over; replacing would
            // otherwise blank it.
            terminal.serial = list.at(*listed).serial;
            if (std::string why = list.replace(*listed, terminal); !why.empty()) {
                problem(why);
                continue;
            }
            ++result.updated;
        } else if (std::string why = list.add(terminal); !why.empty()) {
            problem(why);
            continue;
        } else {
            ++result.added;
        }
        // Noted only after the list took the terminal, so a refused line does not block a later,
        // correct one with the same IP.
        lineOfIp.emplace(terminal.ip, record.line);
    }
    // Parse problems were gathered before the import's own. Sorting merges the two by line, and
    // stability keeps the order within a line.
    std::stable_sort(result.problems.begin(), result.problems.end(),
                     [](const CsvProblem& a, const CsvProblem& b) { return a.line < b.line; });
    return result;
}

std::string exportSiteCsv(const SiteList& list) {
    std::string text = csvLine({"name", "ip", "password"});
    for (const auto& t : list.terminals()) text += csvLine({t.name, t.ip, t.password});
    return text;
}

}  // namespace facedesk
