/*
 * Parses CSV text into records, writes single records out, and reads size-limited files into
 * memory. readCsv runs a CsvReader once over the text: its read loop has readRecord collect one
 * record's unescaped fields, then checks them for UTF-8 and files the record either under records
 * or under problems. Both share one position and line count, which are set back when a record
 * fails so that reading resumes at the next line. csvLine and readTextFile keep no state and stand
 * apart from the reader.
 */
#include "site/csv.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "site/site_terminal.h"

namespace facedesk {

namespace {

bool isBreak(char c) {
    return c == '\r' || c == '\n';
}

// Serves one pass only, as nothing sets the position back to the start. It holds a view, so the
// text must outlive it.
class CsvReader {
public:
    explicit CsvReader(std::string_view text) : text_(text) {}

    CsvTable read(std::size_t limit) {
        // Left in place, these three bytes would become part of the first field, and a header name
        // there would no longer match.
        if (text_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
        CsvTable table;
        while (pos_ < text_.size()) {
            if (isBreak(text_[pos_])) {  // a blank line
                skipBreak();
                continue;
            }
            // Tested only once a further non-blank line is found, so blank lines after the last
            // allowed record raise no problem. Records reported as bad do not count towards the
            // limit.
            if (table.records.size() >= limit) {
                table.problems.push_back(
                    {line_, "more than " + std::to_string(limit) + " lines; the rest is not read"});
                break;
            }
            // Kept because readRecord moves both position and line even when it fails.
            const std::size_t start = pos_;
            const std::size_t startLine = line_;
            CsvRecord record{startLine, {}};
            std::string why = readRecord(record.fields);
            if (why.empty()) {
                for (const auto& f : record.fields) {
                    if (!isCleanUtf8(f)) why = "not valid UTF-8 text";
                }
                if (why.empty()) {
                    table.records.push_back(std::move(record));
                    continue;
                }
            }
            table.problems.push_back({startLine, std::move(why)});
            // Go on after the record's first line, whatever the broken quote took in.
            pos_ = start;
            line_ = startLine;
            while (pos_ < text_.size() && !isBreak(text_[pos_])) ++pos_;
            skipBreak();
        }
        return table;
    }

private:
    // CR LF counts as one break, and so does either character alone. At the end of the text
    // nothing is consumed.
    void skipBreak() {
        if (pos_ < text_.size() && text_[pos_] == '\r') ++pos_;
        if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
        ++line_;
    }

    // One record up to and including its line break; empty text on success.
    std::string readRecord(std::vector<std::string>& fields) {
        // Each pass reads one field. A comma always starts another, so "a," gives two fields, the
        // second empty.
        for (;;) {
            std::string field;
            if (pos_ < text_.size() && text_[pos_] == '"') {
                ++pos_;
                for (;;) {
                    if (pos_ >= text_.size()) return "a quoted field is not closed";
                    const char c = text_[pos_++];
                    if (c == '"') {
                        // A doubled quote stands for one: "a""b" in the text becomes a"b in the
                        // field.
                        if (pos_ < text_.size() && text_[pos_] == '"') {
                            field += '"';
                            ++pos_;
                            continue;
                        }
                        break;
                    }
                    // A CR LF inside quotes is counted once, at its LF; a lone CR counts by
                    // itself. The break stays in the field as it was written.
                    if (c == '\n' || (c == '\r' && (pos_ >= text_.size() || text_[pos_] != '\n')))
                        ++line_;
                    field += c;
                }
                if (pos_ < text_.size() && text_[pos_] != ',' && !isBreak(text_[pos_]))
                    return "text after a closing quote";
            } else {
                while (pos_ < text_.size() && text_[pos_] != ',' && !isBreak(text_[pos_])) {
                    if (text_[pos_] == '"') return "a quote inside a field without quotes";
                    field += text_[pos_++];
                }
            }
            fields.push_back(std::move(field));
            if (pos_ < text_.size() && text_[pos_] == ',') {
                ++pos_;
                continue;
            }
            if (pos_ < text_.size()) skipBreak();
            return {};
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t line_ = 1;
};

// The file's name in quotes (built by appending: GCC 12 warns falsely on the
// chained form).
std::string quoted(const std::filesystem::path& file) {
    std::string text = "\"";
    text += file.string();
    text += '"';
    return text;
}

}  // namespace

CsvTable readCsv(std::string_view text, std::size_t recordLimit) {
    return CsvReader(text).read(recordLimit);
}

std::string csvLine(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) line += ',';
        const std::string& f = fields[i];
        // Quoting only where needed keeps plain fields readable; spaces alone do not cause it.
        if (f.find_first_of(",\"\r\n") == std::string::npos) {
            line += f;
            continue;
        }
        line += '"';
        for (const char c : f) {
            if (c == '"') line += '"';
            line += c;
        }
        line += '"';
    }
    line += "\r\n";
    return line;
}

bool readTextFile(const std::filesystem::path& file, std::size_t limit, std::string& text,
                  std::string& error) {
    std::error_code ec;
    const auto status = std::filesystem::status(file, ec);
    if (ec) {
        error = "cannot open " + quoted(file) + ": " + ec.message();
        return false;
    }
    // Checked before opening, since opening a named pipe could block. Symbolic links have been
    // followed by then.
    if (!std::filesystem::is_regular_file(status)) {
        error = quoted(file) + " is not a file";
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = "cannot open " + quoted(file) + ": " + std::strerror(errno);
        return false;
    }
    // Read in pieces up to one byte past the limit: a larger file (or one that
    // grows while being read) is refused without being held whole.
    text.clear();
    char piece[64 * 1024];
    // With exactly the limit in hand one more read is made, which shows whether the file ends
    // there or goes on.
    while (in && text.size() <= limit) {
        in.read(piece, sizeof piece);
        text.append(piece, std::size_t(in.gcount()));
    }
    // The last, short read sets the end and fail flags although its bytes are good, so only a true
    // read error counts here.
    if (in.bad()) {
        error = "cannot read " + quoted(file);
        return false;
    }
    if (text.size() > limit) {
        text.clear();
        error = quoted(file) + " is larger than " + std::to_string(limit / 1024) + " KiB";
        return false;
    }
    return true;
}

}  // namespace facedesk
