#pragma once
// CSV as RFC 4180 has it: fields separated by commas, records by line breaks
// (CR LF written; LF and CR also read), a field holding a comma, a quote or a
// line break in double quotes with its quotes doubled. UTF-8 throughout.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace facedesk {

struct CsvRecord {
    std::size_t line = 0;  // 1-based line on which the record starts
    std::vector<std::string> fields;
};

struct CsvProblem {
    std::size_t line = 0;
    std::string message;
};

struct CsvTable {
    std::vector<CsvRecord> records;
    std::vector<CsvProblem> problems;
};

// Reads every record; blank lines are skipped and a leading UTF-8 byte-order
// mark is dropped. A record that breaks the rules (a quote left open, text
// after a closing quote, a quote inside an unquoted field, bytes that are not
// UTF-8) is reported with its line and skipped to the end of that line, and
// reading goes on. At most `recordLimit` records are read.
CsvTable readCsv(std::string_view text, std::size_t recordLimit);

// One record with its CR LF, fields quoted where they need it.
std::string csvLine(const std::vector<std::string>& fields);

// Reads a whole file of at most `limit` bytes. False with the reason in `error`.
bool readTextFile(const std::filesystem::path& file, std::size_t limit, std::string& text,
                  std::string& error);

// CSV files a user hands in are refused above this size.
inline constexpr std::size_t kCsvFileLimit = 8 * 1024 * 1024;

}  // namespace facedesk
