/*
 * Turns the program's command line into a StartOptions value and supplies the usage text. One
 * helper declares the accepted options on a Qt parser, and the parse step then copies only help,
 * ip and password out of it. The usage text is written by hand, apart from those declarations, so
 * a changed option has to be edited in both places.
 */
#include "app/start_options.h"

#include <QCommandLineParser>

namespace facedesk {

namespace {

void describe(QCommandLineParser& parser) {
    parser.setApplicationDescription(
        QStringLiteral("FaceDesk: commissioning console for face-recognition access terminals."));
    parser.addOption({QStringLiteral("ip"),
                      QStringLiteral("The terminal's address, put into the connection fields."),
                      QStringLiteral("ADDRESS")});
    parser.addOption({QStringLiteral("password"),
                      QStringLiteral("The terminal's password, put into the password fields."),
                      QStringLiteral("PASSWORD")});
    // Chosen before the window exists (app/language.h); declared so it is not unknown here.
    parser.addOption({QStringLiteral("lang"), QStringLiteral("The interface language, en or zh."),
                      QStringLiteral("LANGUAGE")});
    parser.addOption(
        {{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Shows this help.")});
    // Declared so that parsing accepts them; neither this nor print-language is copied into
    // StartOptions.
    parser.addOption({QStringLiteral("version"), QStringLiteral("Prints the version.")});
    parser.addOption({QStringLiteral("print-language"),
                      QStringLiteral("Prints the window's language (en or zh).")});
}

}  // namespace

// On failure `options` is left untouched and `error` is set; on success `error` is not cleared.
bool parseStartOptions(const QStringList& arguments, StartOptions& options, QString& error) {
    QCommandLineParser parser;
    describe(parser);
    // parse() only reports a failure, whereas process() would print the message and exit by
    // itself.
    if (!parser.parse(arguments)) {
        error = parser.errorText();
        return false;
    }
    // No bare words are accepted, and only the first is named: "facedesk foo bar" gives
    // "Unexpected argument 'foo'."
    if (!parser.positionalArguments().isEmpty()) {
        error =
            QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first());
        return false;
    }
    // Also true for -h, since both names belong to one option.
    options.help = parser.isSet(QStringLiteral("help"));
    // An absent option yields an empty string, which StartOptions::any() counts as not given; if
    // repeated, the last value wins.
    options.ip = parser.value(QStringLiteral("ip"));
    options.password = parser.value(QStringLiteral("password"));
    return true;
}

QString startOptionsHelp() {
    return QStringLiteral(
        "Usage: facedesk [--ip ADDRESS] [--password PASSWORD] [--lang en|zh]\n"
        "       facedesk --help | --version | --print-language [--lang en|zh]\n"
        "FaceDesk: commissioning console for face-recognition access terminals.\n"
        "\n"
        "  --ip ADDRESS         the terminal's address, put into the connection fields\n"
        "  --password PASSWORD  the terminal's password, put into the password fields\n"
        "  --lang en|zh         the interface language (else View > Language, else the\n"
        "                       system's: English unless it is Chinese)\n"
        "  -h, --help           shows this help\n"
        "  --version            prints the version\n"
        "  --print-language     prints the language the window would come up in (en\n"
        "                       or zh), for scripts that name its buttons\n"
        "\n"
        "With either option the callback server starts listening at once.\n");
}

}  // namespace facedesk
