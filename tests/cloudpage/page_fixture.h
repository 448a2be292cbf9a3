/*
 * Drives the page as a user would: a test clicks a button by its object name, then looks at the
 * request the platform received, the lines in the memo and the recorded dialogs. The platform is
 * started once per test suite and shared by its tests, while settings, dialogs and page are new
 * for each test. A test that needs other settings changes settings_ and then calls makePage()
 * again.
 */
#pragma once
// A cloud page (never shown) wired to a canned platform on loopback, with its
// message boxes recorded instead of shown.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <memory>
#include <string>
#include <vector>

#include "app/dialogs.h"
#include "cloudpage/cloud_page.h"
#include "common/settings.h"
#include "tests/support/canned_http_peer.h"
#include "tests/support/loopback_allocator.h"

namespace facedesk::test {

// Stands in for the modal boxes, which would block a test. openFile returns a null string, as a
// cancelled QFileDialog does.
class RecordingDialogs : public Dialogs {
public:
    void message(QWidget*, const QString& text) override { messages.push_back(text); }
    void error(QWidget*, const QString& text) override { errors.push_back(text); }
    QString openFile(QWidget*, const QString&) override { return {}; }

    std::vector<QString> messages;
    std::vector<QString> errors;
};

// The canned platform, on a port of this process's own.
inline constexpr const char* kPlatformAddress = "127.0.0.1";
inline int platformPort() {
    return testPort(0);
}
// A platform address where nothing listens.
inline std::string unreachableRoot() {
    // Slot 1 of this process's ports, next to the platform's slot 0, so the two addresses cannot
    // be mixed up.
    return "http://127.0.0.1:" + std::to_string(testPort(1)) + "/";
}

class CloudPageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        platform_ = new CannedHttpPeer;
        ASSERT_TRUE(platform_->start(kPlatformAddress, platformPort()));
    }
    static void TearDownTestSuite() {
        delete platform_;
        platform_ = nullptr;
    }

    // The platform outlives a single test, so the requests and the default reply left by the
    // previous one are reset before the page is built.
    void SetUp() override {
        platform().clearRequests();
        platform().setDefaultReply(CannedReply::json(R"({"result":1,"data":"","msg":"ok"})"));
        settings_.cloudUrlRoot =
            "http://" + std::string(kPlatformAddress) + ":" + std::to_string(platformPort()) + "/";
        makePage();
    }

    // Replaces the page, so the memo and the token start empty again; a test can use this between
    // cases.
    void makePage(WaitHook hook = {}) {
        page_ = std::make_unique<CloudPage>(nullptr, dialogs_, settings_, std::move(hook));
    }

    static sim::Terminal& platform() { return **platform_; }
    CloudPage& page() { return *page_; }
    const Samples& samples() const { return settings_.samples; }

    // The handler has finished when this returns, so results can be checked on the next line. A
    // missing button ends only this helper, not the calling test.
    void click(const char* button) {
        auto* b = page_->findChild<QPushButton*>(button);
        ASSERT_NE(b, nullptr) << button;
        b->click();
    }
    QLineEdit* edit(const char* name) { return page_->findChild<QLineEdit*>(name); }

    QStringList memoLines() {
        const QString text = page_->findChild<QPlainTextEdit*>("Memo1")->toPlainText();
        // Splitting an empty text would give one empty line, so an empty memo is turned into an
        // empty list.
        return text.isEmpty() ? QStringList{} : text.split('\n');
    }

    // The prefix every request of the page starts with, for the default Edit1/Edit2.
    std::string prefix() const { return "/v1/" + settings_.samples.appId + "/"; }

    static CannedHttpPeer* platform_;
    Settings settings_;
    RecordingDialogs dialogs_;
    // Declared last so that it is destroyed first, before the settings_ and dialogs_ it was given.
    std::unique_ptr<CloudPage> page_;
};

inline CannedHttpPeer* CloudPageTest::platform_ = nullptr;

}  // namespace facedesk::test
