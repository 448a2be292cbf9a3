/*
 * Adds checkable language entries to the View menu. A click writes the choice to the settings and
 * shows a notice; the running window and its translators stay as they are, since the active
 * language is only read here.
 */
#include "app/language_menu.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include "app/dialogs.h"
#include "app/language.h"
#include "app/view_menu.h"

namespace facedesk {

void addViewMenu(QMainWindow& window, Dialogs& dialogs) {
    QMenu* view = viewMenu(window);

    QMenu* languages = view->addMenu(QCoreApplication::translate("LanguageMenu", "语言"));
    languages->setObjectName(QStringLiteral("menuLanguage"));
    auto* group = new QActionGroup(languages);
    // Each language under its own name, so it can be found in either.
    const struct {
        Language language;
        QString caption;
        const char* name;
    } items[] = {
        {Language::Chinese, QStringLiteral("中文"), "actionLanguageChinese"},
        {Language::English, QStringLiteral("English"), "actionLanguageEnglish"},
    };
    // A stored setting outranks the language on screen: started with "--lang en" while "zh" is
    // stored, the mark stands at 中文 even in an English window.
    const Language shown = storedLanguage().value_or(activeLanguage());
    for (const auto& item : items) {
        QAction* action = languages->addAction(item.caption);
        action->setObjectName(QString::fromLatin1(item.name));
        action->setCheckable(true);
        action->setChecked(item.language == shown);
        group->addAction(action);
        const Language language = item.language;
        // With the window as context the connection ends when it is destroyed; `dialogs` is held
        // by reference and must last as long.
        QObject::connect(action, &QAction::triggered, &window, [&window, &dialogs, language] {
            storeLanguage(language);
            dialogs.message(&window, QCoreApplication::translate(
                                         "LanguageMenu", "界面语言将在重新启动 FaceDesk 后切换。"));
        });
    }
}

}  // namespace facedesk
