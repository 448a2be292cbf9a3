#pragma once
// The View menu: the interface language, chosen for the next start.
class QMainWindow;

namespace facedesk {

class Dialogs;

// Adds "视图" > "语言" with "中文" and "English" to the window's menu bar,
// before the Help menu when there is one. A choice is stored and applies from
// the next start, which the user is told.
void addViewMenu(QMainWindow& window, Dialogs& dialogs);

}  // namespace facedesk
