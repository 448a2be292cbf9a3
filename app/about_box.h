#pragma once
// The Help menu of the main window and its About box, which shows the
// product's name and version.
class QMainWindow;

namespace facedesk {

// Adds the menu "帮助" with "关于 FaceDesk" (and "关于 Qt") to the window's
// menu bar.
void addHelpMenu(QMainWindow& window);

// Opens the About box over the window without blocking; it deletes itself
// when closed.
void showAboutBox(QMainWindow& window);

}  // namespace facedesk
