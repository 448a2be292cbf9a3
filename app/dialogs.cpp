/*
 * Shows messages, questions and file choices through Qt's static modal calls, and gives the base
 * class its fallback answers of cancelled and no.
 */
#include "app/dialogs.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

namespace facedesk {

QString qtFileFilter(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList entries;
    // Parts are taken in pairs of description and patterns: "CSV|*.csv;*.txt" gives "CSV (*.csv
    // *.txt)". A last description without patterns is ignored.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        entries.append(parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                       QLatin1Char(')'));
    }
    return entries.join(QStringLiteral(";;"));
}

void QtDialogs::message(QWidget* parent, const QString& text) {
    QMessageBox::information(parent, QString(), text);
}

void QtDialogs::error(QWidget* parent, const QString& text) {
    QMessageBox::critical(parent, QString(), text);
}

QString QtDialogs::openFile(QWidget* parent, const QString& filter) {
    return QFileDialog::getOpenFileName(parent, QString(), QString(), qtFileFilter(filter));
}

}  // namespace facedesk

namespace facedesk {

QString Dialogs::saveFile(QWidget*, const QString&, const QString&) {
    return {};
}

bool Dialogs::confirm(QWidget*, const QString&) {
    return false;
}

QString QtDialogs::saveFile(QWidget* parent, const QString& filter, const QString& suggested) {
    // The filter is passed on unchanged because it is already in Qt's form; openFile has to
    // convert its own.
    return QFileDialog::getSaveFileName(parent, QString(), suggested, filter);
}

bool QtDialogs::confirm(QWidget* parent, const QString& text) {
    // Closing the box without an answer counts as no.
    return QMessageBox::question(parent, QString(), text) == QMessageBox::Yes;
}

}  // namespace facedesk
