// Help > About: reachable from the menu bar, shows the name and the project
// version without blocking the window, and goes away when closed.
#include <QAction>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QRegularExpression>

#include "tests/app/window_fixture.h"

namespace facedesk::test {
namespace {

// The version as the top CMakeLists.txt declares it, read independently of
// the generated header.
QString projectVersion() {
    QFile file(QStringLiteral(FACEDESK_SOURCE_DIR "/CMakeLists.txt"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QRegularExpression project(
        QStringLiteral(R"(project\(\s*FaceDesk\s+VERSION\s+([0-9.]+))"));
    return project.match(QString::fromUtf8(file.readAll())).captured(1);
}

using AboutBox = WindowTest;

TEST_F(AboutBox, HelpMenuOpensBoxWithNameAndVersion) {
    auto* help = window->menuBar()->findChild<QMenu*>(QStringLiteral("menuHelp"));
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->title(), QStringLiteral("帮助"));
    EXPECT_TRUE(window->menuBar()->actions().contains(help->menuAction()));
    auto* about = help->findChild<QAction*>(QStringLiteral("actionAbout"));
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->text(), QStringLiteral("关于 FaceDesk"));
    EXPECT_TRUE(help->actions().contains(about));

    about->trigger();  // returns at once: the box does not run a loop of its own
    auto* box = window->findChild<QMessageBox*>(QStringLiteral("aboutBox"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowTitle(), QStringLiteral("关于 FaceDesk"));
    const QString version = projectVersion();
    ASSERT_FALSE(version.isEmpty());
    EXPECT_TRUE(box->text().contains(QStringLiteral("FaceDesk"))) << box->text().toStdString();
    EXPECT_TRUE(box->text().contains(QStringLiteral("版本 ") + version))
        << box->text().toStdString();

    box->accept();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window->findChild<QMessageBox*>(QStringLiteral("aboutBox")), nullptr);
}

// File > Quit (Ctrl+Q): the first menu; it closes the window as the close
// button does, the callback server with it.
TEST_F(AboutBox, FileMenuQuitsWithCtrlQ) {
    Settings settings;
    settings.callbackPort = 19953;  // the listening switch's tests' port
    open(settings);
    const QList<QAction*> menus = window->menuBar()->actions();
    ASSERT_FALSE(menus.isEmpty());
    QMenu* file = menus.first()->menu();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->objectName(), QStringLiteral("menuFile"));
    EXPECT_EQ(file->title(), QStringLiteral("文件"));
    auto* quit = file->findChild<QAction*>(QStringLiteral("actionQuit"));
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->text(), QStringLiteral("退出"));
    EXPECT_EQ(quit->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));

    click("BitBtn46");  // listening
    ASSERT_EQ(caption("BitBtn46"), QStringLiteral("关闭监听服务"));
    quit->trigger();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(caption("BitBtn46"), QStringLiteral("开启监听服务")) << "the server stopped";
}

}  // namespace
}  // namespace facedesk::test
