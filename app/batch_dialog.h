#pragma once
// The batch dialog: pick an operation, fill its fields once, run it over the
// terminals chosen in the "Site" dock. The core's batch engine does the work
// on its own threads; results come back here by queued calls, so the window
// never waits. Progress, cancel, a table of results, "重试失败" and CSV export.
#include <QDialog>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "site/batch_engine.h"

class QComboBox;
class QFormLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QWidget;

namespace facedesk {
class Dialogs;
class SiteDialogs;
}  // namespace facedesk

class BatchDialog : public QDialog {
    Q_OBJECT

public:
    // The operations offered, in the order of the list.
    enum Kind {
        SetClock,
        SetCallbacks,
        SetConfig,
        SetPassword,
        Restart,
        OpenDoor,
        DeleteRecords,
        FindPerson,
        CreatePersons,
    };

    BatchDialog(QWidget* parent, facedesk::Dialogs& dialogs, const facedesk::Settings& settings);
    ~BatchDialog() override;

    // The terminals the next run works on (not while one runs).
    void setTargets(std::vector<facedesk::BatchTarget> targets);
    void setSiteDialogs(facedesk::SiteDialogs* dialogs) { siteDialogs_ = dialogs; }
    // The terminal at an address as the site lists it now, so a retry uses a
    // password corrected since the run.
    using TargetLookup = std::function<std::optional<facedesk::BatchTarget>(const std::string& ip)>;
    void setTargetLookup(TargetLookup lookup) { lookup_ = std::move(lookup); }
    bool running() const;
    const facedesk::BatchEngine& engine() const { return *engine_; }

signals:
    // One terminal's outcome as shown in the table.
    void terminalFinished(const QString& ip, const QString& text);
    // A successful password change: the site list keeps the new password.
    void passwordChanged(const QString& ip, const QString& password);
    // The run (or retry) is over.
    void batchFinished(int succeeded, int failed, int cancelled);

private:
    void buildWidgets();
    void rebuildFields();
    void run();
    void retry();
    void exportResults();
    // The chosen operation with its fields, or empty after telling the user why not.
    std::optional<facedesk::BatchOperation> chosenOperation(QString& note);
    QString field(const char* name) const;
    void began(std::size_t count);
    void showResult(std::size_t index, const facedesk::BatchResult& result,
                    facedesk::BatchProgress progress);
    void showSummary(const facedesk::BatchSummary& summary);
    facedesk::BatchEngine::ResultSink resultSink();
    facedesk::BatchEngine::FinishSink finishSink();
    void updateButtons();

    facedesk::Dialogs& dialogs_;
    facedesk::SiteDialogs* siteDialogs_ = nullptr;
    TargetLookup lookup_;
    facedesk::Settings settings_;
    std::vector<facedesk::BatchTarget> targets_;
    QString newPassword_;                       // of the password run under way
    std::vector<facedesk::BatchTarget> shown_;  // the targets of the run in the table
    Kind runKind_ = SetClock;

    QComboBox* operation_ = nullptr;
    QLabel* targetsLabel_ = nullptr;
    QWidget* fieldsBox_ = nullptr;
    QFormLayout* fields_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* summary_ = nullptr;
    QTableWidget* results_ = nullptr;
    QPushButton* run_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* retry_ = nullptr;
    QPushButton* export_ = nullptr;
    bool active_ = false;

    // Last: its workers end before anything they report to goes.
    std::unique_ptr<facedesk::BatchEngine> engine_;
};
