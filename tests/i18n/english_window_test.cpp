// The window started the way "--lang en" starts it: English captions, menus,
// message boxes and panel lines, buttons whose caption is their state still
// working, accessible names in the active language, and not one byte of
// difference on the wire.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QDockWidget>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableView>
#include <vector>

#include "app/exchange_table_model.h"
#include "app/exchanges_dock.h"
#include "app/language.h"
#include "tests/app/window_fixture.h"
#include "tests/support/canned_http_peer.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback_allocator.h"

namespace facedesk::test {
namespace {

// An address and a port of this process's own, so that nothing else answers there.
const char* terminalIp() {
    // Slot 0 is the address the canned terminal listens on and the one typed into the edtIP box,
    // so both ends of a request agree.
    return terminalAddress(0).c_str();
}
int callbackPort() {
    return testPort();
}

// One Han character anywhere is enough. Digits, Latin letters and punctuation do not count, not
// even the full-width colon, so "100: Custom" is false and "时段一：结束" is true.
bool hasHan(const QString& text) {
    for (const QChar c : text) {
        if (c.script() == QChar::Script_Han) return true;
    }
    return false;
}

// One canned terminal serves the whole suite, while the window belongs to a single test. A test
// picks its language by calling openIn, and may call it again to get a new window in the other
// language.
class TranslatedWindow : public WindowTest {
protected:
    static void SetUpTestSuite() {
        terminal = new CannedHttpPeer;
        // Each request gets this same refusal. The tests look at what was sent and what is shown,
        // so the terminal needs no state of its own.
        ASSERT_TRUE(terminal->start(terminalIp(), 8090,
                                    CannedReply::json(R"({"success":false,"msg":"refused"})")));
    }
    static void TearDownTestSuite() {
        terminal->stop();
        delete terminal;
        terminal = nullptr;
    }
    // The base class would open a window here, before a language is chosen. The empty override
    // leaves that to openIn, so a test that forgets openIn has no window.
    void SetUp() override {}
    void TearDown() override {
        // The window goes first, so that it never lives on without the translation it was built
        // with.
        window.reset();
        removeTranslation();
    }

    // A new window in `language`, with the translation installed as main() does.
    void openIn(Language language) {
        // The same order as in TearDown, because openIn also runs in the middle of a test, when a
        // window in the other language may still be open.
        window.reset();
        removeTranslation();
        const QString name =
            language == Language::English ? QStringLiteral("en") : QStringLiteral("zh");
        // The system locale is Chinese in both cases, so English can only come from --lang winning
        // over it. The stored setting is not cleared here, and --lang goes before that as well.
        const LanguageChoice choice =
            applyLanguage({QStringLiteral("facedesk"), QStringLiteral("--lang"), name},
                          QLocale(QLocale::Chinese), {QStringLiteral(FACEDESK_TRANSLATIONS_DIR)});
        // When the English file cannot be loaded, applyLanguage falls back to Chinese and explains
        // itself in the warning, which is therefore printed with the failure.
        ASSERT_EQ(choice.language, language) << choice.warning.toStdString();
        Settings settings;
        // The window listens on this port once BitBtn46 is clicked, and the tests send their
        // callbacks to the same one.
        settings.callbackPort = callbackPort();
        // The dialogs outlive the window. Without clearing them, a second openIn in one test would
        // still see the boxes of the first, and checks such as "exactly one error" would fail.
        dialogs.messages.clear();
        dialogs.errors.clear();
        open(settings);
    }

    // Shows every dock of the window; returns the exchanges dock.
    QDockWidget* showDocks() {
        for (QDockWidget* dock : window->findChildren<QDockWidget*>()) {
            // Triggering the action toggles the dock, so one that is already visible must be left
            // alone or it would be hidden.
            if (!dock->isVisible()) dock->toggleViewAction()->trigger();
        }
        // Lets the events caused by showing the docks run before a test looks at their contents.
        QCoreApplication::processEvents();
        auto* dock = window->findChild<QDockWidget*>(QStringLiteral("dockExchanges"));
        EXPECT_NE(dock, nullptr);
        return dock;
    }

    // Its recorded requests pile up across the tests of the suite, so a test that compares them
    // clears them first.
    static CannedHttpPeer* terminal;
};

CannedHttpPeer* TranslatedWindow::terminal = nullptr;

TEST_F(TranslatedWindow, CaptionsMenusAndMessagesAreEnglish) {
    openIn(Language::English);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("LAN Face Terminal Debugging Tool"));
    const struct {
        const char* name;
        const char* text;
    } captions[] = {
        {"BitBtn48", "Create connection"}, {"BitBtn37", "Read serial"},
        {"BitBtn43", "Query records"},     {"BitBtn46", "Start listening"},
        {"BitBtn35", "Set parameters"},    {"grpDeviceIP", "Device IP"},
        {"lbledtIP", "Device IP"},
    };
    for (const auto& c : captions) {
        QWidget* w = get(c.name);
        ASSERT_NE(w, nullptr);
        // Buttons, group boxes and labels share no common text accessor, so each is tried in turn.
        // A widget of another class leaves the text empty and fails the comparison.
        QString shown;
        if (auto* button = qobject_cast<QAbstractButton*>(w)) shown = button->text();
        if (auto* group = qobject_cast<QGroupBox*>(w)) shown = group->title();
        if (auto* label = qobject_cast<QLabel*>(w)) shown = label->text();
        EXPECT_EQ(shown, QString::fromUtf8(c.text)) << c.name;
    }
    QStringList menus;
    for (QAction* menu : window->menuBar()->actions()) menus << menu->text();
    // Comparing the whole list fixes the order and the number of the menus as well as their
    // captions.
    EXPECT_EQ(menus, (QStringList{QStringLiteral("File"), QStringLiteral("Site"),
                                  QStringLiteral("View"), QStringLiteral("Help")}));
    EXPECT_EQ(showDocks()->windowTitle(), QStringLiteral("Exchanges"));

    // Message boxes: the handler's own and the guard's.
    click("BitBtn36");
    EXPECT_EQ(dialogs.messages, QStringList{QStringLiteral("Please load a logo picture!")});
    click("BitBtn37");
    // No connection has been made in this window, so the click is stopped by the guard. Comparing
    // the whole list also shows that the logo text before it arrived as a message and not as an
    // error.
    EXPECT_EQ(dialogs.errors,
              QStringList{QStringLiteral("No connection yet: click “Create connection” first.")});

    // Nothing the window writes for people is left in Chinese, on either page
    // or in the dock; the values in edit boxes are data and stay as they are.
    // The language menu names Chinese in Chinese.
    for (QWidget* w : window->findChildren<QWidget*>()) {
        QStringList texts;
        if (auto* button = qobject_cast<QAbstractButton*>(w)) texts << button->text();
        if (auto* group = qobject_cast<QGroupBox*>(w)) texts << group->title();
        if (auto* label = qobject_cast<QLabel*>(w)) texts << label->text();
        if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
            for (int i = 0; i < tabs->count(); ++i) texts << tabs->tabText(i);
        }
        if (auto* combo = qobject_cast<QComboBox*>(w)) {
            // All items are collected, not just the current one, since the others come into sight
            // only when the list is opened.
            for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
        }
        // Only the column headings are read, not the cells. The model is tested first because a
        // view may have none.
        if (auto* view = qobject_cast<QAbstractItemView*>(w); view && view->model()) {
            for (int i = 0; i < view->model()->columnCount(); ++i) {
                texts << view->model()->headerData(i, Qt::Horizontal).toString();
            }
        }
        if (auto* menu = qobject_cast<QMenu*>(w)) {
            texts << menu->title();
            for (QAction* action : menu->actions()) {
                if (action->objectName() != QLatin1String("actionLanguageChinese")) {
                    texts << action->text();
                }
            }
        }
        // Any widget can carry these three. Where one is not set it is empty, which passes the
        // check.
        texts << w->toolTip() << w->accessibleName() << w->windowTitle();
        for (const QString& text : texts) {
            EXPECT_FALSE(hasHan(text))
                << w->objectName().toStdString() << ": " << text.toStdString();
        }
    }
}

// What the log records in English (kinds, directions, outcomes, why a
// request cannot be copied) and Qt's own dialog buttons follow the window's
// language; the wire and the files keep the recorded words.
TEST_F(TranslatedWindow, DockValuesAndQtsOwnButtonsFollowTheLanguage) {
    const struct {
        Language language;
        const char* kind;
        const char* direction;
        const char* outcome;
        const char* yes;
    } cases[] = {
        {Language::Chinese, "局域网", "发出", "结果: 被拒绝", "是(&Y)"},
        {Language::English, "LAN", "out", "Outcome: refused", "&Yes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        openIn(c.language);
        auto* dock = qobject_cast<ExchangesDock*>(showDocks());
        ASSERT_NE(dock, nullptr);
        // The entry is put straight into the log, so the test needs no request and no terminal to
        // get a row with known values.
        ExchangeEntry e;
        e.kind = ExchangeKind::Lan;
        e.direction = ExchangeDirection::Out;
        e.method = "POST";
        e.url = "http://127.0.0.90:8090/setConfig";
        e.requestBody = "pass=1";
        // "pass=1" has six bytes. A recorded size of 7 says that one is missing, and this is what
        // makes the copy button refuse further down.
        e.requestBodySize = 7;  // shortened: neither copied nor sent again
        e.status = 200;
        e.outcome = "refused";
        dock->log().record(e);
        // Brings the recorded entry into the table at once, so that the row can be checked without
        // waiting.
        dock->pullNow();
        auto* table = get<QTableView>("tblExchanges");
        const QAbstractItemModel* model = table->model();
        ASSERT_EQ(model->rowCount(), 1);
        EXPECT_EQ(model->index(0, ExchangeTableModel::Kind).data().toString(),
                  QString::fromUtf8(c.kind));
        EXPECT_EQ(model->index(0, ExchangeTableModel::Direction).data().toString(),
                  QString::fromUtf8(c.direction));
        // Making the row current fills the reply box, where the outcome is shown as a line of
        // text.
        table->setCurrentIndex(model->index(0, 0));
        EXPECT_TRUE(get<QPlainTextEdit>("mmoExchangeReply")
                        ->toPlainText()
                        .contains(QString::fromUtf8(c.outcome)))
            << get<QPlainTextEdit>("mmoExchangeReply")->toPlainText().toStdString();

        get<QPushButton>("btnCopyCurl")->click();
        ASSERT_EQ(dialogs.errors.size(), 1);
        // The wording is left open and only its language is checked: the text must contain Han
        // characters in the Chinese window and none in the English one.
        EXPECT_EQ(hasHan(dialogs.errors[0]), c.language == Language::Chinese)
            << dialogs.errors[0].toStdString();

        // The box is never shown. Its standard buttons exist once it is constructed, and Qt takes
        // their captions from the translation installed at that moment.
        QMessageBox box(QMessageBox::Question, QString(), QString(),
                        QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(box.button(QMessageBox::Yes)->text(), QString::fromUtf8(c.yes));
        window.reset();  // the log goes with its window
    }
}

TEST_F(TranslatedWindow, StateCaptionsAndPanelLinesWorkInEnglish) {
    openIn(Language::English);
    // The connection button's caption is its state.
    click("BitBtn48");
    EXPECT_EQ(caption("BitBtn48"), QStringLiteral("Destroy connection"));
    click("BitBtn48");
    EXPECT_EQ(caption("BitBtn48"), QStringLiteral("Create connection"));

    // So is the listening switch's; the server's lines take the window's labels.
    click("BitBtn46");
    EXPECT_EQ(caption("BitBtn46"), QStringLiteral("Stop listening"));
    // Three callbacks of different kinds follow. With the line written when the service started
    // they make the four lines awaited below, in the order they were sent.
    ASSERT_TRUE(
        sendRawGet(callbackPort(), "/attendance?deviceKey=K1&personId=P1&time=0&type=face_0"));
    ASSERT_TRUE(sendRawGet(callbackPort(),
                           "/heartbeat?deviceKey=K2&time=0&ip=10.0.0.2&personCount=3&faceCount=4"));
    ASSERT_TRUE(sendRawGet(callbackPort(), "/imgreg?deviceKey=K3&personId=P3&time=0&ip=10.0.0.3"));
    const QStringList lines = waitForLines(4);
    ASSERT_EQ(lines.size(), 4) << lines.join('\n').toStdString();
    // The date and time are matched by shape only. The anchors at both ends make sure nothing else
    // is on the line, and %1 becomes the port of this process.
    const QRegularExpression started(
        QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d HTTP service started, port %1$)")
            .arg(callbackPort()));
    EXPECT_TRUE(started.match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Recognition record: K1 P1 ")))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("Heartbeat: "))) << lines[2].toStdString();
    // The values come out as address, device, persons, faces, which is not the order of the query.
    // What stands between label and values is left open.
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral(" 10.0.0.2 K2 3 4"))) << lines[2].toStdString();
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("Registration callback: ")))
        << lines[3].toStdString();
    click("BitBtn46");
    EXPECT_EQ(caption("BitBtn46"), QStringLiteral("Start listening"));
    // A caption alone would not prove that listening has ended, so one more callback is sent and
    // must fail.
    EXPECT_FALSE(sendRawGet(callbackPort(), "/attendance?deviceKey=K4&time=0"));
    EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('\n').toStdString();
}

TEST_F(TranslatedWindow, RequestsAreByteIdenticalInBothLanguages) {
    // Runs the same clicks in a new window of the given language and returns what the terminal
    // received. Everything else is equal, the address included, so any difference comes from the
    // language.
    const auto session = [&](Language language) {
        openIn(language);
        (*terminal)->clearRequests();
        setText("edtIP", QString::fromLatin1(terminalIp()));
        click("BitBtn48");
        // The custom modes are sent by their number, whatever the item reads.
        get<QComboBox>("cbbTTSType")->setCurrentIndex(2);
        // Items are chosen by index, because their texts differ between the languages.
        get<QComboBox>("cbbDisplayType")->setCurrentIndex(1);
        get<QComboBox>("cbbComType")->setCurrentIndex(4);
        get<QComboBox>("cbbttsModStrangerType")->setCurrentIndex(2);
        get<QComboBox>("cbbwg")->setCurrentIndex(3);
        get<QComboBox>("cbbScreenOrt")->setCurrentIndex(1);
        // This click must stay first: the check of the "config" field below reads request 0. The
        // five clicks from here on give one request each.
        click("BitBtn35");
        click("BitBtn40");
        click("BitBtn39");
        click("BitBtn43");
        click("BitBtn44");
        // The terminal refuses every request, yet none of that may come up as an error box.
        EXPECT_TRUE(dialogs.errors.isEmpty()) << dialogs.errors.join('\n').toStdString();
        return (*terminal)->requests();
    };
    const std::vector<RecordedRequest> chinese = session(Language::Chinese);
    const std::vector<RecordedRequest> english = session(Language::English);
    // The window of the second session is still open, so this reads the English item. Index 2
    // shows "100: Custom", and the request must carry the bare number 100.
    EXPECT_EQ(get<QComboBox>("cbbTTSType")->currentText(), QStringLiteral("100: Custom"));

    // Without a fixed count, two sessions that sent nothing would pass as identical.
    ASSERT_EQ(chinese.size(), 5u);
    ASSERT_EQ(english.size(), chinese.size());
    EXPECT_NE(chinese[0].field("config").find(R"("ttsModType":100)"), std::string::npos)
        << chinese[0].field("config");
    for (std::size_t i = 0; i < chinese.size(); ++i) {
        EXPECT_EQ(english[i].method, chinese[i].method) << i;
        EXPECT_EQ(english[i].target, chinese[i].target) << i;
        EXPECT_EQ(english[i].headers, chinese[i].headers) << i;
        EXPECT_EQ(english[i].body, chinese[i].body) << chinese[i].path;
    }
}

TEST_F(TranslatedWindow, EveryControlHasAnAccessibleNameInTheActiveLanguage) {
    // Technical terms that are the same in both languages.
    const QStringList sameInBoth{QStringLiteral("DNS"), QStringLiteral("DHCP"),
                                 QStringLiteral("IP")};
    const struct {
        const char* name;
        const char* chinese;
        const char* english;
    } spots[] = {
        {"edtIP", "设备IP", "Device IP"},      {"MaskEdit2", "时段一：结束", "Period 1: end"},
        {"mmoOffline", "信息", "Information"}, {"tblExchanges", "交换记录列表", "Exchange list"},
        {"cbbdhcp", "DHCP", "DHCP"},           {"cbbExchangeKind", "类型", "Kind"},
    };
    for (const Language language : {Language::Chinese, Language::English}) {
        openIn(language);
        // Hidden widgets are skipped below, so the controls in the docks count only once the docks
        // are shown.
        showDocks();
        const bool english = language == Language::English;
        // What a screen reader announces. Here a combo box's name is its
        // current item; its label comes as a relation.
        const auto nameOf = [](QWidget* w) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
            // A widget without an accessible interface gets an empty name, which fails the check
            // below instead of being passed over.
            if (!a) return QString();
            if (a->role() != QAccessible::ComboBox) return a->text(QAccessible::Name);
            const auto labels = a->relations(QAccessible::Label);
            // A combo box without a label gives an empty name and fails, even if its current item
            // has a text.
            return labels.isEmpty() ? QString() : labels.first().first->text(QAccessible::Name);
        };
        int controls = 0;
        for (QWidget* w : window->findChildren<QWidget*>()) {
            // Qt's own parts (a date edit's inner line, a dock's buttons) are named by Qt.
            if (!w->isVisible() || !(w->focusPolicy() & Qt::TabFocus) ||
                w->objectName().startsWith(QLatin1String("qt_"))) {
                // The focus test is on the Tab bit: a strong focus policy contains it and is
                // checked, while a click-only policy does not and is skipped.
                continue;
            }
            ++controls;
            const QString name = nameOf(w);
            const std::string what =
                w->objectName().toStdString() + ": \"" + name.toStdString() + "\"";
            EXPECT_FALSE(name.trimmed().isEmpty()) << what;
            if (english) {
                EXPECT_FALSE(hasHan(name)) << what;
            } else {
                // A name without Han characters passes in the Chinese window only as one of the
                // listed terms, such as "DHCP" for cbbdhcp.
                EXPECT_TRUE(hasHan(name) || sameInBoth.contains(name)) << what;
            }
        }
        // Guards the filter above: if it skipped nearly everything, the loop would pass without
        // having checked much.
        EXPECT_GT(controls, 100);
        for (const auto& spot : spots) {
            EXPECT_EQ(nameOf(get(spot.name)),
                      QString::fromUtf8(english ? spot.english : spot.chinese))
                << spot.name;
        }
    }
}

}  // namespace
}  // namespace facedesk::test
