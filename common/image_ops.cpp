#include "common/image_ops.h"

#include <QImage>
#include <QImageReader>
#include <QSaveFile>
#include <QString>

namespace facedesk {

namespace {

// Decodes by content only: a file's name or suffix says nothing about what
// it holds.
bool decode(const std::string& file, QImage& image, std::string& error) {
    QImageReader reader(QString::fromStdString(file));
    reader.setDecideFormatFromContent(true);
    if (!reader.read(&image)) {
        error = "cannot decode " + file + ": " + reader.errorString().toStdString();
        return false;
    }
    return true;
}

}  // namespace

bool scaleImageFileToJpeg(const std::string& src, const std::string& dst, int width, int height,
                          std::string& error) {
    if (width <= 0 || height <= 0) {
        error = "invalid picture size " + std::to_string(width) + "x" + std::to_string(height);
        return false;
    }
    QImage image;
    if (!decode(src, image, error)) return false;
    const QImage scaled =
        image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    if (scaled.isNull()) {
        error = "cannot scale " + src;
        return false;
    }
    // QSaveFile writes beside the target and renames on commit, so a failed
    // encode or write leaves the old file as it was.
    QSaveFile out(QString::fromStdString(dst));
    if (!out.open(QIODevice::WriteOnly)) {
        error = "cannot write " + dst + ": " + out.errorString().toStdString();
        return false;
    }
    if (!scaled.save(&out, "JPG")) {
        out.cancelWriting();
        error = "cannot encode " + dst + " as JPEG";
        return false;
    }
    if (!out.commit()) {
        error = "cannot write " + dst + ": " + out.errorString().toStdString();
        return false;
    }
    return true;
}

bool imageFileSize(const std::string& file, int& width, int& height) {
    QImage image;
    std::string error;
    if (!decode(file, image, error)) return false;
    width = image.width();
    height = image.height();
    return true;
}

}  // namespace facedesk
