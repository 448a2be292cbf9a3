#include <QApplication>

#include "app/dialogs.h"
#include "app/main_window.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    facedesk::QtDialogs dialogs;
    TfrmFaceOpenDemo window(dialogs);
    window.show();
    return app.exec();
}
