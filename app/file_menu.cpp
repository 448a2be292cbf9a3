/*
 * Reads the bar's existing actions before adding the new menu, so the menu can go ahead of
 * whatever is already there, then ties its one action to the window's close slot.
 */
#include "app/file_menu.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace facedesk {

void addFileMenu(QMainWindow& window) {
    QMenuBar* bar = window.menuBar();
    auto* menu = new QMenu(QCoreApplication::translate("FileMenu", "文件"), bar);
    menu->setObjectName(QStringLiteral("menuFile"));
    const QList<QAction*> menus = bar->actions();
    // insertMenu needs an action to go in front of, and first() requires a list that is not empty.
    if (menus.isEmpty()) {
        bar->addMenu(menu);
    } else {
        bar->insertMenu(menus.first(), menu);
    }
    QAction* quit = menu->addAction(QCoreApplication::translate("FileMenu", "退出"));
    quit->setObjectName(QStringLiteral("actionQuit"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setMenuRole(QAction::QuitRole);
    // Closing goes through the window's close event, which stops its servers.
    QObject::connect(quit, &QAction::triggered, &window, &QWidget::close);
}

}  // namespace facedesk
