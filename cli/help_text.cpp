/*
 * Builds the texts facedesk-cli prints about itself: a fixed usage text, a table with one row per
 * catalog operation, and a page on one operation. Table and page are computed from the LAN catalog
 * at each call, so a changed entry shows up without an edit here, while the usage is written by
 * hand. The helpers name a parameter's kind, pad columns, wrap prose and list the members of a
 * JSON field. Nothing is printed or kept between calls; the caller picks the stream.
 */
#include "cli/help_text.h"

#include <algorithm>

namespace facedesk::cli {

namespace {

// The text starts right after the opening parenthesis, so no blank line comes first. Defaults and
// exit codes are repeated by hand: the 8 of --jobs and the 9901 of listen also stand in
// CommandLine and have to change together.
constexpr const char* kUsage = R"(Usage:
  facedesk-cli (--ip ADDRESS | --hosts A,B,... | --site FILE)
               [--password PASSWORD | --password-file FILE] OPERATION
               [--field NAME=VALUE]... [--json FILE] [--jobs N] [--har FILE]
  facedesk-cli --ip ADDRESS photo REMOTE_PATH [-o FILE] [--har FILE]
  facedesk-cli listen [--port PORT] [--har FILE]
  facedesk-cli operations
  facedesk-cli help [OPERATION]

Runs the console's LAN operations on face-recognition terminals without a
window. OPERATION is the operation's path on the terminal (getDeviceKey,
setTime, person/create, face/find ...); 'facedesk-cli operations' lists them
and 'facedesk-cli help OPERATION' shows an operation's fields.

Terminals:
  --ip ADDRESS          one terminal: its reply JSON is printed on standard output
  --hosts A,B,...       several terminals, separated by commas
  --site FILE           the terminals of a site file (site.json: name, ip and
                        password of each terminal)
  With --hosts and --site one JSON line is printed per terminal as it finishes,
  with the members ip, outcome, message, durationMs and reply (and name, from
  a site file); reply is null when none came or it is longer than 64 KiB.
  --jobs N              terminals worked on at the same time (1 to 64, default 8)

The terminals' password, one of (never as a word of its own):
  --password PASSWORD   (other users of this computer can see it with ps)
  --password-file FILE  the first line of FILE
  FACEDESK_PASSWORD     the environment variable, when neither option is given
  With --site each terminal's own password from the file is used, unless
  --password or --password-file gives one for all; FACEDESK_PASSWORD does not
  replace the file's passwords. The password is never printed.

Fields:
  --field NAME=VALUE    a field of the operation; repeat for more
  --json FILE           the fields from a JSON object in FILE (name: value);
                        a --field of the same name wins
  Fields not given take the window's defaults.
  Picture fields take a file (JPEG or BMP), sent as Base64 exactly as the
  window sends it.

Other commands:
  photo REMOTE_PATH     download a record or face photo from the terminal's
                        FTP service (port 8010); REMOTE_PATH is the photo's URL
                        as a reply names it (ftp://...) or its path (/a/b/f.jpg)
  -o FILE               where to save it (default: its own name in this folder)
  listen                receive the terminals' callbacks on PORT (default 9901)
                        and print each as a JSON line (time, peer, path,
                        fields) until interrupted (Ctrl+C)

  --har FILE            also write the run's exchanges to FILE as HAR 1.2
                        (passwords and other secrets shown as ***)
  --help, --version

Exit status: 0 success (with several terminals: on every one), 1 the terminal
said no, 2 usage error (also no arguments at all), 3 transport failure (unreachable, timed out, a reply
too large or unreadable), 130 interrupted (listen: 0). With several terminals,
the highest status of any of them.
)";

// The result follows the equals sign on a field's line and also enters the column width in
// operationHelp, so both take it from here. `wide` matters for numbers alone. The return after the
// switch covers a value that is none of the enumerators.
std::string kindText(const LanParam& p) {
    switch (p.kind) {
        case LanParamKind::Text:
            return "TEXT";
        case LanParamKind::Number:
            return p.wide ? "NUMBER (64-bit)" : "NUMBER";
        case LanParamKind::Flag:
            return "true|false";
        case LanParamKind::PictureFile:
            return "FILE";
    }
    return "TEXT";
}

// Adds blanks on the right and never cuts: a text already at `width` or beyond comes back
// unchanged, so a column needs its longest entry plus a gap.
std::string padded(std::string text, std::size_t width) {
    // Width in characters, not bytes: defaults such as 张三 are UTF-8.
    std::size_t characters = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so the six bytes of 张三
    // count as 2, and at width 5 three blanks are added.
    for (const char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (characters < width) text.append(width - characters, ' ');
    return text;
}

// `text` broken into lines of at most 78 characters at blanks, the lines
// after the first indented by `indent` blanks.
std::string wrapped(std::string_view text, std::size_t indent = 0) {
    constexpr std::size_t kWidth = 78;
    std::string out;
    // For a text of blanks alone the search gives npos, so all of it becomes the line and the loop
    // does not run.
    std::string line(text.substr(0, text.find_first_not_of(' ')));  // the first line's own indent
    text.remove_prefix(line.size());
    while (!text.empty()) {
        const auto blank = text.find(' ');
        const std::string_view word = text.substr(0, blank);
        // The 1 is the blank before the word: after 70 characters a word of 7 makes 78 and stays,
        // one of 8 moves to the next line.
        if (!line.empty() && line.size() + 1 + word.size() > kWidth) {
            out += line + "\n";
            line.assign(indent, ' ');
        }
        // No blank is added after the indent or after an existing blank, so a run of blanks
        // between words shrinks to one.
        line += (line.empty() || line.back() == ' ' ? "" : " ") + std::string(word);
        // Without the npos case, npos + 1 would wrap to 0, nothing would be removed and the loop
        // would not end.
        text.remove_prefix(blank == std::string_view::npos ? text.size() : blank + 1);
    }
    if (!line.empty()) out += line + "\n";
    return out;
}

// The members of a JSON field, with where each comes from when that is not
// the parameter of its own name.
std::string membersText(const LanField& field) {
    std::string text;
    for (const LanMember& m : field.members) {
        if (!text.empty()) text += ", ";
        text += m.name;
        if (m.as == LanJson::NonZero) text += " (true unless " + std::string(m.name) + " is 0)";
        // Sources a, b and c come out as "(a, b and c, joined by commas)", two as "a and b"; a
        // single one has i == 0 and gets no separator.
        if (m.as == LanJson::Periods) {
            text += " (";
            for (std::size_t i = 0; i < m.from.size(); ++i) {
                text += (i == 0                   ? ""
                         : i + 1 == m.from.size() ? " and "
                                                  : ", ") +
                        std::string(m.from[i]);
            }
            text += ", joined by commas)";
        } else if (!m.from.empty() && m.from[0] != m.name) {
            // A NonZero member can get here too and then carries both remarks.
            text += " (" + std::string(m.from[0]) + ")";
        }
    }
    return text;
}

}  // namespace

std::string usageText() {
    return kUsage;
}

std::string operationsText() {
    // The first pass finds the longest path, the second pads to it: with a longest path of 20
    // characters every verb starts after 22.
    std::size_t width = 0;
    for (const auto& op : lanOperations()) width = std::max(width, op.path.size());
    std::string text;
    for (const auto& op : lanOperations()) {
        text += padded(std::string(op.path), width + 2) +
                padded(std::string(lanVerbName(op.verb)), 6) + std::string(op.summary) + "\n";
    }
    return text;
}

std::string operationHelp(const LanOperation& op) {
    std::string text = std::string(op.path) + ": " + std::string(op.summary) + "\n";
    if (op.verb == LanVerb::Ftp) {
        text += "  FTP from ADDRESS port 8010, anonymous; the same as 'facedesk-cli photo'\n";
    } else {
        text += "  " + std::string(lanVerbName(op.verb)) + " http://ADDRESS:8090/" +
                std::string(op.path) + ", with the password as \"pass\"\n";
    }
    if (!op.about.empty()) text += "\n" + wrapped(op.about);
    if (op.params.empty()) {
        text += "\nNo fields.\n";
    } else {
        text += "\nFields, in the order they are sent (--field NAME=VALUE, or --json FILE):\n";
        std::size_t width = 0;
        for (const auto& p : op.params) {
            // 11 is the 10 characters before the name plus the equals sign: a field id of kind
            // TEXT gives 2 + 4 + 11 = 17, and if that is the longest, the help starts after 19
            // characters.
            width = std::max(width, p.name.size() + kindText(p).size() + 11);
        }
        for (const auto& p : op.params) {
            std::string line = "  --field " + std::string(p.name) + "=" + kindText(p);
            line = padded(std::move(line), width + 2) + std::string(p.help);
            line += p.defaultValue.empty() ? "; default empty"
                                           : "; default " + std::string(p.defaultValue);
            text += line + "\n";
        }
    }
    // How fields that are not sent one by one reach the terminal.
    std::string sent;
    for (const LanField& field : op.fields) {
        const std::string name(field.name);
        switch (field.encoding) {
            case LanEncoding::Param:
                break;
            case LanEncoding::Object:
                // wrapped keeps the two leading blanks as the first line's own indent; the lines
                // after it get four, so they stand apart from the next field.
                sent += wrapped("  " + name + ": one JSON object of " + membersText(field), 4);
                break;
            case LanEncoding::Constant:
                sent += "  " + name + ": always " + std::string(field.value) + "\n";
                break;
            case LanEncoding::ClockStamp:
                sent += "  " + name +
                        ": this computer's clock, in milliseconds from 1970-01-01 08:00:00\n";
                break;
        }
    }
    // The lines are collected first so that the heading appears only when some field has one.
    if (!sent.empty()) text += "\nSent to the terminal as:\n" + sent;
    // These notes are independent of each other: a parameter with several of the flags gets a
    // paragraph for each.
    for (const auto& p : op.params) {
        const std::string name(p.name);
        if (p.kind == LanParamKind::PictureFile) {
            text += "\n" + name +
                    " takes a JPEG or BMP file; its bytes are sent as Base64 exactly as the "
                    "window sends this picture: " +
                    (p.lines ? "with CR LF after every 76 characters" : "as one unbroken text") +
                    ". \"-1\" is sent as it is.\n";
        }
        if (p.nowWhenEmpty) {
            text +=
                "\nAn empty " + name + " sends the current time stamp of this computer's clock.\n";
        }
        if (p.crlf)
            text += "\nLine breaks in " + name + " are sent as CR LF, as the window sends them.\n";
    }
    return text;
}

}  // namespace facedesk::cli
