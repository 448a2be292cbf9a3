/*
 * Puts the modal Qt dialogs behind the SiteDialogs interface, turning each answer into a plain
 * value: a path, a yes or no, or an optional password.
 */
#include "app/site_dialogs.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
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
    // Closing the box or pressing Escape counts as no.
    return QMessageBox::question(parent, QString(), question) == QMessageBox::Yes;
}

// Not pure virtual, so a subclass that never asks for passwords need not implement it.
std::optional<QString> SiteDialogs::askPassword(QWidget*, const QString&) {
    return std::nullopt;
}

std::optional<QString> QtSiteDialogs::askPassword(QWidget* parent, const QString& ip) {
    bool ok = false;
    const QString password =
        QInputDialog::getText(parent, QCoreApplication::translate("SiteDock", "添加到站点"),
                              QCoreApplication::translate("SiteDock", "终端 %1 的密码：").arg(ip),
                              QLineEdit::Password, QString(), &ok);
    // The flag, not the text, tells a cancel from a password confirmed while empty.
    if (!ok) return std::nullopt;
    return password;
}

}  // namespace facedesk
