#pragma once
// The console's command line: the terminal to connect to, so a session (or
// scripts/run with its simulated terminal) starts with the connection fields
// filled and the callback server listening.
#include <QString>
#include <QStringList>

namespace facedesk {

struct StartOptions {
    QString ip;        // --ip ADDRESS
    QString password;  // --password PASSWORD
    bool help = false;

    bool any() const { return !ip.isEmpty() || !password.isEmpty(); }
};

// Reads `arguments` (the program name first). False with a readable `error`
// for an unknown option or a missing value.
bool parseStartOptions(const QStringList& arguments, StartOptions& options, QString& error);
QString startOptionsHelp();

}  // namespace facedesk
