#pragma once
// A real window connected to a simulated terminal on loopback, with its
// dialogs answered by the test.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <deque>
#include <memory>
#include <string>

#include "app/dialogs.h"
#include "app/main_window.h"
#include "sim/simulator.h"
#include "tests/support/loopback_allocator.h"

namespace facedesk::test {

using sim::CannedReply;
using sim::NameValues;
using sim::RecordedRequest;

class ScriptedDialogs : public Dialogs {
public:
    void message(QWidget*, const QString& text) override { messages << text; }
    void error(QWidget*, const QString& text) override { errors << text; }
    QString openFile(QWidget*, const QString& filter) override {
        filters << filter;
        if (files.empty()) return {};
        QString file = files.front();
        files.pop_front();
        return file;
    }

    QStringList messages;
    QStringList errors;
    QStringList filters;
    std::deque<QString> files;  // answers to the next file-open dialogs
};

// An address of this process's own, so that nothing else answers there.
inline const char* terminalIp() {
    return terminalAddress(0).c_str();
}
// The window's default password, so the terminal takes what the window sends.
inline constexpr const char* kTerminalPassword = "12345678";

class LanWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

public:
    template <typename T>
    T* control(const char* name) {
        auto* widget = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    void click(const char* button) { control<QPushButton>(button)->click(); }
    void setText(const char* edit, const QString& text) { control<QLineEdit>(edit)->setText(text); }
    QStringList panelLines();
    // The one request the last click sent; fails the test unless exactly one.
    RecordedRequest onlyRequest();

protected:
    static sim::Terminal& terminal();
    ScriptedDialogs dialogs;
    std::unique_ptr<TfrmFaceOpenDemo> window;
};

}  // namespace facedesk::test
