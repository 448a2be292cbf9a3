#include <QApplication>
#include <QLocale>
#include <cstdio>

#include "app/dialogs.h"
#include "app/language.h"
#include "app/main_window.h"

int main(int argc, char* argv[]) {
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
    facedesk::QtDialogs dialogs;
    TfrmFaceOpenDemo window(dialogs);
    window.show();
    return app.exec();
}
