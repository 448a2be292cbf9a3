#pragma once
// The console's one window: the LAN page with its controls and handlers, the
// hidden cloud page, the callback server switch and the information panel.
#include <QByteArray>
#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <memory>
#include <string>

#include "app/dialogs.h"
#include "app/panel_feed.h"
#include "app/start_options.h"
#include "callbacks/callback_server.h"
#include "client/http_transport.h"
#include "common/settings.h"

class QLineEdit;
class QPushButton;
class QTimer;
class CloudPage;

namespace Ui {
class TfrmFaceOpenDemo;
}

namespace facedesk {
class ExchangesDock;
class TOvira;
}  // namespace facedesk

class TfrmFaceOpenDemo : public QMainWindow {
    Q_OBJECT

public:
    explicit TfrmFaceOpenDemo(facedesk::Dialogs& dialogs,
                              const facedesk::Settings& settings = facedesk::Settings{},
                              QWidget* parent = nullptr);
    ~TfrmFaceOpenDemo() override;

    // The device client of the LAN page. Throws std::runtime_error with a
    // message for the user while no connection exists, so a handler never
    // reaches a missing client (the guard shows the text in an error box).
    facedesk::TOvira& client();

    // Appends one text to mmoOffline as one line: control characters in it
    // are escaped and a long text is shortened (panelText). Texts are queued
    // and written in order by a short timer, in slices, so a burst of callback
    // lines never stalls the window; the handler guard flushes after every
    // click, so a handler's lines are visible as soon as the click returns.
    // The panel keeps the newest Settings::panelLineCap lines. UI thread only.
    void appendPanel(const QString& text);
    void appendPanel(const std::string& text);
    // Writes every queued text now; only a flood that would take longer than
    // kPanelFlushNowMs is left to the timer, which writes it in slices.
    void flushPanel();
    // Where the callback server's ready-made lines enter the panel; any thread.
    facedesk::LineSink panelSink();

    // The command line's terminal: its address and password go into the
    // connection fields (no connection is made yet) and the callback server
    // starts listening, as the listening switch starts it.
    void applyStartOptions(const facedesk::StartOptions& options);

    facedesk::Dialogs& dialogs() { return dialogs_; }
    const facedesk::Settings& settings() const { return settings_; }
    // OpenDialog1's filter, for dialogs().openFile().
    QString pictureFilter() const;
    // Lets the window handle pending events once (the face and record
    // listings call it per element).
    void processPendingEvents();
    // The hook every client waits through: processes events and aborts the
    // request once the window is closing.
    facedesk::WaitHook waitHook();

    // Builds what the window's first paint does not show (the hidden cloud
    // page, the exchanges dock's view); the first paint queues it, so the
    // window comes up as fast as its page can be drawn. Once only.
    void finishStartup();

    // The text of a masked time edit with blanks as spaces, so an empty one
    // reads "  :  :  ".
    static QString maskedTimeText(const QLineEdit& edit);

    // Translated as a whole; the patterns stay.
    static constexpr const char* kPictureFilter =
        QT_TRANSLATE_NOOP("TfrmFaceOpenDemo", "图片|*.jpg;*.jpeg;*.bmp");
    static constexpr int kPanelFlushMs = 30;
    // Flushes write batches of this many lines for at most this long, then
    // let the window breathe before the next round: a full panel drops one
    // old line per new one, and that costs the text document about 0.1 ms.
    static constexpr std::size_t kPanelFlushBatch = 200;
    static constexpr int kPanelFlushBudgetMs = 15;
    static constexpr int kPanelFlushNowMs = 50;

    // The device client between "创建连接" and "销毁连接"; empty otherwise.
    std::unique_ptr<facedesk::TOvira> Ovira;
    // Out-parameter buffer of the LAN-page handlers.
    std::string reData;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

    Ui::TfrmFaceOpenDemo* ui;

private slots:
    // Part of this window: connection, serial number, listening switch.
    void BitBtn48Click();
    void BitBtn37Click();
    void BitBtn46Click();

    // Network, password, clock and power.
    void BitBtn41Click();
    void BitBtn63Click();
    void BitBtn68Click();
    void BitBtn67Click();
    void BitBtn38Click();
    void BitBtn78Click();

    // Device parameters, logo and screen.
    void BitBtn35Click();
    void BitBtn45Click();
    void BitBtn36Click();
    void btnClearLogoClick();
    void BitBtn40Click();
    void BitBtn74Click();
    void BitBtn75Click();
    void BitBtn76Click();
    void BitBtn42Click();

    // Persons, faces and permissions.
    void BitBtn29Click();
    void BitBtn79Click();
    void BitBtn30Click();
    void BitBtn31Click();
    void BitBtn62Click();
    void BitBtn69Click();
    void BitBtn47Click();
    void BitBtn32Click();
    void BitBtn80Click();
    void BitBtn33Click();
    void BitBtn34Click();
    void BitBtn70Click();
    void BitBtn71Click();
    void BitBtn72Click();
    void BitBtn73Click();

    // Records.
    void BitBtn43Click();
    void BitBtn77Click();
    void BitBtn44Click();
    void BitBtn66Click();

    // Callback addresses.
    void BitBtn39Click();
    void BitBtn64Click();
    void BitBtn65Click();

private:
    using Handler = void (TfrmFaceOpenDemo::*)();
    void wireButtons();
    void wire(QPushButton* button, Handler handler, const char* caption, bool usesClient);
    // The one guard every click runs through.
    void runGuarded(Handler handler, bool usesClient);
    void placeOnScreen();
    static QString createCaption();
    static QString listenOnCaption();
    // Writes up to `maxLines` queued lines in one append.
    void writePanel(std::size_t maxLines);
    // Removes the oldest lines beyond the panel's cap.
    void trimPanel();
    // The timer's flush: batches within kPanelFlushBudgetMs.
    void flushPanelSlice();
    void writePanelFor(int budgetMs);
    void schedulePanelFlush();

    facedesk::Dialogs& dialogs_;
    facedesk::Settings settings_;
    std::unique_ptr<facedesk::CallbackServer> IdHTTPServer1;
    QTimer* tmrTcpLink = nullptr;
    QTimer* panelFlush_ = nullptr;
    PanelFeed panelFeed_;
    // An empty first line leaves the panel's document empty; the next append
    // must still start a line of its own. Cleared when anyone edits the panel.
    bool panelHoldsBlankLine_ = false;
    CloudPage* cloudPage_ = nullptr;
    facedesk::ExchangesDock* exchangesDock_ = nullptr;
    bool startupFinished_ = false;
    bool finishQueued_ = false;
    // Handlers that use the client and are still running (nested clicks
    // arrive through the wait hook).
    int clientHandlers_ = 0;
    bool closing_ = false;

    // LAN-page pictures: the chosen file's encoded bytes (JPEG data or a whole
    // BMP file) beside the picture shown; empty while no picture is loaded.
    QByteArray faceImage_;
    QByteArray logoImage_;
    QByteArray screenImage_;
};
