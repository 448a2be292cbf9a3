#pragma once
// The file and folder choosers of the "Site" dock and the batch dialog, behind
// one small interface so tests answer them without a modal loop.
#include <QString>
#include <optional>

class QWidget;

namespace facedesk {

class SiteDialogs {
public:
    virtual ~SiteDialogs() = default;
    // A CSV file to read; empty when cancelled.
    virtual QString openCsv(QWidget* parent) = 0;
    // Where to write a CSV file; empty when cancelled.
    virtual QString saveCsv(QWidget* parent, const QString& suggestedName) = 0;
    // A folder; empty when cancelled.
    virtual QString chooseFolder(QWidget* parent) = 0;
    // A yes/no question; true for yes.
    virtual bool confirm(QWidget* parent, const QString& question) = 0;
    // The password of the terminal at `ip`, asked for when adding it; none
    // when cancelled. By default: cancelled.
    virtual std::optional<QString> askPassword(QWidget* parent, const QString& ip);
};

// The real, modal Qt dialogs.
class QtSiteDialogs : public SiteDialogs {
public:
    QString openCsv(QWidget* parent) override;
    QString saveCsv(QWidget* parent, const QString& suggestedName) override;
    QString chooseFolder(QWidget* parent) override;
    bool confirm(QWidget* parent, const QString& question) override;
    std::optional<QString> askPassword(QWidget* parent, const QString& ip) override;
};

}  // namespace facedesk
