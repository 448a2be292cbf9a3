// The "视图" menu shows and hides the window's docks, and sits before "帮助".
#include <QAction>
#include <QDockWidget>
#include <QMenu>
#include <QMenuBar>

#include "app/view_menu.h"
#include "tests/app/window_fixture.h"

namespace facedesk::test {
namespace {

using ViewMenu = WindowTest;

TEST_F(ViewMenu, ShowsEachDockAndComesBeforeHelp) {
    QMenuBar* bar = window->menuBar();
    // Gives a menu's index among the bar's top-level actions, or -1 when no such menu exists.
    const auto place = [&](const char* name) {
        auto* menu = bar->findChild<QMenu*>(QString::fromLatin1(name));
        return menu ? bar->actions().indexOf(menu->menuAction()) : -1;
    };
    // This check comes first because the next ones count on from it: with Site at 2, View must be
    // 3 and Help 4, in a bar of 5.
    EXPECT_GE(place("mnuSite"), 0);
    EXPECT_EQ(place("menuView"), place("mnuSite") + 1);
    EXPECT_EQ(place("menuHelp"), place("menuView") + 1);
    EXPECT_EQ(place("menuHelp"), bar->actions().size() - 1);

    QMenu* view = viewMenu(*window);
    EXPECT_EQ(view->title(), "视图");
    EXPECT_EQ(view, bar->findChild<QMenu*>(QStringLiteral("menuView")));  // one menu only
    EXPECT_EQ(bar->findChildren<QMenu*>(QStringLiteral("menuView")).size(), 1);

    for (const char* name : {"dockExchanges", "dockSite"}) {
        SCOPED_TRACE(name);
        auto* dock = get<QDockWidget>(name);
        ASSERT_NE(dock, nullptr);
        QAction* entry = nullptr;
        for (QAction* a : view->actions()) {
            // The dock's own toggle action must be in the menu; an action that merely has the same
            // text would not match.
            if (a == dock->toggleViewAction()) entry = a;
        }
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->text(), dock->windowTitle());
        // Hiding first gives both docks the same starting state, so the first trigger shows and
        // the second hides.
        dock->hide();
        entry->trigger();
        EXPECT_TRUE(dock->isVisible());
        entry->trigger();
        EXPECT_FALSE(dock->isVisible());
    }
}

}  // namespace
}  // namespace facedesk::test
