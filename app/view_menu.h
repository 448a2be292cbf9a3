#pragma once
// The "视图" (View) menu of the main window: the entries that show the
// window's docks, and whatever else changes how the window looks.
class QDockWidget;
class QMainWindow;
class QMenu;

namespace facedesk {

// The window's View menu (objectName "menuView"); made on first use, placed
// just before the Help menu when that exists. Every part that adds to the
// menu goes through here, so there is only ever one.
QMenu* viewMenu(QMainWindow& window);

// One entry per dock of the window, in the order they were added, each
// showing or hiding its dock (the dock's own toggle action).
void addDockEntries(QMainWindow& window);

// Puts `dock` below the window's page, as a tab beside the docks already
// there, hidden unless it was shown already. Shown, the docks take height (the page above scrolls
// if it must), never the page's width: at 1366x768 every control of the page stays reachable
// without scrolling sideways.
void placeBottomDock(QMainWindow& window, QDockWidget* dock);

}  // namespace facedesk
