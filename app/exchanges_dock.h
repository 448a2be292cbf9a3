#pragma once
// The exchanges dock ("交换记录"): every recorded request, reply, callback and push line
// in a filterable table, the raw request and reply of the selected one, and
// copy, resend and export. It sits beside the window's own controls (floating
// and hidden at first), shown from the status bar's button of the same name.
#include <QDockWidget>
#include <QString>
#include <functional>
#include <memory>

#include "client/http_transport.h"
#include "exchanges/exchange_log.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMainWindow;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QTimer;

namespace facedesk {

class Dialogs;
class ExchangeFilterModel;
class ExchangeTableModel;
struct Settings;

// Creates the window's exchange log in the application data folder
// ("exchanges" under QStandardPaths::AppDataLocation) and makes it the
// settings' recorder, before anything that records is made. When the settings
// carry a recorder already (a test's), that one stays and nothing is created.
std::shared_ptr<ExchangeLog> createExchangeLog(Settings& settings);

class ExchangesDock : public QDockWidget {
    Q_OBJECT

public:
    // `panelText` gives the information panel's whole text ("Save panel...");
    // `waitHook` keeps the window alive while a resend waits.
    ExchangesDock(QWidget* parent, std::shared_ptr<ExchangeLog> log, Dialogs& dialogs,
                  WaitHook waitHook, std::function<QString()> panelText);
    ~ExchangesDock() override;

    // Builds the dock's view (table, raw views, buttons) unless it exists;
    // showing the dock or pulling does it too.
    void ensureBuilt();
    // Takes in what the log recorded since the last time (a timer does it
    // while the dock is shown).
    void pullNow();
    ExchangeLog& log() { return *log_; }

    // Pulls at most this often, so a burst of callbacks never floods the window.
    static constexpr int kPullMs = 50;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildUi();
    void connectControls();
    void onLogChanged();
    void showSelected();
    std::shared_ptr<const ExchangeEntry> selectedEntry() const;
    void copyAsCurl();
    void copyReply();
    void resend();
    void exportEntries();
    void savePanel();
    void note(const QString& text);
    void updateDiskStatus();

    std::shared_ptr<ExchangeLog> log_;
    Dialogs& dialogs_;
    WaitHook waitHook_;
    std::function<QString()> panelText_;
    std::uint64_t lastSeq_ = 0;
    bool resending_ = false;

    ExchangeTableModel* model_ = nullptr;
    ExchangeFilterModel* filter_ = nullptr;
    QTimer* pullTimer_ = nullptr;
    QLineEdit* text_ = nullptr;
    QComboBox* kind_ = nullptr;
    QLineEdit* peer_ = nullptr;
    QCheckBox* failedOnly_ = nullptr;
    QCheckBox* showSecrets_ = nullptr;
    QTableView* table_ = nullptr;
    QPlainTextEdit* request_ = nullptr;
    QPlainTextEdit* reply_ = nullptr;
    QPushButton* copyCurl_ = nullptr;
    QPushButton* copyReply_ = nullptr;
    QPushButton* resend_ = nullptr;
    QLabel* status_ = nullptr;
};

// Adds the dock to `window` with its button in the status bar. The one call
// the window's constructor makes; nothing when `log` is empty.
ExchangesDock* installExchangesDock(QMainWindow& window, std::shared_ptr<ExchangeLog> log,
                                    Dialogs& dialogs, WaitHook waitHook,
                                    std::function<QString()> panelText);

}  // namespace facedesk
