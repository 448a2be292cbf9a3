/*
 * Turns values typed as text into the arguments of a catalogue row and runs that row's operation
 * on a client. Values are parsed first, and a refused one ends the run before the client is used.
 * An FTP row then goes to the photo download, other rows to TOvira::lanCall, and on either path
 * the client's rltMsg becomes the result's message. Arguments are kept in the order of the row's
 * parameters, because the code that uses them finds them by position.
 */
#include "client/lan_catalog.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "client/ovira.h"
#include "common/base64.h"
#include "common/decimal.h"
#include "common/time_stamps.h"

namespace facedesk {

namespace {

using enum LanParamKind;

std::string quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

std::string tooLarge(const std::string& path) {
    return quoted(path) + " is larger than " +
           std::to_string(kLanPictureFileLimit / (1024 * 1024)) + " MiB";
}

// Reads a picture file whole, refusing anything above the limit.
bool readPicture(const std::string& path, std::string& bytes, std::string& error) {
    // The size is taken before opening, so an oversized file is refused without loading it.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        error = "cannot read " + quoted(path) + ": " + std::strerror(errno);
        return false;
    }
    // Directories, pipes and devices stop here; for them st_size would not tell how much there is
    // to read.
    if (!S_ISREG(st.st_mode)) {
        error = quoted(path) + " is not a file";
        return false;
    }
    if (static_cast<std::size_t>(st.st_size) > kLanPictureFileLimit) {
        error = tooLarge(path);
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A failed open sets failbit without eofbit, so it is reported here instead of passing as an
    // empty picture.
    if (!in.good() && !in.eof()) {
        error = "cannot read " + quoted(path);
        return false;
    }
    if (bytes.size() > kLanPictureFileLimit) {  // grew while being read
        error = tooLarge(path);
        return false;
    }
    return true;
}

// Line breaks as the window's text box hands them over: CR LF.
std::string withCrLf(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Looks back at the input, so an existing CR LF is not doubled: "a\nb" becomes "a\r\nb",
        // while "a\r\nb" stays as it is.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

// Reads one typed value as its parameter's kind.
bool parseValue(const LanParam& p, LanArg& arg, std::string& error) {
    const std::string field = "field " + std::string(p.name) + ": ";
    switch (p.kind) {
        case Text:
            if (p.crlf) arg.text = withCrLf(arg.text);
            return true;
        case Number: {
            // The text stays empty and just the number is filled in, which works because
            // encodeLanFields sends Number parameters from `number`.
            if (arg.text.empty() && p.nowWhenEmpty) {
                arg.number = DateTimeToMs(nowLocal());
                return true;
            }
            // Wrapping the 32-bit result gives both branches one type, and an empty result stays
            // empty. 3000000000 fits a wide parameter but not a 32-bit one.
            const auto value =
                p.wide ? parseDecimal<std::int64_t>(arg.text)
                       : std::optional<std::int64_t>(parseDecimal<std::int32_t>(arg.text));
            if (!value) {
                error = field + quoted(arg.text) + " is not a whole number" +
                        (p.wide ? "" : " in the 32-bit range");
                return false;
            }
            arg.number = *value;
            return true;
        }
        case Flag:
            // The match is exact, so "True" and an empty value are refused. The text is kept as
            // typed: "1" goes out as "1" in a plain field but as true in a JSON object.
            if (arg.text == "true" || arg.text == "1") {
                arg.flag = true;
            } else if (arg.text == "false" || arg.text == "0") {
                arg.flag = false;
            } else {
                error = field + quoted(arg.text) + " is neither true nor false";
                return false;
            }
            return true;
        case PictureFile: {
            // These two values are passed on without touching the disk, so a file really named
            // "-1" has to be typed as "./-1".
            if (arg.text.empty() || arg.text == "-1") return true;
            std::string bytes;
            std::string why;
            if (!readPicture(arg.text, bytes, why)) {
                error = field + why;
                return false;
            }
            // From here on the text is the Base64, not the path. A picture at the 8 MiB limit
            // grows by a third, to about 10.7 MiB before line breaks.
            arg.text = p.lines ? base64EncodeLines(bytes) : base64Encode(bytes);
            return true;
        }
    }
    return true;
}

// The file name of a photo URL: the part after its last "/".
std::string fileNameOf(const std::string& url) {
    const auto slash = url.rfind('/');
    return slash == std::string::npos ? url : url.substr(slash + 1);
}

// The photo download is no HTTP exchange: its row only names its parameters.
bool downloadPhoto(TOvira& client, const LanArgs& args) {
    const std::string& url = args[0].text;
    // The three positions are the parameter order an FTP row must have. With "photos/a.jpg" and
    // two empty values, the source is "a.jpg" and the destination "./a.jpg".
    const std::string source = args[1].text.empty() ? fileNameOf(url) : args[1].text;
    const std::string dest = args[2].text.empty() ? "./" + source : args[2].text;
    return client.Offline_DownloadImg(url, source, dest);
}

}  // namespace

const LanOperation* findLanOperation(std::string_view path) {
    for (const auto& op : lanOperations()) {
        // Letter case counts. The pointer refers into the table itself, so the caller must not
        // free it.
        if (op.path == path) return &op;
    }
    return nullptr;
}

std::string_view lanVerbName(LanVerb verb) {
    switch (verb) {
        case LanVerb::Get:
            return "GET";
        case LanVerb::Post:
            return "POST";
        case LanVerb::Ftp:
            return "FTP";
    }
    return "POST";
}

bool parseLanValues(const LanOperation& op, const LanValues& values, LanArgs& args,
                    std::string& error) {
    // Names are checked before any value is parsed, so a misspelt one is reported rather than
    // replaced by its default, and no picture is read for it.
    for (const auto& [name, value] : values) {
        bool known = false;
        for (const auto& p : op.params) known = known || p.name == name;
        if (!known) {
            error = std::string(op.path) + " has no field " + quoted(name);
            return false;
        }
    }
    args.clear();
    args.reserve(op.params.size());
    for (const auto& p : op.params) {
        const auto it = values.find(p.name);
        // A default goes through the same parsing as a typed value, so it must be valid for its
        // kind. After a failure `args` holds just the values before the bad one.
        LanArg arg(it != values.end() ? it->second : std::string(p.defaultValue));
        if (!parseValue(p, arg, error)) return false;
        args.push_back(std::move(arg));
    }
    return true;
}

LanCallResult runLanOperation(TOvira& client, const LanOperation& op, const LanValues& values) {
    LanCallResult result;
    LanArgs args;
    if (!parseLanValues(op, values, args, result.message)) return result;
    result.sent = true;
    if (op.verb == LanVerb::Ftp) {
        result.ok = downloadPhoto(client, args);
    } else {
        // One text per yield meets lanCall's count check. The vector must not grow after this,
        // because `outs` points at its elements.
        std::vector<std::string> texts(op.yields.size());
        std::vector<std::string*> outs;
        for (auto& text : texts) outs.push_back(&text);
        result.ok = client.lanCall(op, args, outs);
        if (!texts.empty()) result.data = std::move(texts.back());
    }
    result.message = client.rltMsg;
    return result;
}

}  // namespace facedesk
