#pragma once
// The site list as CSV: a header line "name,ip,password", then one terminal
// per record (RFC 4180, UTF-8). Export writes exactly that; import takes the
// three columns in any order, ignores others, and reports each bad line with
// its number while the rest comes in.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "site/csv.h"
#include "site/site_list.h"

namespace facedesk {

struct SiteImport {
    std::size_t added = 0;
    std::size_t updated = 0;  // an IP already listed takes the line's name and password
    std::vector<CsvProblem> problems;
};

SiteImport importSiteCsv(std::string_view text, SiteList& list);
std::string exportSiteCsv(const SiteList& list);

}  // namespace facedesk
