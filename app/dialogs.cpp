#include "app/dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

namespace facedesk {

void QtDialogs::message(QWidget* parent, const QString& text) {
    QMessageBox::information(parent, QString(), text);
}

void QtDialogs::error(QWidget* parent, const QString& text) {
    QMessageBox::critical(parent, QString(), text);
}

QString QtDialogs::openFile(QWidget* parent, const QString& filter) {
    return QFileDialog::getOpenFileName(parent, QString(), QString(), filter);
}

}  // namespace facedesk
