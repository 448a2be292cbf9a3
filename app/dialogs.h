#pragma once
// The window's message boxes and file-open dialog behind one small interface,
// so tests answer them without a modal loop.
#include <QString>

class QWidget;

namespace facedesk {

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // A plain message box (information icon).
    virtual void message(QWidget* parent, const QString& text) = 0;
    // The standard error box for an error that escapes a handler.
    virtual void error(QWidget* parent, const QString& text) = 0;
    // The file-open dialog; an empty text when cancelled.
    virtual QString openFile(QWidget* parent, const QString& filter) = 0;
    // The file-save dialog (`filter` in Qt's form), starting at `suggested`;
    // an empty text when cancelled. By default: cancelled.
    virtual QString saveFile(QWidget* parent, const QString& filter, const QString& suggested);
    // A yes/no question; true for yes. By default: no.
    virtual bool confirm(QWidget* parent, const QString& text);
};

// "description|pattern;pattern|..." (the console's filter form) as Qt's
// "description (pattern pattern);;...".
QString qtFileFilter(const QString& filter);

// The real, modal Qt dialogs.
class QtDialogs : public Dialogs {
public:
    void message(QWidget* parent, const QString& text) override;
    void error(QWidget* parent, const QString& text) override;
    QString openFile(QWidget* parent, const QString& filter) override;
    QString saveFile(QWidget* parent, const QString& filter, const QString& suggested) override;
    bool confirm(QWidget* parent, const QString& text) override;
};

}  // namespace facedesk
