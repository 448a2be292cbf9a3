// Every button click runs through one guard: busy clients are not re-entered,
// errors become a message box, and the window carries on.
#include <QStatusBar>
#include <exception>

#include "app/main_window.h"
#include "client/ovira.h"
#include "ui_main_window.h"

void TfrmFaceOpenDemo::wire(QPushButton* button, Handler handler, const char* caption,
                            bool usesClient) {
    button->setText(tr(caption));
    connect(button, &QPushButton::clicked, this,
            [this, handler, usesClient] { runGuarded(handler, usesClient); });
}

void TfrmFaceOpenDemo::runGuarded(Handler handler, bool usesClient) {
    if (closing_) return;
    // A click that arrives through the wait hook while a handler still uses
    // the client would re-enter it or pull it from under that handler.
    if (usesClient && (clientHandlers_ > 0 || (Ovira && Ovira->busy()))) {
        statusBar()->showMessage(tr("上一个请求尚未完成，请稍候再试。"), 3000);
        return;
    }
    struct Depth {
        int& n;
        bool on;
        Depth(int& count, bool active) : n(count), on(active) {
            if (on) ++n;
        }
        ~Depth() {
            if (on) --n;
        }
    } depth(clientHandlers_, usesClient);

    // The panel is flushed before a message box, so the lines written so far
    // are visible behind it.
    try {
        (this->*handler)();
    } catch (const facedesk::SilentAbort&) {
        // The operation has shown its own message already.
    } catch (const std::exception& e) {
        flushPanel();
        dialogs_.error(this, QString::fromUtf8(e.what()));
    } catch (...) {
        flushPanel();
        dialogs_.error(this, tr("未知错误。"));
    }
    flushPanel();
}

void TfrmFaceOpenDemo::wireButtons() {
    // Each button with the handler that serves it and the caption it shows
    // (the first state of the two toggles). Choosing a picture and the
    // listening switch leave the client alone.
    const struct {
        QPushButton* button;
        Handler handler;
        const char* caption;
        bool usesClient;
    } table[] = {
        {ui->BitBtn48, &TfrmFaceOpenDemo::BitBtn48Click, QT_TR_NOOP("创建连接"), true},
        {ui->BitBtn41, &TfrmFaceOpenDemo::BitBtn41Click, QT_TR_NOOP("设置IP"), true},
        {ui->BitBtn63, &TfrmFaceOpenDemo::BitBtn63Click, QT_TR_NOOP("重启设备"), true},
        {ui->BitBtn68, &TfrmFaceOpenDemo::BitBtn68Click, QT_TR_NOOP("设置时间"), true},
        {ui->BitBtn67, &TfrmFaceOpenDemo::BitBtn67Click, QT_TR_NOOP("设备重置"), true},
        {ui->BitBtn38, &TfrmFaceOpenDemo::BitBtn38Click, QT_TR_NOOP("设置密码"), true},
        {ui->BitBtn37, &TfrmFaceOpenDemo::BitBtn37Click, QT_TR_NOOP("读序列号"), true},
        {ui->BitBtn78, &TfrmFaceOpenDemo::BitBtn78Click, QT_TR_NOOP("远程开门"), true},
        {ui->BitBtn35, &TfrmFaceOpenDemo::BitBtn35Click, QT_TR_NOOP("设置参数"), true},
        {ui->BitBtn45, &TfrmFaceOpenDemo::BitBtn45Click, QT_TR_NOOP("选择Logo图片"), false},
        {ui->BitBtn36, &TfrmFaceOpenDemo::BitBtn36Click, QT_TR_NOOP("修改Logo"), true},
        {ui->btnClearLogo, &TfrmFaceOpenDemo::btnClearLogoClick, QT_TR_NOOP("清除Logo"), true},
        {ui->BitBtn40, &TfrmFaceOpenDemo::BitBtn40Click, QT_TR_NOOP("设置屏幕方向"), true},
        {ui->BitBtn74, &TfrmFaceOpenDemo::BitBtn74Click, QT_TR_NOOP("设置模式"), true},
        {ui->BitBtn75, &TfrmFaceOpenDemo::BitBtn75Click, QT_TR_NOOP("选择背景图"), false},
        {ui->BitBtn76, &TfrmFaceOpenDemo::BitBtn76Click, QT_TR_NOOP("设置背景图"), true},
        {ui->BitBtn42, &TfrmFaceOpenDemo::BitBtn42Click, QT_TR_NOOP("设置大屏文字展示信息"), true},
        {ui->BitBtn29, &TfrmFaceOpenDemo::BitBtn29Click, QT_TR_NOOP("创建人员"), true},
        {ui->BitBtn79, &TfrmFaceOpenDemo::BitBtn79Click, QT_TR_NOOP("更新人员"), true},
        {ui->BitBtn30, &TfrmFaceOpenDemo::BitBtn30Click, QT_TR_NOOP("删除人员"), true},
        {ui->BitBtn31, &TfrmFaceOpenDemo::BitBtn31Click, QT_TR_NOOP("查询人员"), true},
        {ui->BitBtn62, &TfrmFaceOpenDemo::BitBtn62Click, QT_TR_NOOP("查询人脸"), true},
        {ui->BitBtn69, &TfrmFaceOpenDemo::BitBtn69Click, QT_TR_NOOP("清空人脸"), true},
        {ui->BitBtn47, &TfrmFaceOpenDemo::BitBtn47Click, QT_TR_NOOP("选择照片"), false},
        {ui->BitBtn32, &TfrmFaceOpenDemo::BitBtn32Click, QT_TR_NOOP("创建人脸"), true},
        {ui->BitBtn80, &TfrmFaceOpenDemo::BitBtn80Click, QT_TR_NOOP("更新人脸"), true},
        {ui->BitBtn33, &TfrmFaceOpenDemo::BitBtn33Click, QT_TR_NOOP("删除人脸"), true},
        {ui->BitBtn34, &TfrmFaceOpenDemo::BitBtn34Click, QT_TR_NOOP("设备拍照"), true},
        {ui->BitBtn70, &TfrmFaceOpenDemo::BitBtn70Click, QT_TR_NOOP("设置"), true},
        {ui->BitBtn71, &TfrmFaceOpenDemo::BitBtn71Click, QT_TR_NOOP("删除"), true},
        {ui->BitBtn72, &TfrmFaceOpenDemo::BitBtn72Click, QT_TR_NOOP("设置有效期"), true},
        {ui->BitBtn73, &TfrmFaceOpenDemo::BitBtn73Click, QT_TR_NOOP("删除有效期"), true},
        {ui->BitBtn43, &TfrmFaceOpenDemo::BitBtn43Click, QT_TR_NOOP("查询记录"), true},
        {ui->BitBtn77, &TfrmFaceOpenDemo::BitBtn77Click, QT_TR_NOOP("查询卡识别记录"), true},
        {ui->BitBtn44, &TfrmFaceOpenDemo::BitBtn44Click, QT_TR_NOOP("删除记录(时间段)"), true},
        {ui->BitBtn66, &TfrmFaceOpenDemo::BitBtn66Click,
         QT_TR_NOOP("      删除记录    （当前时间戳前）"), true},
        {ui->BitBtn39, &TfrmFaceOpenDemo::BitBtn39Click, QT_TR_NOOP("设置识别回调"), true},
        {ui->BitBtn64, &TfrmFaceOpenDemo::BitBtn64Click, QT_TR_NOOP("设备心跳回调"), true},
        {ui->BitBtn65, &TfrmFaceOpenDemo::BitBtn65Click, QT_TR_NOOP("设备注册回调"), true},
        {ui->BitBtn46, &TfrmFaceOpenDemo::BitBtn46Click, QT_TR_NOOP("开启监听服务"), false},
    };
    for (const auto& e : table) wire(e.button, e.handler, e.caption, e.usesClient);
}
