// Network, password, clock, power and door buttons of the LAN page.
#include <QComboBox>
#include <QLineEdit>

#include "app/lan_control_values.h"
#include "app/main_window.h"
#include "client/ovira.h"
#include "ui_main_window.h"

using facedesk::toStd;

void TfrmFaceOpenDemo::BitBtn41Click() {
    facedesk::TOvira& ovira = client();
    reData.clear();
    ovira.Offline_setNetInfo(ui->cbbdhcp->currentIndex() + 1, toStd(ui->edtIP->text()),
                             toStd(ui->edtgateway->text()), toStd(ui->edtsubnetMask->text()),
                             toStd(ui->edtDNS->text()), reData);
    // The terminal's own answer is what the installer needs to see here.
    appendPanel(ovira.rltMsg);
}

void TfrmFaceOpenDemo::BitBtn63Click() {
    facedesk::TOvira& ovira = client();
    ovira.Offline_restartDevice();
    appendPanel(ovira.rltMsg);
}

void TfrmFaceOpenDemo::BitBtn68Click() {
    facedesk::TOvira& ovira = client();
    reData.clear();
    appendPanel(ovira.Offline_SetTime(reData) ? reData : ovira.rltMsg);
}

void TfrmFaceOpenDemo::BitBtn67Click() {
    facedesk::TOvira& ovira = client();
    reData.clear();
    appendPanel(ovira.Offline_reset(reData) ? reData : ovira.rltMsg);
}

void TfrmFaceOpenDemo::BitBtn38Click() {
    facedesk::TOvira& ovira = client();
    reData.clear();
    if (!ovira.Offline_setPassword(toStd(ui->edtOldPass->text()), toStd(ui->edtNewPass->text()),
                                   reData)) {
        appendPanel(ovira.rltMsg);
        return;
    }
    // Later requests of this connection must carry the new password at once.
    ovira.Offline_initialize(toStd(ui->edtIP->text()), toStd(ui->edtNewPass->text()));
    appendPanel(reData);
}

void TfrmFaceOpenDemo::BitBtn78Click() {
    facedesk::TOvira& ovira = client();
    ovira.Offline_openDoor();
    appendPanel(ovira.rltMsg);
}
