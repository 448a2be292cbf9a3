#pragma once
// A real window with its "Site" dock; message boxes and file choosers answered
// by the test; terminals on loopback addresses of the test's own (see
// loopback_allocator.h). Each test runs in its own
// process with its own scratch data folder (see window_test_env.h), so
// site.json starts absent.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <deque>
#include <functional>
#include <memory>

#include "app/main_window.h"
#include "app/site_dialogs.h"
#include "app/site_dock.h"
#include "tests/app/window_fixture.h"

namespace facedesk::test {

class ScriptedSiteDialogs : public SiteDialogs {
public:
    QString openCsv(QWidget*) override { return next(opened); }
    QString saveCsv(QWidget*, const QString&) override { return next(saved); }
    QString chooseFolder(QWidget*) override { return next(folders); }
    bool confirm(QWidget*, const QString& question) override {
        questions << question;
        return answerYes;
    }
    // Each question for a password takes the next answer; none left: cancelled.
    std::optional<QString> askPassword(QWidget*, const QString& ip) override {
        passwordsAskedFor << ip;
        if (passwords.empty()) return std::nullopt;
        return next(passwords);
    }

    std::deque<QString> opened, saved, folders, passwords;
    QStringList passwordsAskedFor;
    QStringList questions;
    bool answerYes = true;

private:
    static QString next(std::deque<QString>& answers) {
        if (answers.empty()) return {};
        QString a = answers.front();
        answers.pop_front();
        return a;
    }
};

class SiteWindowTest : public WindowTest {
protected:
    void open(const Settings& settings) {
        WindowTest::open(settings);
        dock = window->findChild<SiteDock*>();
        ASSERT_NE(dock, nullptr);
        dock->setSiteDialogs(&siteDialogs);
        // Hidden until asked for (or until it has a problem to report).
        dockShownAtStart = dock->isVisible();
        dock->show();
    }
    void SetUp() override { open(Settings{}); }

    QTableWidget* table() { return get<QTableWidget>("tblSite"); }
    QString cell(int row, int column) {
        auto* item = table()->item(row, column);
        return item ? item->text() : QString();
    }
    void addTerminal(const QString& name, const QString& ip, const QString& password) {
        setText("edtSiteName", name);
        setText("edtSiteIp", ip);
        setText("edtSitePassword", password);
        click("btnSiteAdd");
    }
    // Processes events until `done` holds; false after `ms`.
    static bool waitFor(const std::function<bool()>& done, int ms = 30000) {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > ms) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return true;
    }

    SiteDock* dock = nullptr;
    bool dockShownAtStart = false;
    ScriptedSiteDialogs siteDialogs;
};

}  // namespace facedesk::test
