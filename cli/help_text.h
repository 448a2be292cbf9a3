#pragma once
// What facedesk-cli prints about itself: the usage, the list of operations
// and the fields of one operation. The bash completion reads the last two, so
// their line forms are kept stable: an operation's path first on its line,
// and one "  --field NAME=KIND" line per field.
#include <string>

#include "client/lan_catalog.h"

namespace facedesk::cli {

std::string usageText();
std::string operationsText();
std::string operationHelp(const LanOperation& operation);

}  // namespace facedesk::cli
