#include "app/main_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabBar>
#include <QTextDocument>
#include <QTimer>
#include <stdexcept>

#include "app/site_dock.h"
#include "callbacks/callback_server.h"
#include "client/ovira.h"
#include "cloudpage/cloud_page.h"
#include "ui_main_window.h"

TfrmFaceOpenDemo::TfrmFaceOpenDemo(facedesk::Dialogs& dialogs, const facedesk::Settings& settings,
                                   QWidget* parent)
    : QMainWindow(parent), ui(new Ui::TfrmFaceOpenDemo), dialogs_(dialogs), settings_(settings) {
    ui->setupUi(this);
    // Title bar with the close button only.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

    // Both pages exist, but no tab strip is ever shown: the LAN page stays the
    // one the user sees.
    ui->PageControl1->tabBar()->hide();
    ui->PageControl1->setCurrentWidget(ui->TabSheet2);

    const QString password = QString::fromStdString(settings_.factoryPassword);
    ui->edtOldPass->setText(password);
    ui->edtNewPass->setText(password);
    ui->edtDNS->setText(QString::fromStdString(settings_.dnsDefault));

    QFont mono = ui->mmoOffline->font();
    mono.setStyleHint(QFont::Monospace);
    mono.setFamily(QStringLiteral("Monospace"));
    ui->mmoOffline->setFont(mono);

    // The server's thread hands each line over by a queued call, so it never
    // waits for the window and the lines keep their order.
    IdHTTPServer1 = std::make_unique<facedesk::CallbackServer>(
        settings_.callbackPort, [this](std::string line) {
            QMetaObject::invokeMethod(
                this, [this, text = QString::fromStdString(line)] { appendPanel(text); },
                Qt::QueuedConnection);
        });

    tmrTcpLink = new QTimer(this);
    tmrTcpLink->setObjectName(QStringLiteral("tmrTcpLink"));
    tmrTcpLink->setInterval(2000);

    panelFlush_ = new QTimer(this);
    panelFlush_->setSingleShot(true);
    panelFlush_->setInterval(kPanelFlushMs);
    connect(panelFlush_, &QTimer::timeout, this, &TfrmFaceOpenDemo::flushPanel);
    connect(ui->mmoOffline->document(), &QTextDocument::contentsChanged, this,
            [this] { panelHoldsBlankLine_ = false; });

    // The hidden page sits in a scroll area of its own, so its size never
    // dictates the window's.
    auto* cloudScroll = new QScrollArea(ui->TabSheet1);
    cloudScroll->setObjectName(QStringLiteral("scrollCloud"));
    cloudScroll->setWidgetResizable(true);
    cloudPage_ = new CloudPage(cloudScroll, dialogs_, settings_, waitHook());
    cloudScroll->setWidget(cloudPage_);
    cloudPage_->useReconnectTimer(tmrTcpLink);
    ui->layoutTabSheet1->addWidget(cloudScroll);

    wireButtons();
    installSiteDock(*this);
    placeOnScreen();
}

TfrmFaceOpenDemo::~TfrmFaceOpenDemo() {
    // The server's sink points at this window: stop it before anything goes.
    if (IdHTTPServer1) IdHTTPServer1->stop();
    IdHTTPServer1.reset();
    Ovira.reset();
    delete ui;
}

void TfrmFaceOpenDemo::placeOnScreen() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    resize(qMin(1360, area.width()), qMin(720, area.height()));
    move(area.center() - rect().center());
}

facedesk::TOvira& TfrmFaceOpenDemo::client() {
    if (!Ovira) throw std::runtime_error("尚未创建连接，请先点击“创建连接”。");
    return *Ovira;
}

void TfrmFaceOpenDemo::appendPanel(const QString& text) {
    panelQueue_.append(text);
    if (!panelFlush_->isActive()) panelFlush_->start();
}

void TfrmFaceOpenDemo::appendPanel(const std::string& text) {
    appendPanel(QString::fromStdString(text));
}

void TfrmFaceOpenDemo::flushPanel() {
    panelFlush_->stop();
    if (panelQueue_.isEmpty()) return;
    // One append for the whole batch: each text still starts a line of its own.
    QString batch = panelQueue_.join(QLatin1Char('\n'));
    panelQueue_.clear();
    QTextDocument* doc = ui->mmoOffline->document();
    if (panelHoldsBlankLine_ && doc->isEmpty()) batch.prepend(QLatin1Char('\n'));
    ui->mmoOffline->appendPlainText(batch);
    panelHoldsBlankLine_ = doc->isEmpty();
}

QString TfrmFaceOpenDemo::pictureFilter() const {
    return QString::fromUtf8(kPictureFilter);
}

void TfrmFaceOpenDemo::processPendingEvents() {
    QCoreApplication::processEvents();
}

facedesk::WaitHook TfrmFaceOpenDemo::waitHook() {
    return [this] {
        QCoreApplication::processEvents();
        return !closing_;
    };
}

QString TfrmFaceOpenDemo::maskedTimeText(const QLineEdit& edit) {
    // The mask's blank character stands for a space, as the terminal expects.
    QString text = edit.displayText();
    text.replace(QLatin1Char('_'), QLatin1Char(' '));
    return text;
}

void TfrmFaceOpenDemo::closeEvent(QCloseEvent* event) {
    // A request waiting in the wait hook sees this and aborts.
    closing_ = true;
    if (IdHTTPServer1) IdHTTPServer1->stop();
    ui->BitBtn46->setText(QStringLiteral("开启监听服务"));
    QMainWindow::closeEvent(event);
}

void TfrmFaceOpenDemo::showEvent(QShowEvent* event) {
    closing_ = false;
    QMainWindow::showEvent(event);
}
