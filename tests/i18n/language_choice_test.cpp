// Which language the console starts in: --lang, then the View > Language
// setting, then the system locale; and the menu that stores the setting.
#include <gtest/gtest.h>

#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <optional>

#include "app/language.h"
#include "tests/app/window_fixture.h"

namespace facedesk::test {
namespace {

// The places applyLanguage searches for the translation. A test that needs the English file to be
// missing passes a different list.
const QStringList kTranslations{QStringLiteral(FACEDESK_TRANSLATIONS_DIR)};

// The scratch settings of the test environment, emptied.
void clearStoredLanguage() {
    // The temporary object writes the change out when it is destroyed at the end of the statement,
    // so the next reader finds the settings empty.
    QSettings(QStringLiteral("FaceDesk"), QStringLiteral("facedesk")).clear();
}

// The stored setting and the installed translation both outlive a test. They are reset here so
// that each test starts in Chinese with nothing stored, whatever ran before it.
class LanguageChoiceTest : public ::testing::Test {
protected:
    void SetUp() override { clearStoredLanguage(); }
    void TearDown() override {
        removeTranslation();
        clearStoredLanguage();
    }
};

// "facedesk" followed by the words of `line`.
QStringList commandLine(const char* line) {
    // Empty parts are skipped, so "" gives just the program name and not an additional empty
    // argument. "--lang en" gives three words, "--lang=zh" two.
    return QStringList{QStringLiteral("facedesk")} +
           QString::fromLatin1(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

TEST_F(LanguageChoiceTest, CommandLineThenSettingThenSystemLocale) {
    using L = Language;
    // The upper rows set the command line against a contrary setting or locale, the middle ones
    // the setting against the locale, and the rest leave the decision to the locale. There any
    // Chinese locale gives Chinese and any other gives English.
    const struct {
        const char* arguments;
        std::optional<Language> stored;
        QLocale system;
        Language expected;
    } cases[] = {
        {"--lang en", L::Chinese, QLocale(QLocale::Chinese), L::English},
        // Each choice replaces the one before: English is taken out again.
        {"--lang=zh", L::English, QLocale(QLocale::English), L::Chinese},
        {"--lang=en --lang zh", {}, QLocale(QLocale::English), L::Chinese},  // the last counts
        {"", L::English, QLocale(QLocale::Chinese), L::English},
        {"", L::Chinese, QLocale(QLocale::German), L::Chinese},
        {"", {}, QLocale(QLocale::Chinese, QLocale::China), L::Chinese},
        {"", {}, QLocale(QLocale::Chinese, QLocale::Taiwan), L::Chinese},
        {"", {}, QLocale(QLocale::German, QLocale::Germany), L::English},
        {"", {}, QLocale::c(), L::English},
        // Other options are left to whoever reads them.
        {"--ip 127.0.0.2", {}, QLocale(QLocale::Chinese), L::Chinese},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.arguments) + " / " + c.system.name().toStdString();
        clearStoredLanguage();
        // A row without a stored language keeps the settings empty, which is different from having
        // stored Chinese.
        if (c.stored) storeLanguage(*c.stored);
        const LanguageChoice choice =
            applyLanguage(commandLine(c.arguments), c.system, kTranslations);
        EXPECT_EQ(choice.language, c.expected) << what;
        EXPECT_EQ(activeLanguage(), c.expected) << what;
        // Shows that the translation is really in effect and not merely reported. The source texts
        // are Chinese, so with no translation installed the lookup returns its own argument.
        EXPECT_EQ(QCoreApplication::translate("TfrmFaceOpenDemo", "创建连接"),
                  c.expected == L::English ? QStringLiteral("Create connection")
                                           : QStringLiteral("创建连接"))
            << what;
        EXPECT_TRUE(choice.error.isEmpty() && choice.warning.isEmpty()) << what;
    }
}

TEST_F(LanguageChoiceTest, AWrongLangIsAnErrorAndInstallsNothing) {
    // The three ways to get it wrong: no value at all, an unknown language and an empty value.
    for (const char* arguments : {"--lang", "--lang fr", "--lang="}) {
        const LanguageChoice choice =
            applyLanguage(commandLine(arguments), QLocale(QLocale::English), kTranslations);
        EXPECT_FALSE(choice.error.isEmpty()) << arguments;
        EXPECT_TRUE(choice.error.contains(QStringLiteral("--lang")));
        // The locale passed in is English, so Chinese here shows that a bad option does not fall
        // through to the next source.
        EXPECT_EQ(activeLanguage(), Language::Chinese);
    }
}

TEST_F(LanguageChoiceTest, EnglishWithoutItsTranslationStaysChineseAndSaysWhy) {
    const LanguageChoice choice = applyLanguage(commandLine("--lang en"), QLocale(QLocale::English),
                                                {QStringLiteral("/nonexistent")});
    // The result names the language really in use, not the one asked for, and the missing file is
    // a warning rather than an error.
    EXPECT_EQ(choice.language, Language::Chinese);
    EXPECT_EQ(activeLanguage(), Language::Chinese);
    EXPECT_TRUE(choice.warning.contains(QStringLiteral("facedesk_en.qm")))
        << choice.warning.toStdString();
}

class LanguageMenuTest : public WindowTest {
protected:
    void SetUp() override {
        // Must come before the base class opens the window, so that its language menu starts with
        // no stored choice.
        clearStoredLanguage();
        WindowTest::SetUp();
    }
    void TearDown() override {
        window.reset();
        removeTranslation();
        clearStoredLanguage();
    }
};

TEST_F(LanguageMenuTest, ViewMenuBeforeHelpStoresTheChoiceForTheNextStart) {
    const QList<QAction*> menus = window->menuBar()->actions();
    ASSERT_GE(menus.size(), 2);
    // Counted from the end, so menus added further to the left do not matter. The size check above
    // keeps the index from going negative.
    EXPECT_EQ(menus[menus.size() - 2]->text(), QStringLiteral("视图"));
    EXPECT_EQ(menus.last()->text(), QStringLiteral("帮助"));

    auto* english = window->findChild<QAction*>(QStringLiteral("actionLanguageEnglish"));
    auto* chinese = window->findChild<QAction*>(QStringLiteral("actionLanguageChinese"));
    ASSERT_TRUE(english && chinese);
    EXPECT_TRUE(chinese->isChecked());
    EXPECT_EQ(english->parent()->objectName(), QStringLiteral("menuLanguage"));

    // Stores the choice, moves the check mark and shows one message asking for a restart.
    english->trigger();
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].contains(QStringLiteral("重新启动")));
    EXPECT_TRUE(english->isChecked());
    // Nothing changes before the restart.
    EXPECT_EQ(caption("BitBtn48"), QStringLiteral("创建连接"));
    EXPECT_EQ(activeLanguage(), Language::Chinese);

    // The next start on a Chinese system comes up in English, and its menu
    // shows the setting.
    const LanguageChoice next =
        applyLanguage(commandLine(""), QLocale(QLocale::Chinese), kTranslations);
    EXPECT_EQ(next.language, Language::English);
    // Stands for the restart: a new window is built after the language has been applied, so its
    // captions are English from the beginning.
    open(Settings{});
    EXPECT_EQ(caption("BitBtn48"), QStringLiteral("Create connection"));
    EXPECT_TRUE(window->findChild<QAction*>(QStringLiteral("actionLanguageEnglish"))->isChecked());
}

}  // namespace
}  // namespace facedesk::test
