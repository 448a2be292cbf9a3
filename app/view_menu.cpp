#include "app/view_menu.h"

#include <QAction>
#include <QCoreApplication>
#include <QDockWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <memory>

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

void placeBottomDock(QMainWindow& window, QDockWidget* dock) {
    QDockWidget* neighbour = nullptr;
    for (QDockWidget* other : window.findChildren<QDockWidget*>(Qt::FindDirectChildrenOnly)) {
        if (other != dock && window.dockWidgetArea(other) == Qt::BottomDockWidgetArea) {
            neighbour = other;
        }
    }
    // A dock that asked to be seen already (one with a problem to report) stays shown.
    const bool shown = dock->testAttribute(Qt::WA_WState_ExplicitShowHide) && !dock->isHidden();
    window.addDockWidget(Qt::BottomDockWidgetArea, dock);
    if (neighbour) window.tabifyDockWidget(neighbour, dock);
    // Only the left and right sides would take the page's width.
    dock->setAllowedAreas(Qt::TopDockWidgetArea | Qt::BottomDockWidgetArea);
    dock->setVisible(shown);
    // Shown for the first time, a dock takes two fifths of the window's
    // height; after that, whatever the user made of it.
    auto sized = std::make_shared<bool>(false);
    QObject::connect(dock, &QDockWidget::visibilityChanged, dock,
                     [&window, dock, sized](bool visible) {
                         if (!visible || *sized || dock->isFloating()) return;
                         *sized = true;
                         window.resizeDocks({dock}, {window.height() * 2 / 5}, Qt::Vertical);
                     });
}

}  // namespace facedesk
