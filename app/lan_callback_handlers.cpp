// The three buttons that tell the terminal where to send its callbacks.
#include <QLineEdit>

#include "app/lan_control_values.h"
#include "app/main_window.h"
#include "client/ovira.h"
#include "ui_main_window.h"

using facedesk::toStd;

namespace {
using SetUrl = bool (facedesk::TOvira::*)(const std::string&, std::string&);

// The three buttons differ only in the operation and the edit they read: the
// data text on success, the reply text on failure.
void sendUrl(TfrmFaceOpenDemo& window, facedesk::TOvira& ovira, std::string& reData, SetUrl set,
             const QLineEdit& edit) {
    reData.clear();
    window.appendPanel((ovira.*set)(toStd(edit.text()), reData) ? reData : ovira.rltMsg);
}
}  // namespace

void TfrmFaceOpenDemo::BitBtn39Click() {
    sendUrl(*this, client(), reData, &facedesk::TOvira::Offline_setIdentifyCallBack, *ui->edtUrl);
}

void TfrmFaceOpenDemo::BitBtn64Click() {
    sendUrl(*this, client(), reData, &facedesk::TOvira::Offline_setDeviceHeartBeat,
            *ui->edtHeartBeat);
}

void TfrmFaceOpenDemo::BitBtn65Click() {
    sendUrl(*this, client(), reData, &facedesk::TOvira::Offline_setImgRegCallBack, *ui->edtImgReg);
}
