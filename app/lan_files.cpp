/*
 * Writes the content to a neighbour named after the path plus ".part", then renames it onto the
 * path; a failure detected on the way removes the neighbour and throws.
 */
#include "app/lan_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "app/main_window.h"

namespace facedesk {

void writeFileWhole(const std::string& path, const std::string& content) {
    const std::string temp = path + ".part";
    const auto fail = [&] {
        // Read first, because std::remove may overwrite errno.
        const std::string reason = std::strerror(errno);
        std::remove(temp.c_str());
        throw std::runtime_error(
            TfrmFaceOpenDemo::tr("无法写入文件 %1：%2")
                .arg(QString::fromStdString(path), QString::fromStdString(reason))
                .toStdString());
    };
    {
        // The inner block closes the stream before the rename.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        if (!out || !out.flush()) fail();
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) fail();
}

}  // namespace facedesk
