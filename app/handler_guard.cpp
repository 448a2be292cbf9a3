// Every button click runs through one guard: busy clients are not re-entered,
// errors become a message box, and the window carries on.
#include <QStatusBar>
#include <exception>

#include "app/main_window.h"
#include "client/ovira.h"
#include "ui_main_window.h"

void TfrmFaceOpenDemo::wire(QPushButton* button, Handler handler, bool usesClient) {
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
    // Choosing a picture and the listening switch leave the client alone.
    const struct {
        QPushButton* button;
        Handler handler;
        bool usesClient;
    } table[] = {
        {ui->BitBtn48, &TfrmFaceOpenDemo::BitBtn48Click, true},
        {ui->BitBtn41, &TfrmFaceOpenDemo::BitBtn41Click, true},
        {ui->BitBtn63, &TfrmFaceOpenDemo::BitBtn63Click, true},
        {ui->BitBtn68, &TfrmFaceOpenDemo::BitBtn68Click, true},
        {ui->BitBtn67, &TfrmFaceOpenDemo::BitBtn67Click, true},
        {ui->BitBtn38, &TfrmFaceOpenDemo::BitBtn38Click, true},
        {ui->BitBtn37, &TfrmFaceOpenDemo::BitBtn37Click, true},
        {ui->BitBtn78, &TfrmFaceOpenDemo::BitBtn78Click, true},
        {ui->BitBtn35, &TfrmFaceOpenDemo::BitBtn35Click, true},
        {ui->BitBtn45, &TfrmFaceOpenDemo::BitBtn45Click, false},
        {ui->BitBtn36, &TfrmFaceOpenDemo::BitBtn36Click, true},
        {ui->btnClearLogo, &TfrmFaceOpenDemo::btnClearLogoClick, true},
        {ui->BitBtn40, &TfrmFaceOpenDemo::BitBtn40Click, true},
        {ui->BitBtn74, &TfrmFaceOpenDemo::BitBtn74Click, true},
        {ui->BitBtn75, &TfrmFaceOpenDemo::BitBtn75Click, false},
        {ui->BitBtn76, &TfrmFaceOpenDemo::BitBtn76Click, true},
        {ui->BitBtn42, &TfrmFaceOpenDemo::BitBtn42Click, true},
        {ui->BitBtn29, &TfrmFaceOpenDemo::BitBtn29Click, true},
        {ui->BitBtn79, &TfrmFaceOpenDemo::BitBtn79Click, true},
        {ui->BitBtn30, &TfrmFaceOpenDemo::BitBtn30Click, true},
        {ui->BitBtn31, &TfrmFaceOpenDemo::BitBtn31Click, true},
        {ui->BitBtn62, &TfrmFaceOpenDemo::BitBtn62Click, true},
        {ui->BitBtn69, &TfrmFaceOpenDemo::BitBtn69Click, true},
        {ui->BitBtn47, &TfrmFaceOpenDemo::BitBtn47Click, false},
        {ui->BitBtn32, &TfrmFaceOpenDemo::BitBtn32Click, true},
        {ui->BitBtn80, &TfrmFaceOpenDemo::BitBtn80Click, true},
        {ui->BitBtn33, &TfrmFaceOpenDemo::BitBtn33Click, true},
        {ui->BitBtn34, &TfrmFaceOpenDemo::BitBtn34Click, true},
        {ui->BitBtn70, &TfrmFaceOpenDemo::BitBtn70Click, true},
        {ui->BitBtn71, &TfrmFaceOpenDemo::BitBtn71Click, true},
        {ui->BitBtn72, &TfrmFaceOpenDemo::BitBtn72Click, true},
        {ui->BitBtn73, &TfrmFaceOpenDemo::BitBtn73Click, true},
        {ui->BitBtn43, &TfrmFaceOpenDemo::BitBtn43Click, true},
        {ui->BitBtn77, &TfrmFaceOpenDemo::BitBtn77Click, true},
        {ui->BitBtn44, &TfrmFaceOpenDemo::BitBtn44Click, true},
        {ui->BitBtn66, &TfrmFaceOpenDemo::BitBtn66Click, true},
        {ui->BitBtn39, &TfrmFaceOpenDemo::BitBtn39Click, true},
        {ui->BitBtn64, &TfrmFaceOpenDemo::BitBtn64Click, true},
        {ui->BitBtn65, &TfrmFaceOpenDemo::BitBtn65Click, true},
        {ui->BitBtn46, &TfrmFaceOpenDemo::BitBtn46Click, false},
    };
    for (const auto& entry : table) wire(entry.button, entry.handler, entry.usesClient);
}
