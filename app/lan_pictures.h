#pragma once
// Picture boxes of the LAN page: a QLabel showing the picture, and beside it
// the file's own encoded bytes, which the senders encode as Base64.
#include <QByteArray>
#include <QString>

class QLabel;
class TfrmFaceOpenDemo;

namespace facedesk {

// Runs the file-open dialog and loads the chosen JPEG or BMP file into `box`,
// keeping its bytes in `bytes`. Cancelling changes nothing; a file that is no
// loadable picture throws (the guard shows it) and leaves both as they were.
void choosePicture(TfrmFaceOpenDemo& window, QLabel& box, QByteArray& bytes);

// Shows the picture file `path` in `box`; false, with `box` unchanged, when
// the file is missing or no loadable picture.
bool showPictureFile(QLabel& box, const QString& path);

}  // namespace facedesk
