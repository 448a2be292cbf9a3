#pragma once
// site.json: the site list kept between runs. It holds passwords, so it is
// written with mode 0600, and always whole: a temporary file beside it,
// flushed to disk, then renamed over it. A damaged file is never overwritten:
// it is kept aside as "site.json.bad-<time>" and the list starts empty.
#include <cstddef>
#include <filesystem>
#include <string>

#include "site/site_list.h"

namespace facedesk {

struct SiteLoad {
    SiteList list;
    std::string error;             // empty when the file was read (or did not exist yet)
    std::filesystem::path keptAs;  // where a damaged file now lies
    // False when the file could not be read, or was damaged and could not be
    // moved aside: saving would overwrite it, so the caller keeps the list in
    // memory only.
    bool mayWrite = true;
};

// Files beyond this size are taken as damaged without being read whole.
inline constexpr std::size_t kSiteFileLimit = 16 * 1024 * 1024;

SiteLoad loadSite(const std::filesystem::path& file);
// Reads a site file someone hands in (the command line's --site): the file is
// only read, never moved or changed. False with the reason in `error`.
bool readSiteFile(const std::filesystem::path& file, SiteList& list, std::string& error);
// Creates the folder (mode 0700) when it does not exist. False with the reason in `error`;
// the file on disk is then as it was.
bool saveSite(const std::filesystem::path& file, const SiteList& list, std::string& error);

}  // namespace facedesk
