#pragma once
// The "Site" dock: the terminals of a site with their live status and last
// result; add, edit, remove, CSV import and export; selecting a terminal puts
// its IP and password into the connection fields, so every button of the
// page works on it. The list lives in site.json (see site/site_file.h).
#include <QDockWidget>
#include <QSet>
#include <QString>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "callbacks/callback_record.h"
#include "callbacks/callback_server.h"
#include "site/batch_engine.h"
#include "site/site_list.h"
#include "site/status_feed.h"
#include "site/terminal_status.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTimer;
class QWidget;
class TfrmFaceOpenDemo;
class BatchDialog;

namespace facedesk {
class SiteDialogs;
}

class SiteDock : public QDockWidget {
    Q_OBJECT

public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    SiteDock(TfrmFaceOpenDemo& window, QString siteFile);
    ~SiteDock() override;

    // One callback the server accepted (UI thread). Heartbeats also tell the
    // serial, and one from an unlisted address is offered for adding.
    void observeCallback(const std::string& peerAddress, facedesk::CallbackRoute route,
                         const std::string& serial, std::chrono::system_clock::time_point time);
    // The callback server's event sink: called on the server's threads, it
    // only queues; the dock takes what arrived every kCallbackBatchMs, so a
    // flood of callbacks never floods the window.
    facedesk::EventSink callbackSink();
    static constexpr int kCallbackBatchMs = 50;

    const facedesk::SiteList& list() const { return list_; }
    const QString& siteFile() const { return siteFile_; }
    // The selected terminals, or all of them when none is selected.
    std::vector<facedesk::BatchTarget> batchTargets() const;
    // Opens (and creates on first use) the batch dialog for the selected terminals.
    BatchDialog* openBatchDialog();

    // Tests answer the file choosers and set the clock the status is read against.
    void setSiteDialogs(facedesk::SiteDialogs* dialogs);
    void setClock(Clock now);
    // Re-reads every terminal's status against the clock (also once a second).
    void refreshStatus();

private:
    void buildWidgets();
    void loadList();
    void save();
    void rebuildTable();
    void fillRow(int row);
    void selectionChanged();
    void useForConnection(const facedesk::SiteTerminal& terminal);
    void addFromForm();
    void saveForm();
    void removeSelected();
    void importCsv();
    void exportCsv();
    void addNewcomer();
    // The status part of observeCallback; true when the list changed (a serial).
    bool noteCallback(const std::string& peerAddress, facedesk::CallbackRoute route,
                      const std::string& serial, std::chrono::system_clock::time_point time);
    void takeCallbacks();
    // Offers the most recent unlisted terminal that sent heartbeats, if any.
    void updateNewcomer();
    void showNewcomer(const QString& ip, const std::string& serial);
    void showProblem(const QString& text);
    // A batch result for the terminal at `ip`, for the "last result" column.
    void noteResult(const QString& ip, const QString& text);
    void changePassword(const QString& ip, const QString& password);
    facedesk::SiteTerminal formTerminal() const;
    QString statusText(const facedesk::TerminalStatus& status) const;

    TfrmFaceOpenDemo& window_;
    QString siteFile_;
    facedesk::SiteList list_;
    bool mayWrite_ = true;
    facedesk::StatusModel status_;
    std::map<std::string, QString> lastResult_;  // by IP
    QSet<QString> dismissed_;                    // newcomers the installer turned down
    QString newcomerIp_;
    std::string newcomerSerial_;
    Clock now_;
    std::unique_ptr<facedesk::SiteDialogs> ownDialogs_;
    facedesk::SiteDialogs* siteDialogs_ = nullptr;
    BatchDialog* batch_ = nullptr;

    QTableWidget* table_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* ip_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLabel* problem_ = nullptr;
    QWidget* newcomerBar_ = nullptr;
    QLabel* newcomerText_ = nullptr;
    QTimer* statusTimer_ = nullptr;
    // Shared with the server's threads, which may still push while the dock goes.
    std::shared_ptr<facedesk::StatusFeed> callbacks_ = std::make_shared<facedesk::StatusFeed>();
    QTimer* callbackTimer_ = nullptr;
};

// Puts the dock beside the page (right side) with a "站点" menu, the list read
// from site.json in the application data folder.
SiteDock* installSiteDock(TfrmFaceOpenDemo& window);
