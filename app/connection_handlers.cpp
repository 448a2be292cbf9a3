// The connection button, the first terminal call and the listening switch.
#include <QLineEdit>
#include <QPushButton>

#include "app/main_window.h"
#include "callbacks/callback_server.h"
#include "client/ovira.h"
#include "common/time_stamps.h"
#include "ui_main_window.h"

// The captions are the buttons' state; they are read in the window's language.
QString TfrmFaceOpenDemo::createCaption() {
    return tr("创建连接");
}

QString TfrmFaceOpenDemo::listenOnCaption() {
    return tr("开启监听服务");
}

void TfrmFaceOpenDemo::BitBtn48Click() {
    if (ui->BitBtn48->text() == createCaption()) {
        // Prepares the client only; nothing goes on the wire yet.
        auto ovira = std::make_unique<facedesk::TOvira>(settings_);
        ovira->setWaitHook(waitHook());
        // The cloud token step's message boxes, should a cloud operation run.
        ovira->setNotifier([this](const std::string& text) {
            dialogs().message(this, QString::fromStdString(text));
        });
        ovira->Offline_initialize(ui->edtIP->text().toStdString(),
                                  ui->edtNewPass->text().toStdString());
        Ovira = std::move(ovira);
        ui->BitBtn48->setText(tr("销毁连接"));
    } else {
        Ovira.reset();
        ui->BitBtn48->setText(createCaption());
    }
}

void TfrmFaceOpenDemo::BitBtn37Click() {
    facedesk::TOvira& ovira = client();
    reData.clear();
    if (ovira.Offline_getDeviceKey(reData)) {
        appendPanel(reData);
        ui->edtSN->setText(QString::fromStdString(reData));
    } else {
        appendPanel(ovira.rltMsg);
    }
}

void TfrmFaceOpenDemo::BitBtn46Click() {
    if (ui->BitBtn46->text() == listenOnCaption()) {
        std::string error;
        if (!IdHTTPServer1->start(error)) {
            dialogs_.error(this, QString::fromStdString(error));
            return;
        }
        appendPanel(
            tr("%1 http服务已开启，端口%2")
                .arg(QString::fromStdString(facedesk::formatFullDateTime(facedesk::nowLocal())))
                .arg(IdHTTPServer1->port()));
        ui->BitBtn46->setText(tr("关闭监听服务"));
    } else {
        ui->BitBtn46->setText(listenOnCaption());
        IdHTTPServer1->stop();
    }
}

void TfrmFaceOpenDemo::applyStartOptions(const facedesk::StartOptions& options) {
    if (!options.ip.isEmpty()) ui->edtIP->setText(options.ip);
    if (!options.password.isEmpty()) {
        // The terminal's current password is both the old one and the one
        // the connection uses.
        ui->edtOldPass->setText(options.password);
        ui->edtNewPass->setText(options.password);
    }
    if (options.any() && ui->BitBtn46->text() == listenOnCaption()) ui->BitBtn46->click();
}
