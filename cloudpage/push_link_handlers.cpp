// The push-link corner of the cloud page: "connect", "disconnect",
// "Create Clients", "测试发送记录" and the reconnect timer.
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QTimer>

#include "app/lan_control_values.h"
#include "cloudpage/cloud_page.h"
#include "pushlink/push_link.h"
#include "ui_cloud_page.h"

namespace {

// Enabling a timer that already runs leaves its countdown alone; a restart
// would push a pending reconnect further out every time a link is lost.
void enableTimer(QTimer* timer) {
    if (timer && !timer->isActive()) timer->start();
}

}  // namespace

facedesk::PushLinkHooks CloudPage::pushLinkHooks() {
    facedesk::PushLinkHooks hooks;
    hooks.appendLine = [this](const std::string& line) { appendMemo(line); };
    hooks.reconnectLine = tr("准备重连...").toStdString();
    hooks.setReconnectTimer = [this](bool on) {
        if (on) {
            enableTimer(tmrTcpLink_);
        } else if (tmrTcpLink_) {
            tmrTcpLink_->stop();
        }
    };
    hooks.setLinkButtons = [this](bool linked) {
        ui->BitBtn22->setEnabled(!linked);
        ui->BitBtn23->setEnabled(linked);
    };
    hooks.showMessage = [this](const std::string& text) {
        dialogs_.message(this, QString::fromStdString(text));
    };

    // The reader's hooks are only posted: the UI thread joins the reader in
    // "disconnect" and on destruction, so waiting for it here could deadlock.
    // Calls still queued when the page goes are dropped with it.
    hooks.recordLine = [this](const std::string& line) {
        QMetaObject::invokeMethod(
            this, [this, line] { appendMemo(line); }, Qt::QueuedConnection);
    };
    hooks.linkLost = [this] {
        QMetaObject::invokeMethod(
            this, [this] { enableTimer(tmrTcpLink_); }, Qt::QueuedConnection);
    };
    hooks.readerEnded = [this](std::uint64_t id) {
        QMetaObject::invokeMethod(
            this,
            [this, id] {
                if (pushLink_) pushLink_->readerEnded(id);
            },
            Qt::QueuedConnection);
    };
    return hooks;
}

void CloudPage::connectPushLinkHandlers() {
    const std::pair<QPushButton*, void (CloudPage::*)()> handlers[] = {
        {ui->BitBtn22, &CloudPage::BitBtn22Click},
        {ui->BitBtn23, &CloudPage::BitBtn23Click},
        {ui->BitBtn26, &CloudPage::BitBtn26Click},
        {ui->BitBtn20, &CloudPage::BitBtn20Click},
    };
    for (const auto& [button, handler] : handlers) {
        connect(button, &QPushButton::clicked, this,
                [this, handler = handler] { runGuarded([this, handler] { (this->*handler)(); }); });
    }
}

void CloudPage::useReconnectTimer(QTimer* timer) {
    if (tmrTcpLink_) disconnect(tmrTcpLink_, nullptr, this, nullptr);
    tmrTcpLink_ = timer;
    if (timer) {
        connect(timer, &QTimer::timeout, this,
                [this] { runGuarded([this] { tmrTcpLinkTimer(); }); });
    }
}

void CloudPage::BitBtn22Click() {
    std::string error;
    if (!pushLink_->connect(error)) dialogs_.error(this, QString::fromStdString(error));
}

void CloudPage::BitBtn23Click() {
    pushLink_->disconnect();
}

void CloudPage::BitBtn26Click() {
    const int count = facedesk::wholeNumber(ui->Edit6->text());
    std::string error;
    if (!pushLink_->createClients(count, error)) {
        dialogs_.error(this, QString::fromStdString(error));
    }
}

void CloudPage::BitBtn20Click() {
    pushLink_->sendTestRecord(waitHook_);
}

void CloudPage::tmrTcpLinkTimer() {
    pushLink_->reconnectTick();
}
