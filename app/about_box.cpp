/*
 * Puts a help menu on the main window and shows the product box that its first entry opens. Both
 * functions work on the window passed in, and the window owns the box as its parent.
 */
#include "app/about_box.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>

#include "common/version.h"

namespace facedesk {

void addHelpMenu(QMainWindow& window) {
    QMenu* help = window.menuBar()->addMenu(QCoreApplication::translate("AboutBox", "帮助"));
    help->setObjectName(QStringLiteral("menuHelp"));

    QAction* about = help->addAction(
        QCoreApplication::translate("AboutBox", "关于 %1").arg(QLatin1String(kProductName)));
    about->setObjectName(QStringLiteral("actionAbout"));
    // The window is also the connection's context object, so Qt drops the connection when the
    // window goes and the captured reference is not used after that.
    QObject::connect(about, &QAction::triggered, &window, [&window] { showAboutBox(window); });

    // Qt's licence asks that users can see which Qt they run.
    QAction* aboutQt = help->addAction(QCoreApplication::translate("AboutBox", "关于 Qt"));
    aboutQt->setObjectName(QStringLiteral("actionAboutQt"));
    QObject::connect(aboutQt, &QAction::triggered, &window,
                     [&window] { QMessageBox::aboutQt(&window); });
}

void showAboutBox(QMainWindow& window) {
    const QString name = QLatin1String(kProductName);
    auto* box = new QMessageBox(&window);
    box->setObjectName(QStringLiteral("aboutBox"));
    // Each call makes a new box on the heap; without this attribute closed boxes would pile up as
    // children of the window.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(QCoreApplication::translate("AboutBox", "关于 %1").arg(name));
    box->setTextFormat(Qt::RichText);
    box->setText(QCoreApplication::translate(
                     "AboutBox", "<h3>%1</h3><p>版本 %2</p><p>局域网人脸识别门禁终端的调试工具</p>")
                     .arg(name, QLatin1String(kVersion)));
    box->setStandardButtons(QMessageBox::Ok);
    // Window-modal but not blocking: the window's requests and callbacks
    // carry on while the box is open.
    box->open();
}

}  // namespace facedesk
