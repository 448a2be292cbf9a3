/*
 * SetUp opens a window on default settings, and a test that needs other settings calls open again,
 * which replaces it. The helpers look controls up in the current window by name and type, so
 * pointers taken before a second open are dangling after it. Panel text is queued and reaches the
 * control on a flush, which panelLines does before reading.
 */
#pragma once
// A shown window with dialogs that record instead of blocking, and helpers to
// reach controls by objectName.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <memory>

#include "app/dialogs.h"
#include "app/main_window.h"
#include "common/settings.h"

namespace facedesk::test {

class RecordingDialogs : public Dialogs {
public:
    QStringList messages;
    QStringList errors;
    void message(QWidget*, const QString& text) override { messages.append(text); }
    void error(QWidget*, const QString& text) override { errors.append(text); }
    // A null string is also what Qt's own file dialogs return when the user cancels.
    QString openFile(QWidget*, const QString&) override { return {}; }
};

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override { open(Settings{}); }

    void open(const Settings& settings) {
        // Destroys the old window before the next is built; assigning alone would leave both alive
        // for a moment.
        window.reset();
        window = std::make_unique<TfrmFaceOpenDemo>(dialogs, settings);
        window->show();
        QCoreApplication::processEvents();
        // What the first paint queues, at once.
        window->finishStartup();
    }

    template <typename T = QWidget>
    T* get(const char* name) const {
        // A miss is reported without ending the test and null is returned, so the helpers below
        // need a name that exists.
        T* widget = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    void click(const char* name) { get<QPushButton>(name)->click(); }
    QString caption(const char* name) const { return get<QPushButton>(name)->text(); }
    void setText(const char* name, const QString& text) { get<QLineEdit>(name)->setText(text); }
    QString text(const char* name) const { return get<QLineEdit>(name)->text(); }

    QStringList panelLines() {
        window->flushPanel();
        const QString all = get<QPlainTextEdit>("mmoOffline")->toPlainText();
        // Splitting an empty text would give one empty line, not zero lines.
        return all.isEmpty() ? QStringList{} : all.split(QLatin1Char('\n'));
    }
    // Waits up to 5 s for `count` panel lines, such as those the callback
    // server's thread queues.
    QStringList waitForLines(int count) {
        QElapsedTimer clock;
        clock.start();
        QStringList lines = panelLines();
        while (lines.size() < count && clock.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            lines = panelLines();
        }
        return lines;
    }

    // Declared before the window, so it is destroyed after it.
    RecordingDialogs dialogs;
    std::unique_ptr<TfrmFaceOpenDemo> window;
};

}  // namespace facedesk::test
