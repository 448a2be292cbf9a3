#include <QApplication>
#include <QWidget>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QWidget w;  // replaced by the main window
    w.show();
    return app.exec();
}
