#include "app/view_menu.h"

#include <QAction>
#include <QCoreApplication>
#include <QDockWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace facedesk {

QMenu* viewMenu(QMainWindow& window) {
    QMenuBar* bar = window.menuBar();
    if (auto* menu = bar->findChild<QMenu*>(QStringLiteral("menuView"))) return menu;
    auto* menu = new QMenu(QCoreApplication::translate("LanguageMenu", "视图"), bar);
    menu->setObjectName(QStringLiteral("menuView"));
    // Help stays the last menu.
    auto* help = bar->findChild<QMenu*>(QStringLiteral("menuHelp"));
    if (help && bar->actions().contains(help->menuAction())) {
        bar->insertMenu(help->menuAction(), menu);
    } else {
        bar->addMenu(menu);
    }
    return menu;
}

void addDockEntries(QMainWindow& window) {
    QMenu* menu = viewMenu(window);
    for (QDockWidget* dock : window.findChildren<QDockWidget*>(Qt::FindDirectChildrenOnly)) {
        QAction* toggle = dock->toggleViewAction();
        if (!menu->actions().contains(toggle)) menu->addAction(toggle);
    }
}

}  // namespace facedesk
