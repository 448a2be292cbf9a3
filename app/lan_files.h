#pragma once
// Files the LAN page writes into the working directory.
#include <string>

namespace facedesk {

// Replaces `path` with `content` only once the new content is complete, so a
// failed write never leaves half a file; throws std::runtime_error naming the
// file when it cannot be written.
void writeFileWhole(const std::string& path, const std::string& content);

}  // namespace facedesk
