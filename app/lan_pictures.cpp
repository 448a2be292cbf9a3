/*
 * Fills a picture label from a file, either picked in a dialog or named by path. Both routes read
 * the whole file and decode it in memory before touching the label, so a failed read or decode
 * leaves the old picture standing.
 */
#include "app/lan_pictures.h"

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <stdexcept>

#include "app/main_window.h"

namespace facedesk {

namespace {
bool decode(const QByteArray& bytes, QImage& image) {
    // Decoded by content: a picture's extension may lie, its bytes do not.
    return image.loadFromData(bytes) && !image.isNull();
}
}  // namespace

void choosePicture(TfrmFaceOpenDemo& window, QLabel& box, QByteArray& bytes) {
    const QString file = window.dialogs().openFile(&window, window.pictureFilter());
    if (file.isEmpty()) return;
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(TfrmFaceOpenDemo::tr("无法打开图片文件 %1：%2")
                                     .arg(file, in.errorString())
                                     .toStdString());
    }
    const QByteArray data = in.readAll();
    QImage image;
    if (!decode(data, image)) {
        throw std::runtime_error(
            TfrmFaceOpenDemo::tr("无法加载图片文件 %1：不是有效的图片").arg(file).toStdString());
    }
    // Both outputs change only after the last throw above, so the picture shown and the bytes kept
    // cannot come from different files.
    box.setPixmap(QPixmap::fromImage(image));
    bytes = data;
}

bool showPictureFile(QLabel& box, const QString& path) {
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) return false;
    QImage image;
    if (!decode(in.readAll(), image)) return false;
    box.setPixmap(QPixmap::fromImage(image));
    return true;
}

}  // namespace facedesk
