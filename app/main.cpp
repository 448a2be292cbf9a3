#include <QApplication>
#include <QCoreApplication>
#include <QLocale>
#include <cstdio>
#include <cstring>

#include "app/dialogs.h"
#include "app/language.h"
#include "app/main_window.h"
#include "app/start_options.h"
#include "common/version.h"

namespace {

// Installs the language the window is to use; false after saying why not.
bool chooseLanguage(facedesk::LanguageChoice& language) {
    language = facedesk::applyLanguage(QCoreApplication::arguments(), QLocale::system());
    if (language.error.isEmpty()) return true;
    std::fprintf(stderr, "facedesk: %s\n", qPrintable(language.error));
    return false;
}

}  // namespace

int main(int argc, char* argv[]) {
    // Help and the version need no display, so they are answered before the
    // application starts.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(qPrintable(facedesk::startOptionsHelp()), stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("facedesk %s\n", facedesk::kVersion);
            return 0;
        }
        // For scripts that name the window's buttons (scripts/run): the
        // language the window would come up in with the other options.
        if (std::strcmp(argv[i], "--print-language") == 0) {
            QCoreApplication core(argc, argv);
            facedesk::LanguageChoice language;
            if (!chooseLanguage(language)) return 2;
            std::puts(language.language == facedesk::Language::English ? "en" : "zh");
            return 0;
        }
    }
    QApplication app(argc, argv);
    // Before the window: it takes its texts when it is built.
    facedesk::LanguageChoice language;
    if (!chooseLanguage(language)) return 2;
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
