// The window as it opens: pages, captions, defaults, labels.
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <map>
#include <set>
#include <string>

#include "tests/app/window_fixture.h"

namespace facedesk::test {
namespace {

using StartState = WindowTest;

// The fixture has already shown the window and run finishStartup, so this reads the state a user
// meets once start-up is over.
TEST_F(StartState, WindowAndPages) {
    EXPECT_EQ(window->windowTitle(), QStringLiteral("局域网版人脸机调试工具"));
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);

    auto* pages = get<QTabWidget>("PageControl1");
    EXPECT_EQ(pages->currentWidget(), get("TabSheet2"));
    // The bar is hidden, so the pages cannot be switched by clicking a tab; tabText below still
    // returns the texts that the tab widget holds.
    EXPECT_FALSE(pages->tabBar()->isVisible());
    EXPECT_EQ(pages->tabText(pages->indexOf(get("TabSheet1"))), QStringLiteral("Tarsel设备测试"));
    EXPECT_EQ(pages->tabText(pages->indexOf(get("TabSheet2"))),
              QStringLiteral("局域网版人脸机调试工具"));

    // The timer carries its interval of 2000 ms but is not running: opening the window alone must
    // not set it going.
    auto* timer = get<QTimer>("tmrTcpLink");
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(timer->interval(), 2000);
    EXPECT_EQ(window->pictureFilter(), QStringLiteral("图片|*.jpg;*.jpeg;*.bmp"));
    EXPECT_FALSE(window->Ovira);
    EXPECT_EQ(caption("BitBtn48"), QStringLiteral("创建连接"));
    EXPECT_EQ(caption("BitBtn46"), QStringLiteral("开启监听服务"));
}

// The hidden cloud page and the exchanges dock's view are built right after
// the first paint, not before it.
TEST_F(StartState, WhatTheFirstPaintDoesNotShowComesRightAfterIt) {
    // The fixture's window cannot serve here, because open has already called finishStartup on it
    // and so built the late parts. On this second window finishStartup is not called, so they have
    // to come out of the event loop. The dialogs are declared first and therefore outlive the
    // window.
    RecordingDialogs own;
    TfrmFaceOpenDemo fresh(own);
    EXPECT_EQ(fresh.findChild<QWidget*>(QStringLiteral("scrollCloud")), nullptr);
    EXPECT_EQ(fresh.findChild<QWidget*>(QStringLiteral("tblExchanges")), nullptr);
    fresh.show();
    QElapsedTimer clock;
    clock.start();
    // The loop waits for scrollCloud alone and gives up after 5 s, so a page that never comes
    // fails the checks below instead of hanging the test. tblExchanges gets no wait of its own: it
    // has to exist by the time the processEvents call that brought scrollCloud returns.
    while (!fresh.findChild<QWidget*>(QStringLiteral("scrollCloud")) && clock.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_NE(fresh.findChild<QWidget*>(QStringLiteral("BitBtn22")), nullptr) << "the cloud page";
    EXPECT_NE(fresh.findChild<QWidget*>(QStringLiteral("tblExchanges")), nullptr);
}

TEST_F(StartState, EveryLanPageButtonShowsItsCaption) {
    // Keys are object names and values are exact captions, spaces included: BitBtn66 is expected
    // with its six leading spaces and the gap in the middle.
    const std::map<std::string, QString> captions = {
        {"BitBtn48", "创建连接"},
        {"BitBtn41", "设置IP"},
        {"BitBtn63", "重启设备"},
        {"BitBtn68", "设置时间"},
        {"BitBtn67", "设备重置"},
        {"BitBtn38", "设置密码"},
        {"BitBtn37", "读序列号"},
        {"BitBtn78", "远程开门"},
        {"BitBtn35", "设置参数"},
        {"BitBtn45", "选择Logo图片"},
        {"BitBtn36", "修改Logo"},
        {"btnClearLogo", "清除Logo"},
        {"BitBtn40", "设置屏幕方向"},
        {"BitBtn74", "设置模式"},
        {"BitBtn75", "选择背景图"},
        {"BitBtn76", "设置背景图"},
        {"BitBtn42", "设置大屏文字展示信息"},
        {"BitBtn29", "创建人员"},
        {"BitBtn79", "更新人员"},
        {"BitBtn30", "删除人员"},
        {"BitBtn31", "查询人员"},
        {"BitBtn62", "查询人脸"},
        {"BitBtn69", "清空人脸"},
        {"BitBtn47", "选择照片"},
        {"BitBtn32", "创建人脸"},
        {"BitBtn80", "更新人脸"},
        {"BitBtn33", "删除人脸"},
        {"BitBtn34", "设备拍照"},
        {"BitBtn70", "设置"},
        {"BitBtn71", "删除"},
        {"BitBtn72", "设置有效期"},
        {"BitBtn73", "删除有效期"},
        {"BitBtn43", "查询记录"},
        {"BitBtn77", "查询卡识别记录"},
        {"BitBtn44", "删除记录(时间段)"},
        {"BitBtn66", "      删除记录    （当前时间戳前）"},
        {"BitBtn39", "设置识别回调"},
        {"BitBtn64", "设备心跳回调"},
        {"BitBtn65", "设备注册回调"},
        {"BitBtn46", "开启监听服务"},
    };
    const auto buttons = get("TabSheet2")->findChildren<QPushButton*>();
    // With distinct object names, an equal count and a hit for each button mean that none is
    // missing and none is extra. A new button on the page therefore needs an entry in the map; one
    // without an object name would be looked up under the empty string and fail.
    EXPECT_EQ(buttons.size(), qsizetype(captions.size()));
    for (QPushButton* button : buttons) {
        const std::string name = button->objectName().toStdString();
        const auto it = captions.find(name);
        // An ASSERT rather than an EXPECT, because the next line must not read through the end
        // iterator.
        ASSERT_NE(it, captions.end()) << name;
        EXPECT_EQ(button->text(), it->second) << name;
    }
}

TEST_F(StartState, EditDefaults) {
    // These hold for a default Settings, which is what SetUp passes. The two passwords and the DNS
    // address change with it, as the next test shows.
    const std::pair<const char*, const char*> cases[] = {
        {"edtIP", "192.168.1.185"},
        {"edtsubnetMask", "255.255.255.0"},
        {"edtgateway", "192.168.1.1"},
        {"edtDNS", "114.114.114.114"},
        {"edtOldPass", "12345678"},
        {"edtNewPass", "12345678"},
        {"edtSN", ""},
        {"edtcompanyName", "人脸识别"},
        {"edtidentifyScores", "80"},
        {"edtsaveIdentifyTime", "0"},
        {"edtshowNameMod", "{name}"},
        {"edtComContent", "#WG{idcardNum}#"},
        {"edtttsModStranger", "注意陌生人"},
        {"edtDelayTime", "500"},
        {"edtPersonID", "10001"},
        {"edtname", "张三"},
        {"edtIdCadNum", ""},
        {"edtFaceID", "10001"},
        {"edtRecPerID", "10001"},
        {"edtPageLen", "20"},
        {"edtPage", "0"},
        {"edtUrl", "http://192.168.1.188:9901/attendance"},
        {"edtHeartBeat", "http://192.168.1.188:9901/heartbeat"},
        {"edtImgReg", "http://192.168.1.188:9901/imgreg"},
    };
    for (const auto& [name, value] : cases) EXPECT_EQ(text(name), QString::fromUtf8(value)) << name;
}

TEST_F(StartState, SettingsFillPasswordAndDns) {
    Settings settings;
    settings.factoryPassword = "87654321";
    settings.dnsDefault = "127.0.0.53";
    // The settings are handed over when the window is constructed, so open replaces the window
    // that SetUp made. The one factoryPassword fills both the old and the new password field.
    open(settings);
    EXPECT_EQ(text("edtOldPass"), QStringLiteral("87654321"));
    EXPECT_EQ(text("edtNewPass"), QStringLiteral("87654321"));
    EXPECT_EQ(text("edtDNS"), QStringLiteral("127.0.0.53"));
    // Passwords show only while they are being typed.
    for (const char* name : {"edtOldPass", "edtNewPass"}) {
        EXPECT_EQ(window->findChild<QLineEdit*>(name)->echoMode(), QLineEdit::PasswordEchoOnEdit)
            << name;
    }
}

TEST_F(StartState, ComboSelections) {
    const std::pair<const char*, const char*> cases[] = {
        {"cbbdhcp", "DHCP 模式"},
        {"cbbidentifyDistance", "0：无限制"},
        {"cbbttsMod", "开启"},
        {"cbbserialPortMod", "门禁"},
        {"ComboBox1", "true"},
        {"cbbTTSType", "2：播报名字"},
        {"cbbDisplayType", "1：显示名字"},
        {"cbbComType", "1：开门"},
        {"cbbStrangerType", "不识别"},
        {"cbbStrangerTimes", "3"},
        {"cbbttsModStrangerType", "1：不需要语音播报"},
        {"cbbmultiplayerDetection", "识别多人脸"},
        {"cbbRecRank", "不带活体"},
        {"cbbwg", "输出卡号(WG26)"},
        {"cbbScreenOrt", "横屏"},
        {"cbbScreenMode", "传统模式"},
    };
    // The shown text is compared, not the index, so a box whose entries are reordered still passes
    // while the same entry stays selected. The item checks after the loop pin positions in two of
    // the boxes.
    for (const auto& [name, value] : cases)
        EXPECT_EQ(get<QComboBox>(name)->currentText(), QString::fromUtf8(value)) << name;
    EXPECT_EQ(get<QComboBox>("cbbStrangerTimes")->count(), 10);
    // Item indexes start at 0: 4 is the fifth entry, and 3 on the next line is the fourth.
    EXPECT_EQ(get<QComboBox>("cbbComType")->itemText(4), QStringLiteral("100：自定义"));
    EXPECT_EQ(get<QComboBox>("cbbwg")->itemText(3), QStringLiteral("输出人员ID(WG34)"));
}

TEST_F(StartState, TimeControls) {
    // In a Qt input mask each 9 demands a digit, and what follows the semicolon is the character
    // displayed for a blank, so an unfilled field looks like __:__:__ on screen.
    EXPECT_EQ(WindowTest::get<QLineEdit>("MaskEdit1")->inputMask(), QStringLiteral("99:99:99;_"));
    EXPECT_EQ(TfrmFaceOpenDemo::maskedTimeText(*get<QLineEdit>("MaskEdit1")),
              QStringLiteral("00:00:00"));
    EXPECT_EQ(TfrmFaceOpenDemo::maskedTimeText(*get<QLineEdit>("MaskEdit2")),
              QStringLiteral("23:59:59"));
    // For an unfilled field maskedTimeText gives a space for each blank and keeps the colons,
    // eight characters in all. Code that asks whether a time was entered has to look for this
    // text, not for an empty string.
    for (const char* empty : {"MaskEdit3", "MaskEdit4", "MaskEdit5", "MaskEdit6"})
        EXPECT_EQ(TfrmFaceOpenDemo::maskedTimeText(*get<QLineEdit>(empty)),
                  QStringLiteral("  :  :  "))
            << empty;

    EXPECT_EQ(get<QDateTimeEdit>("DateTimePicker1")->date(), QDate(2028, 3, 15));
    EXPECT_EQ(get<QDateTimeEdit>("DateTimePicker2")->time(), QTime(23, 59, 59));
    // The record pickers show a date but keep the time of day they started with.
    EXPECT_EQ(get<QDateTimeEdit>("dtpStart")->dateTime(),
              QDateTime(QDate(2017, 9, 19), QTime(14, 20, 56)));
    EXPECT_EQ(get<QDateTimeEdit>("dtpEnd")->dateTime(),
              QDateTime(QDate(2017, 9, 19), QTime(14, 21, 35)));
    EXPECT_FALSE(get<QCheckBox>("chkRecDate")->isChecked());
}

TEST_F(StartState, RedLabelsAndOutOfSightControls) {
    for (const char* name : {"edtIP", "edtNewPass", "edtPersonID", "edtPage"}) {
        // Labels are named after their control, so edtIP gives lbledtIP. The temporary string
        // lives until the end of the statement, long enough for get to use its characters.
        QLabel* label = get<QLabel>((std::string("lbl") + name).c_str());
        // Qt may put off applying a widget's style until the widget is first shown. Polishing it
        // now makes the palette read on the next line the final one.
        label->ensurePolished();
        const bool red = label->palette().color(label->foregroundRole()) == QColor(Qt::red);
        // The right side is true for the first three names and false for edtPage, so a red label
        // on edtPage fails just as a label of another colour on edtIP does.
        EXPECT_EQ(red, std::string(name) != "edtPage") << name;
    }
    // isVisible is also false when a parent is hidden, so this holds whether the control itself or
    // something around it is out of sight.
    for (const char* name :
         {"ComboBox1", "cbbttsMod", "cbbserialPortMod", "edtshowNameMod", "CheckBox1"})
        EXPECT_FALSE(get(name)->isVisible()) << name;
    EXPECT_FALSE(get<QCheckBox>("CheckBox1")->isChecked());
    EXPECT_TRUE(get("mmoOffline")->isVisible());
    EXPECT_TRUE(get("BitBtn35")->isVisible());
}

// The big-screen text was out of sight, so no installer could send it; it
// now sits in its group, within the group's frame.
TEST_F(StartState, BigScreenTextIsShownInItsGroup) {
    QWidget* group = get("grpBigScreen");
    for (const char* name : {"lblMemo2", "Memo2", "BitBtn42"}) {
        QWidget* w = get(name);
        EXPECT_TRUE(w->isVisible()) << name;
        EXPECT_TRUE(group->isAncestorOf(w)) << name;
        // mapTo needs the group to be an ancestor of the widget, which the check above covers. The
        // result is the widget's rectangle in the group's own coordinates. isVisible would not be
        // enough, since Qt calls a widget visible even where it lies outside its parent's frame.
        const QRect inGroup(w->mapTo(group, QPoint(0, 0)), w->size());
        EXPECT_TRUE(group->rect().contains(inGroup)) << name;
        // A widget squeezed to no height could still lie within the frame.
        EXPECT_GT(w->height(), 0) << name;
    }
    EXPECT_EQ(get<QLabel>("lblMemo2")->text(), QStringLiteral("文字"));
    EXPECT_EQ(caption("BitBtn42"), QStringLiteral("设置大屏文字展示信息"));
}

TEST_F(StartState, EveryEditHasItsLabelAsBuddy) {
    // Gathered from the labels, because a Qt control has no way to name the label that points to
    // it.
    std::set<QWidget*> buddies;
    for (QLabel* label : get("TabSheet2")->findChildren<QLabel*>())
        if (label->buddy()) buddies.insert(label->buddy());
    int edits = 0;
    for (QLineEdit* edit : get("TabSheet2")->findChildren<QLineEdit*>()) {
        // Spin boxes and combo boxes carry inner line edits of their own.
        if (edit->objectName().isEmpty() || edit->objectName().startsWith(QLatin1String("qt_")))
            continue;
        ++edits;
        // The end of a period shares its label with the start.
        EXPECT_TRUE(buddies.count(edit) || !edit->accessibleName().isEmpty())
            << edit->objectName().toStdString();
    }
    // The exact count keeps the loop from passing on nothing, for instance when the filter above
    // skips too much. Another named edit on this page means raising it.
    EXPECT_EQ(edits, 34);
    // These need a real buddy: unlike for the edits above, an accessible name does not do.
    for (const char* name : {"cbbdhcp", "cbbwg", "cbbScreenOrt", "Memo2", "dtpEnd"})
        EXPECT_TRUE(buddies.count(get(name))) << name;
}

}  // namespace
}  // namespace facedesk::test
