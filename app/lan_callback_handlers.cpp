// The three buttons that tell the terminal where to send its callbacks.
#include <QLineEdit>

#include "app/lan_control_values.h"
#include "app/main_window.h"
#include "client/ovira.h"
#include "ui_main_window.h"

using facedesk::toStd;

void TfrmFaceOpenDemo::BitBtn39Click() {
    facedesk::TOvira& ovira = client();
    reData.clear();
    appendPanel(ovira.Offline_setIdentifyCallBack(toStd(ui->edtUrl->text()), reData)
                    ? reData
                    : ovira.rltMsg);
}

void TfrmFaceOpenDemo::BitBtn64Click() {
    facedesk::TOvira& ovira = client();
    reData.clear();
    appendPanel(ovira.Offline_setDeviceHeartBeat(toStd(ui->edtHeartBeat->text()), reData)
                    ? reData
                    : ovira.rltMsg);
}

void TfrmFaceOpenDemo::BitBtn65Click() {
    facedesk::TOvira& ovira = client();
    reData.clear();
    appendPanel(ovira.Offline_setImgRegCallBack(toStd(ui->edtImgReg->text()), reData)
                    ? reData
                    : ovira.rltMsg);
}
