#include <QApplication>
#include <QLocale>
#include <cstdio>
#include <cstring>

#include "app/dialogs.h"
#include "app/language.h"
#include "app/main_window.h"
#include "app/start_options.h"

int main(int argc, char* argv[]) {
    // Help needs no display, so it is answered before the application starts.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(qPrintable(facedesk::startOptionsHelp()), stdout);
            return 0;
        }
    }
    QApplication app(argc, argv);
    // Before the window: it takes its texts when it is built.
    const facedesk::LanguageChoice language =
        facedesk::applyLanguage(QApplication::arguments(), QLocale::system());
    if (!language.error.isEmpty()) {
        std::fprintf(stderr, "facedesk: %s\n", qPrintable(language.error));
        return 2;
    }
    if (!language.warning.isEmpty()) {
        std::fprintf(stderr, "facedesk: %s\n", qPrintable(language.warning));
    }
    // Qt's own options are gone from arguments() by now.
    facedesk::StartOptions options;
    QString error;
    if (!facedesk::parseStartOptions(QApplication::arguments(), options, error)) {
        std::fprintf(stderr, "facedesk: %s\n", qPrintable(error));
        return 2;
    }
    facedesk::QtDialogs dialogs;
    TfrmFaceOpenDemo window(dialogs);
    window.show();
    window.applyStartOptions(options);
    return app.exec();
}
