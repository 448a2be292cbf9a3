#pragma once
// The "文件" (File) menu of the main window, first in the menu bar: "退出"
// (Quit, Ctrl+Q) closes the window as its close button does.
class QMainWindow;

namespace facedesk {

void addFileMenu(QMainWindow& window);

}  // namespace facedesk
