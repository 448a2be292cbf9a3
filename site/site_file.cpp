/*
 * Stores the site list as JSON and reads it back. Both loadSite and readSiteFile go through
 * readTextFile and parseSite, but differ on failure: loadSite moves a damaged file aside, while
 * readSiteFile leaves it alone. saveSite replaces the file by renaming a finished temporary over
 * it. It does not know of SiteLoad's mayWrite, so the caller must check that flag before saving.
 */
#include "site/site_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "client/reply_reader.h"
#include "site/csv.h"

namespace facedesk {

namespace {

namespace fs = std::filesystem;

constexpr int kFormat = 1;

// The reason comes from errno, so call this before another system call can change it.
std::string systemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Reads the list out of the file's text; false with the reason otherwise.
bool parseSite(const std::string& text, SiteList& list, std::string& why) {
    // Exceptions from parsing become an ordinary failure with their text as the reason. On failure
    // the list may hold the entries read so far, which is why both callers clear it.
    try {
        const Json root = parseReply(text);
        if (!root.is_object()) {
            why = "not a JSON object";
            return false;
        }
        const auto terminals = root.find("terminals");
        if (terminals == root.end() || !terminals->is_array()) {
            why = "no \"terminals\" list";
            return false;
        }
        for (const auto& entry : *terminals) {
            if (!entry.is_object()) {
                why = "an entry is not an object";
                return false;
            }
            SiteTerminal t;
            for (auto [member, target] :
                 {std::pair{"name", &t.name}, std::pair{"ip", &t.ip},
                  std::pair{"password", &t.password}, std::pair{"serial", &t.serial}}) {
                const auto it = entry.find(member);
                // A missing member leaves its text empty, and the list's own check decides whether
                // that will do. A member of another type fails the whole file.
                if (it == entry.end()) continue;
                if (!it->is_string()) {
                    why = std::string("\"") + member + "\" of an entry is not a text";
                    return false;
                }
                *target = it->get<std::string>();
            }
            // One refused entry fails the whole file, unlike the CSV import, which skips bad
            // lines.
            if (std::string refused = list.add(std::move(t)); !refused.empty()) {
                why = refused;
                return false;
            }
        }
        return true;
    } catch (const std::exception& e) {
        why = e.what();
        return false;
    }
}

// The stamp counts in whole seconds, so a second damaged file within the same second gets "-2"
// appended, the next "-3", and no earlier copy is replaced.
fs::path asideName(const fs::path& file) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    fs::path aside = file;
    aside += std::string(".bad-") + stamp;
    for (int n = 2; fs::exists(aside); ++n) {
        aside = file;
        aside += std::string(".bad-") + stamp + "-" + std::to_string(n);
    }
    return aside;
}

// A write may take only part of the data: if 4096 of 10000 bytes go out, the next call offers the
// remaining 5904. An interrupted call is repeated; other errors end the loop.
bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

}  // namespace

SiteLoad loadSite(const fs::path& file) {
    SiteLoad load;
    std::error_code ec;
    // The link itself is examined, so a symbolic link whose target is gone is not mistaken for a
    // new site.
    if (!fs::exists(fs::symlink_status(file, ec))) return load;  // a new site

    std::string text;
    std::string why;
    const auto size = fs::file_size(file, ec);
    // Tested before reading, so that an oversized file counts as damaged and is moved aside.
    // readTextFile would report it as a plain read failure, which leaves the file in place. If the
    // size cannot be found, readTextFile supplies the reason.
    if (!ec && size > kSiteFileLimit) {
        why = "larger than " + std::to_string(kSiteFileLimit / (1024 * 1024)) + " MiB";
    } else if (!readTextFile(file, kSiteFileLimit, text, why)) {
        // Unreadable is not damaged: leave the file where it is, and alone.
        load.mayWrite = false;
        load.error = why + "; changes to the list are not saved";
        return load;
    } else if (parseSite(text, load.list, why)) {
        return load;
    }
    load.list.clear();
    const fs::path aside = asideName(file);
    fs::rename(file, aside, ec);
    if (ec) {
        // The damaged file still lies under its own name, and a save would replace it.
        load.mayWrite = false;
        load.error = file.string() + " is damaged (" + why + ") and could not be moved aside (" +
                     ec.message() + "); changes to the list are not saved";
        return load;
    }
    // The name is now free, so mayWrite stays true and the next save starts a new file.
    load.keptAs = aside;
    load.error = file.string() + " is damaged (" + why + "); it is kept as " + aside.string() +
                 " and the list starts empty";
    return load;
}

bool readSiteFile(const fs::path& file, SiteList& list, std::string& error) {
    std::string text;
    std::string why;
    // Cleared up front, so a failed read also leaves the caller with an empty list.
    list.clear();
    if (!readTextFile(file, kSiteFileLimit, text, why)) {
        error = why;
        return false;
    }
    if (!parseSite(text, list, why)) {
        list.clear();
        error = file.string() + " is not a site file: " + why;
        return false;
    }
    return true;
}

bool saveSite(const fs::path& file, const SiteList& list, std::string& error) {
    Json root = Json::object();
    root["format"] = kFormat;
    root["terminals"] = Json::array();
    for (const auto& t : list.terminals()) {
        root["terminals"].push_back(
            {{"name", t.name}, {"ip", t.ip}, {"password", t.password}, {"serial", t.serial}});
    }
    // Invalid UTF-8 in a name or password is written as replacement characters; the library's
    // default would throw instead.
    const std::string text = root.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";

    const fs::path folder = file.parent_path();
    if (!folder.empty()) {
        // Only a folder made here is narrowed to its owner; an existing one is not ours to change.
        std::error_code ec;
        const bool made = fs::create_directories(folder, ec);
        if (ec) {
            error = "cannot create " + folder.string() + ": " + ec.message();
            return false;
        }
        if (made) ::chmod(folder.c_str(), 0700);
    }

    // It lies in the same folder because a rename replaces a file atomically only within one file
    // system. The process id keeps two running programs from sharing a temporary.
    fs::path temporary = file;
    temporary += ".tmp-" + std::to_string(::getpid());
    const int fd =
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error = systemError("cannot write " + temporary.string());
        return false;
    }
    // The mode is set on the open file, whatever the umask or an older file left.
    bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, text) && ::fsync(fd) == 0;
    if (!ok) error = systemError("cannot write " + temporary.string());
    // Closing can still report a delayed write error, so it must succeed before the rename. An
    // earlier error keeps its own message.
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = systemError("cannot write " + temporary.string());
    }
    // Up to this point the old file is untouched; after it, readers find the complete new one.
    if (ok && ::rename(temporary.c_str(), file.c_str()) != 0) {
        ok = false;
        error = systemError("cannot replace " + file.string());
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    // The rename itself reaches the disk with the folder.
    if (const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
        dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    // A failed folder flush is not reported, as the new file is already in place by then.
    return true;
}

}  // namespace facedesk
