#include "app/site_dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

namespace facedesk {

namespace {
QString csvFilter() {
    return QStringLiteral("CSV (*.csv);;* (*)");
}
}  // namespace

QString QtSiteDialogs::openCsv(QWidget* parent) {
    return QFileDialog::getOpenFileName(parent, QString(), QString(), csvFilter());
}

QString QtSiteDialogs::saveCsv(QWidget* parent, const QString& suggestedName) {
    return QFileDialog::getSaveFileName(parent, QString(), suggestedName, csvFilter());
}

QString QtSiteDialogs::chooseFolder(QWidget* parent) {
    return QFileDialog::getExistingDirectory(parent);
}

bool QtSiteDialogs::confirm(QWidget* parent, const QString& question) {
    return QMessageBox::question(parent, QString(), question) == QMessageBox::Yes;
}

}  // namespace facedesk
