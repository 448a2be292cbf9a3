#include "cli/help_text.h"

#include <algorithm>

namespace facedesk::cli {

namespace {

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

std::string padded(std::string text, std::size_t width) {
    // Width in characters, not bytes: defaults such as 张三 are UTF-8.
    std::size_t characters = 0;
    for (const char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (characters < width) text.append(width - characters, ' ');
    return text;
}

}  // namespace

std::string usageText() {
    return kUsage;
}

std::string operationsText() {
    std::size_t width = 0;
    for (const auto& op : lanOperations()) width = std::max(width, op.path.size());
    std::string text;
    for (const auto& op : lanOperations()) {
        text += padded(std::string(op.path), width + 2) + padded(std::string(op.verb), 6) +
                std::string(op.summary) + "\n";
    }
    return text;
}

std::string operationHelp(const LanOperation& op) {
    std::string text = std::string(op.path) + ": " + std::string(op.summary) + "\n";
    if (op.verb == "FTP") {
        text += "  FTP from ADDRESS port 8010, anonymous; the same as 'facedesk-cli photo'\n";
    } else {
        text += "  " + std::string(op.verb) + " http://ADDRESS:8090/" + std::string(op.path) +
                ", with the password as \"pass\" (the client's " + std::string(op.method) + ")\n";
    }
    if (op.params.empty()) {
        text += "\nNo fields.\n";
        return text;
    }
    text += "\nFields, in the order they are sent (--field NAME=VALUE, or --json FILE):\n";
    std::size_t width = 0;
    for (const auto& p : op.params) {
        width = std::max(width, p.name.size() + kindText(p).size() + 11);
    }
    for (const auto& p : op.params) {
        std::string line = "  --field " + std::string(p.name) + "=" + kindText(p);
        line = padded(std::move(line), width + 2) + std::string(p.help);
        line +=
            p.defaultValue.empty() ? "; default empty" : "; default " + std::string(p.defaultValue);
        text += line + "\n";
    }
    for (const auto& p : op.params) {
        if (p.kind != LanParamKind::PictureFile) continue;
        text += "\n" + std::string(p.name) +
                " takes a JPEG or BMP file; its bytes are sent as Base64 exactly as the window "
                "sends this picture: " +
                (p.lines ? "with CR LF after every 76 characters" : "as one unbroken text") +
                ". \"-1\" is sent as it is.\n";
    }
    if (op.path == "deleteRecordsByUnixTime") {
        text += "\nAn empty unixTime sends the current time stamp of this computer's clock.\n";
    }
    return text;
}

}  // namespace facedesk::cli
