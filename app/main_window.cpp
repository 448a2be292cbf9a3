#include "app/main_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <stdexcept>

#include "app/about_box.h"
#include "app/exchanges_dock.h"
#include "app/file_menu.h"
#include "app/lan_page_layout.h"
#include "app/language_menu.h"
#include "app/site_dock.h"
#include "app/view_menu.h"
#include "callbacks/callback_server.h"
#include "client/ovira.h"
#include "cloudpage/cloud_page.h"
#include "common/panel_text.h"
#include "ui_main_window.h"

TfrmFaceOpenDemo::TfrmFaceOpenDemo(facedesk::Dialogs& dialogs, const facedesk::Settings& settings,
                                   QWidget* parent)
    : QMainWindow(parent),
      ui(new Ui::TfrmFaceOpenDemo),
      dialogs_(dialogs),
      settings_(settings),
      panelFeed_(static_cast<std::size_t>(std::max(1, settings.panelLineCap))) {
    // Before anything that records: every client and server copies the recorder.
    const auto exchangeLog = facedesk::createExchangeLog(settings_);
    ui->setupUi(this);
    facedesk::splitLanPage(*ui);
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
    // Older lines leave the view (writePanel), so a flood of callbacks levels
    // off; with no undo history the removed text is freed too.
    ui->mmoOffline->setUndoRedoEnabled(false);

    IdHTTPServer1 = std::make_unique<facedesk::CallbackServer>(settings_.callbackPort, panelSink());
    IdHTTPServer1->setLimits(settings_.callbackBodyBudget, settings_.callbackConnectionsPerAddress);
    IdHTTPServer1->setRecorder(settings_.recorder);
    IdHTTPServer1->setPanelLabels({tr("识别记录：").toStdString(), tr("心跳：").toStdString(),
                                   tr("注册回调：").toStdString()});

    tmrTcpLink = new QTimer(this);
    tmrTcpLink->setObjectName(QStringLiteral("tmrTcpLink"));
    tmrTcpLink->setInterval(2000);

    panelFlush_ = new QTimer(this);
    panelFlush_->setSingleShot(true);
    panelFlush_->setInterval(kPanelFlushMs);
    connect(panelFlush_, &QTimer::timeout, this, &TfrmFaceOpenDemo::flushPanelSlice);
    connect(ui->mmoOffline->document(), &QTextDocument::contentsChanged, this,
            [this] { panelHoldsBlankLine_ = false; });

    wireButtons();
    exchangesDock_ =
        facedesk::installExchangesDock(*this, exchangeLog, dialogs_, waitHook(), [this] {
            flushPanel();
            return ui->mmoOffline->toPlainText();
        });
    // Callbacks also tell the site's terminals' status.
    IdHTTPServer1->setEventSink(installSiteDock(*this)->callbackSink());
    facedesk::addFileMenu(*this);
    facedesk::addViewMenu(*this, dialogs_);
    // Help stays the last menu.
    facedesk::addHelpMenu(*this);
    facedesk::addDockEntries(*this);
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
    if (!Ovira) throw std::runtime_error(tr("尚未创建连接，请先点击“创建连接”。").toStdString());
    return *Ovira;
}

void TfrmFaceOpenDemo::appendPanel(const QString& text) {
    appendPanel(text.toStdString());
}

void TfrmFaceOpenDemo::appendPanel(const std::string& text) {
    if (panelFeed_.push(QString::fromStdString(facedesk::panelText(text)))) schedulePanelFlush();
}

facedesk::LineSink TfrmFaceOpenDemo::panelSink() {
    // Lines come escaped value by value; the feed keeps their order and only
    // the first line into an empty feed costs a queued call, so the server's
    // threads never wait for the window.
    return [this](std::string line) {
        if (panelFeed_.push(QString::fromStdString(line))) {
            QMetaObject::invokeMethod(
                this, [this] { schedulePanelFlush(); }, Qt::QueuedConnection);
        }
    };
}

void TfrmFaceOpenDemo::schedulePanelFlush() {
    if (!panelFlush_->isActive()) panelFlush_->start(kPanelFlushMs);
}

void TfrmFaceOpenDemo::flushPanel() {
    writePanelFor(kPanelFlushNowMs);
}

void TfrmFaceOpenDemo::flushPanelSlice() {
    writePanelFor(kPanelFlushBudgetMs);
}

void TfrmFaceOpenDemo::writePanelFor(int budgetMs) {
    panelFlush_->stop();
    QElapsedTimer clock;
    clock.start();
    do {
        writePanel(kPanelFlushBatch);
    } while (!panelFeed_.empty() && clock.elapsed() < budgetMs);
    // A backlog comes back at once, after whatever else the window has to do.
    if (!panelFeed_.empty()) panelFlush_->start(0);
}

void TfrmFaceOpenDemo::writePanel(std::size_t maxLines) {
    const QStringList texts = panelFeed_.take(maxLines);
    if (!texts.isEmpty()) {
        // One append for the whole batch: each text still starts a line of its own.
        QString batch = texts.join(QLatin1Char('\n'));
        QTextDocument* doc = ui->mmoOffline->document();
        if (panelHoldsBlankLine_ && doc->isEmpty()) batch.prepend(QLatin1Char('\n'));
        ui->mmoOffline->appendPlainText(batch);
        trimPanel();
        panelHoldsBlankLine_ = doc->isEmpty();
    }
}

void TfrmFaceOpenDemo::trimPanel() {
    // The document's own block limit walks the leaving lines one by one and
    // lays each out on the way, which stalls the window for 100 ms and more
    // once the panel is full; one selection by position removes them at once.
    QTextDocument* doc = ui->mmoOffline->document();
    const int excess = doc->blockCount() - static_cast<int>(panelFeed_.cap());
    if (excess <= 0) return;
    QTextCursor cursor(doc);
    cursor.setPosition(doc->findBlockByNumber(excess).position(), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

QString TfrmFaceOpenDemo::pictureFilter() const {
    return tr(kPictureFilter);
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
    ui->BitBtn46->setText(listenOnCaption());
    QMainWindow::closeEvent(event);
}

void TfrmFaceOpenDemo::showEvent(QShowEvent* event) {
    closing_ = false;
    QMainWindow::showEvent(event);
}

bool TfrmFaceOpenDemo::event(QEvent* event) {
    // What the first paint does not show is built right after it.
    if (event->type() == QEvent::Paint && !startupFinished_ && !finishQueued_) {
        finishQueued_ = true;
        QTimer::singleShot(0, this, [this] { finishStartup(); });
    }
    return QMainWindow::event(event);
}

void TfrmFaceOpenDemo::finishStartup() {
    if (startupFinished_) return;
    startupFinished_ = true;
    // The hidden page sits in a scroll area of its own, so its size never
    // dictates the window's.
    auto* cloudScroll = new QScrollArea(ui->TabSheet1);
    cloudScroll->setObjectName(QStringLiteral("scrollCloud"));
    cloudScroll->setAccessibleName(tr("Tarsel设备测试"));
    cloudScroll->setWidgetResizable(true);
    cloudPage_ = new CloudPage(cloudScroll, dialogs_, settings_, waitHook());
    cloudScroll->setWidget(cloudPage_);
    cloudPage_->useReconnectTimer(tmrTcpLink);
    ui->layoutTabSheet1->addWidget(cloudScroll);
    if (exchangesDock_) exchangesDock_->ensureBuilt();
}
