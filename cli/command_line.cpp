/*
 * Turns the program's arguments into a CommandLine, or into one error text. parseCommandLine first
 * separates options from words, then lets the words pick the command, then checks that each option
 * fits that command, and only then reads the option values. Passwords and the site file are
 * settled after all options are read, so their order on the command line does not matter. Files
 * named by options are read here, so a bad one is reported before a command starts.
 */
#include "cli/command_line.h"

#include <filesystem>
#include <set>
#include <string_view>

#include "client/reply_reader.h"
#include "common/decimal.h"
#include "site/csv.h"
#include "site/site_file.h"
#include "site/site_terminal.h"

namespace facedesk::cli {

namespace {

namespace fs = std::filesystem;

// Which commands take an option.
enum : unsigned { kRun = 1, kPhoto = 2, kListen = 4 };

// One accepted option: its spelling, whether a value follows, and the bits of the commands that
// take it.
struct OptionRule {
    std::string_view name;
    bool takesValue;
    unsigned commands;
};

// An option missing here is unknown to the parser. A new one that takes a value also needs a
// branch in parseCommandLine, or its value is accepted and ignored.
constexpr OptionRule kOptions[] = {
    {"--ip", true, kRun | kPhoto},
    {"--hosts", true, kRun},
    {"--site", true, kRun},
    // The photo service needs no password; accepted so one prefix serves every command.
    {"--password", true, kRun | kPhoto},
    {"--password-file", true, kRun | kPhoto},
    {"--field", true, kRun},
    {"--json", true, kRun},
    {"--jobs", true, kRun},
    {"--har", true, kRun | kPhoto | kListen},
    {"--port", true, kListen},
    {"--output", true, kPhoto},
    {"-o", true, kPhoto},
    {"--help", false, kRun | kPhoto | kListen},
    {"-h", false, kRun | kPhoto | kListen},
    {"--version", false, kRun | kPhoto | kListen},
};

// Names match exactly, with letter case. The pointer leads into the constant table and stays
// valid; null means there is no such option.
const OptionRule* findOption(std::string_view name) {
    for (const auto& rule : kOptions) {
        if (rule.name == name) return &rule;
    }
    return nullptr;
}

// The name is a view of constant text, never of an argument, so it stays valid however long the
// option is kept.
struct GivenOption {
    std::string_view name;
    std::string value;
};

// A word of the command line as it may be shown back: an option's inline
// value is left out, since it may be a password.
std::string shownOption(std::string_view word) {
    return std::string(word.substr(0, word.find('=')));
}

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

// A bare file name such as "out.har" has no parent path and counts as being in the current folder.
// The error code keeps is_directory from throwing, so a folder that can't be examined gives false.
bool folderExistsFor(const std::string& file) {
    const fs::path folder = fs::path(file).parent_path();
    std::error_code ec;
    return folder.empty() || fs::is_directory(folder, ec);
}

// Leaves a reason that starts with the option's name in `error` when the file can't be read. An
// empty first line is accepted and gives an empty password.
bool readPasswordFile(const std::string& file, std::string& password, std::string& error) {
    std::string text;
    if (!readTextFile(file, kPasswordFileLimit, text, error)) {
        error = "--password-file: " + error;
        return false;
    }
    // The first line, without its line break.
    password = text.substr(0, text.find('\n'));
    // A file with CRLF line ends leaves one '\r' behind: "abc\r\nrest" gives "abc". Other blanks
    // are kept, since they may belong to the password.
    if (!password.empty() && password.back() == '\r') password.pop_back();
    return true;
}

// The values of a JSON object file: texts as they are, numbers and true/false
// as they are written.
bool readFieldFile(const std::string& file, LanValues& values, std::string& error) {
    std::string text;
    if (!readTextFile(file, kFieldFileLimit, text, error)) {
        error = "--json: " + error;
        return false;
    }
    // Parsing and reading the values both happen inside the try, so an exception from either
    // becomes an error text instead of leaving the parser.
    try {
        const Json root = parseReply(text);
        if (!root.is_object()) {
            error = "--json: " + file + " does not hold a JSON object";
            return false;
        }
        for (const auto& [name, value] : root.items()) {
            if (value.is_string()) {
                values[name] = value.get<std::string>();
            } else if (value.is_number() || value.is_boolean()) {
                values[name] = compactText(value);
            } else {
                // Null, arrays and nested objects end here. Fields read before the bad one are
                // already in `values`, so the caller must not use them after false.
                error = "--json: field " + name + " must be a text, a number or true/false";
                return false;
            }
        }
        return true;
    } catch (const std::exception& e) {
        error = "--json: " + file + " is not JSON: " + e.what();
        return false;
    }
}

bool readHosts(const std::string& list, std::vector<BatchTarget>& targets, std::string& error) {
    std::set<std::string> seen;
    std::string_view rest = list;
    for (;;) {
        const auto comma = rest.find(',');
        const std::string ip = trimmed(rest.substr(0, comma));
        if (ip.empty()) {
            error = "--hosts takes addresses separated by commas, without empty ones";
            return false;
        }
        if (!isIpv4Address(ip)) {
            error = "--hosts: \"" + ip + "\" is not an IPv4 address";
            return false;
        }
        // Duplicates are found by comparing the trimmed text.
        if (!seen.insert(ip).second) {
            error = "--hosts: " + ip + " is given twice";
            return false;
        }
        // Tested before the address is added, so a list of exactly kSiteTerminalLimit addresses
        // still passes.
        if (targets.size() >= kSiteTerminalLimit) {
            error = "--hosts takes at most " + std::to_string(kSiteTerminalLimit) + " addresses";
            return false;
        }
        // The password stays empty here; parseCommandLine fills it in once all options are known.
        targets.push_back({"", ip, ""});
        if (comma == std::string_view::npos) return true;
        rest.remove_prefix(comma + 1);
    }
}

// Both bounds are included. `out` changes only on success, so a refused value leaves the default
// in place.
bool readNumber(const std::string& text, int least, int most, int& out) {
    const auto n = parseDecimal<std::int32_t>(text);
    if (!n || *n < least || *n > most) return false;
    out = *n;
    return true;
}

}  // namespace

// On false, `error` holds the reason and `out` may be partly filled, so it must not be used. On
// true, `out.command` says which of the other members have been set.
bool parseCommandLine(const std::vector<std::string>& args,
                      const std::optional<std::string>& environmentPassword, CommandLine& out,
                      std::string& error) {
    out = CommandLine{};
    std::vector<GivenOption> given;
    std::vector<std::string> words;
    bool help = false;
    bool version = false;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        // A lone "-" and an empty argument count as words, as does everything after "--".
        if (optionsEnded || word.empty() || word[0] != '-' || word == "-") {
            words.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        std::string_view name = word;
        std::optional<std::string> inlineValue;
        // Only long options take an inline value, and the split is at the first '=':
        // "--field=name=a=b" gives the value "name=a=b". A short form such as "-o=x" is looked up
        // whole and is not found.
        if (const auto eq = name.find('='); name.starts_with("--") && eq != name.npos) {
            inlineValue = word.substr(eq + 1);
            name = name.substr(0, eq);
        }
        const OptionRule* rule = findOption(name);
        if (!rule) {
            error = "unknown option '" + shownOption(word) + "'";
            return false;
        }
        if (!rule->takesValue) {
            if (inlineValue) {
                error = std::string(name) + " takes no value";
                return false;
            }
            help = help || name == "--help" || name == "-h";
            version = version || name == "--version";
            continue;
        }
        // The short spelling is stored as the long one, so the later name comparisons and the
        // check for repeats treat "-o" and "--output" as one option.
        GivenOption option{rule->name == "-o" ? "--output" : rule->name, {}};
        if (inlineValue) {
            option.value = *inlineValue;
        } else if (i + 1 < args.size()) {
            // The next argument is taken whatever it looks like, so a password that starts with
            // '-' can be given this way. The increment keeps it from being read again as an option
            // or word.
            option.value = args[++i];
        } else {
            error = std::string(name) + " needs a value";
            return false;
        }
        given.push_back(std::move(option));
    }
    // Help wins over version, and both skip the checks below, so "--help" works with an incomplete
    // command. An unknown option or a lacking value has already failed in the loop above.
    if (help) {
        out.command = Command::Usage;
        return true;
    }
    if (version) {
        out.command = Command::Version;
        return true;
    }
    // No arguments at all shows the usage, but options without a command are an error.
    if (words.empty()) {
        if (!given.empty()) {
            error = "no operation given";
            return false;
        }
        out.command = Command::Usage;
        return true;
    }

    // The command, and how many words it takes after it.
    const std::string& first = words[0];
    std::size_t operands = 0;
    // Stays zero for "operations" and "help", which makes the check below refuse every option that
    // takes a value.
    unsigned commandBit = 0;
    if (first == "operations") {
        out.command = Command::Operations;
    } else if (first == "help") {
        out.command = Command::Help;
        operands = 1;
    } else if (first == "photo") {
        out.command = Command::Photo;
        commandBit = kPhoto;
        operands = 1;
    } else if (first == "listen") {
        out.command = Command::Listen;
        commandBit = kListen;
    } else {
        out.operation = findLanOperation(first);
        // A word before the operation may be a password given as the usage
        // of other tools has it: say how to give one, and never repeat it.
        if (!out.operation && words.size() > 1 &&
            (findLanOperation(words[1]) || words[1] == "photo")) {
            error =
                "a password is given with --password, --password-file or FACEDESK_PASSWORD, "
                "not as a word before the operation";
            return false;
        }
        if (!out.operation) {
            error = "no operation '" + first + "'; 'facedesk-cli operations' lists them";
            return false;
        }
        out.command = Command::Run;
        commandBit = kRun;
    }
    // The command itself is the first word: "photo" with one operand allows two words, and a third
    // is named in the error.
    if (words.size() > 1 + operands) {
        error = "unexpected argument '" + words[1 + operands] + "'";
        return false;
    }
    for (const auto& option : given) {
        // findOption can't return null here, because each stored name, including the rewritten
        // "--output", is in the table.
        if ((findOption(option.name)->commands & commandBit) == 0) {
            error = std::string(option.name) + " does not apply to " + first;
            return false;
        }
    }

    if (out.command == Command::Operations) return true;
    if (out.command == Command::Help) {
        // The commands that are not terminal operations have no help of their own and fall back to
        // the general usage, as does "help" without a word.
        if (words.size() < 2 || words[1] == "photo" || words[1] == "listen" ||
            words[1] == "operations" || words[1] == "help") {
            out.command = Command::Usage;
            return true;
        }
        out.operation = findLanOperation(words[1]);
        if (!out.operation) {
            error = "no operation '" + words[1] + "'; 'facedesk-cli operations' lists them";
            return false;
        }
        return true;
    }

    // Options that take a value.
    std::optional<std::string> password;
    // Kept apart from the values of the JSON file, so a repeated --field is an error while a
    // --field that names a JSON field is not.
    std::set<std::string, std::less<>> fieldNames;
    LanValues fieldValues;
    std::string jsonFile;
    std::string siteFile;
    // Counts the stored names, so a repeat is caught in either spelling. --field is exempt, as it
    // may be given once per field.
    const auto once = [&](std::string_view name) {
        std::size_t count = 0;
        for (const auto& option : given) count += option.name == name ? 1 : 0;
        return count <= 1;
    };
    for (const auto& option : given) {
        const std::string_view name = option.name;
        const std::string& value = option.value;
        if (name != "--field" && !once(name)) {
            error = std::string(name) + " is given twice";
            return false;
        }
        if (name == "--ip" || name == "--hosts" || name == "--site") {
            // The same option given twice has already failed above, so this catches a mix such as
            // --ip with --site.
            if (out.targetKind != TargetKind::None) {
                error = "give one of --ip, --hosts and --site";
                return false;
            }
            if (name == "--ip") {
                if (!isIpv4Address(value)) {
                    error = "--ip: \"" + value + "\" is not an IPv4 address";
                    return false;
                }
                out.targetKind = TargetKind::Ip;
                out.targets.push_back({"", value, ""});
            } else if (name == "--hosts") {
                out.targetKind = TargetKind::Hosts;
                if (!readHosts(value, out.targets, error)) return false;
            } else {
                out.targetKind = TargetKind::Site;
                siteFile = value;
            }
        } else if (name == "--password" || name == "--password-file") {
            // Reached with a password already set only when both options are given, as a repeat of
            // either has failed above. Testing the optional, not the text, means that an empty
            // password counts as given.
            if (password) {
                error = "give either --password or --password-file";
                return false;
            }
            password.emplace();
            if (name == "--password") {
                *password = value;
            } else if (!readPasswordFile(value, *password, error)) {
                return false;
            }
        } else if (name == "--field") {
            const auto eq = value.find('=');
            // A name is required but the value may be empty: "name=" passes and "=x" does not.
            // Later '=' signs belong to the value, so "a=b=c" sets "a" to "b=c".
            if (eq == std::string::npos || eq == 0) {
                error = "--field takes NAME=VALUE";
                return false;
            }
            const std::string field = value.substr(0, eq);
            if (!fieldNames.insert(field).second) {
                error = "field " + field + " is given twice";
                return false;
            }
            fieldValues[field] = value.substr(eq + 1);
        } else if (name == "--json") {
            jsonFile = value;
        } else if (name == "--jobs") {
            if (!readNumber(value, 1, BatchEngine::kMostWorkers, out.jobs)) {
                error = "--jobs takes 1 to " + std::to_string(BatchEngine::kMostWorkers);
                return false;
            }
        } else if (name == "--har") {
            // Only the folder is checked, so a mistyped path is reported before the command runs.
            // The file is not opened here, and writing it can still fail.
            if (value.empty() || !folderExistsFor(value)) {
                error = "--har: no folder for \"" + value + "\"";
                return false;
            }
            out.harFile = value;
        } else if (name == "--port") {
            if (!readNumber(value, 1, 65535, out.port)) {
                error = "--port takes 1 to 65535";
                return false;
            }
        } else if (name == "--output") {
            if (value.empty() || !folderExistsFor(value)) {
                error = "-o: no folder for \"" + value + "\"";
                return false;
            }
            out.outputFile = value;
        }
    }

    // Listening needs no terminal, password or field values, so the checks below don't apply to
    // it.
    if (out.command == Command::Listen) return true;
    if (out.command == Command::Photo) {
        // A missing path and one given as an empty argument end in the same error.
        out.remotePath = words.size() > 1 ? words[1] : "";
        if (out.remotePath.empty()) {
            error = "photo needs the photo's path on the terminal";
            return false;
        }
        if (out.targetKind != TargetKind::Ip) {
            error = "photo needs --ip";
            return false;
        }
        return true;
    }

    // Run: terminals, passwords, values.
    if (out.targetKind == TargetKind::None) {
        error = "give the terminals with --ip, --hosts or --site";
        return false;
    }
    if (out.targetKind == TargetKind::Site) {
        SiteList site;
        // The file was only noted in the option loop and is read now, when it is known whether one
        // password replaces those in the list.
        if (!readSiteFile(siteFile, site, error)) {
            error = "--site: " + error;
            return false;
        }
        if (site.size() == 0) {
            error = "--site: " + siteFile + " lists no terminals";
            return false;
        }
        // Each terminal's own password, unless one is given for all.
        for (const auto& t : site.terminals()) {
            // The environment's password is not used for a site list: without an option, each
            // terminal keeps the one from the file.
            out.targets.push_back({t.name, t.ip, password ? *password : t.password});
        }
    } else {
        // An option wins over the environment. An empty password from either source is accepted;
        // only having none is an error.
        if (!password) password = environmentPassword;
        if (!password) {
            error = "no password: give --password, --password-file or FACEDESK_PASSWORD";
            return false;
        }
        for (auto& t : out.targets) t.password = *password;
    }
    // The kind of option is tested, not the number of targets, so --hosts with a single address is
    // refused as well.
    if (out.operation->verb == LanVerb::Ftp && out.targetKind != TargetKind::Ip) {
        error = std::string(out.operation->path) + " runs on one terminal: give --ip";
        return false;
    }

    if (!jsonFile.empty() && !readFieldFile(jsonFile, out.values, error)) return false;
    // Runs after the JSON file is read, so a --field wins wherever it stands: a file with "name":
    // "A" and --field name=B give "B".
    for (auto& [name, value] : fieldValues) out.values[name] = std::move(value);
    // Refused values (an unknown field, a number that is none, a picture that
    // cannot be read) are usage errors, found before anything is sent.
    LanArgs parsed;
    // Called for its check alone: `parsed` is dropped, and the command line carries the values on
    // as text.
    if (!parseLanValues(*out.operation, out.values, parsed, error)) return false;
    return true;
}

}  // namespace facedesk::cli
