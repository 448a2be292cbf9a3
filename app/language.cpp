/*
 * Settles which language the interface uses and installs the translators for it. applyLanguage()
 * drives the rest: it parses the arguments, clears earlier translators, takes the first source
 * that names a language, then loads the files. The outcome lives in file-level variables, which
 * activeLanguage() reads from and removeTranslation() resets. storeLanguage() writes only to the
 * settings, so a stored choice takes effect when applyLanguage() runs again.
 */
#include "app/language.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QSettings>
#include <QTranslator>
#include <algorithm>
#include <memory>

namespace facedesk {

namespace {

// The user's settings file: ~/.config/FaceDesk/facedesk.conf.
const QString kOrganization = QStringLiteral("FaceDesk");
const QString kApplication = QStringLiteral("facedesk");
const QString kLanguageKey = QStringLiteral("view/language");
const QString kTranslationFile = QStringLiteral("facedesk_en");

Language active = Language::Chinese;
// QPointer turns null when its translator is deleted, whether by removeTranslation() or by the
// application that owns it, so a later delete acts on null and does nothing.
QPointer<QTranslator> installed;
QPointer<QTranslator> installedQt;

std::optional<Language> languageNamed(const QString& name) {
    if (name.compare(QLatin1String("en"), Qt::CaseInsensitive) == 0) return Language::English;
    if (name.compare(QLatin1String("zh"), Qt::CaseInsensitive) == 0) return Language::Chinese;
    return std::nullopt;
}

QString nameOf(Language language) {
    return language == Language::English ? QStringLiteral("en") : QStringLiteral("zh");
}

// Owned by the application, so it outlives every window.
QTranslator* install(std::unique_ptr<QTranslator> translator) {
    QTranslator* t = translator.release();
    t->setParent(QCoreApplication::instance());
    QCoreApplication::installTranslator(t);
    return t;
}

// Qt's own texts (the buttons of its dialogs, the edit menus) in the window's
// language; Qt speaks English by itself.
void installQtTranslation(Language language) {
    if (language != Language::Chinese) return;
    auto translator = std::make_unique<QTranslator>();
    if (translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                         QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        installedQt = install(std::move(translator));
    }
}

}  // namespace

std::optional<Language> languageFromArguments(const QStringList& arguments, QString& error) {
    // The last one counts, as with most programs' options.
    std::optional<Language> chosen;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        QString value;
        if (argument == QLatin1String("--lang")) {
            if (i + 1 >= arguments.size()) {
                error = QStringLiteral("--lang needs a value: en or zh");
                return std::nullopt;
            }
            // The next argument is consumed as the value whatever it looks like: "--lang
            // --lang=en" takes "--lang=en" as a name and ends in the unknown-language error.
            value = arguments[++i];
        } else if (argument.startsWith(QLatin1String("--lang="))) {
            // Skips the seven characters of "--lang="; with nothing after them no language matches
            // and the error below follows.
            value = argument.mid(7);
        } else {
            continue;
        }
        chosen = languageNamed(value);
        // A bad value ends the scan at once, so "--lang xx --lang en" fails even though its last
        // option is valid.
        if (!chosen) {
            error = QStringLiteral("unknown language \"%1\" for --lang: use en or zh").arg(value);
            return std::nullopt;
        }
    }
    return chosen;
}

std::optional<Language> storedLanguage() {
    const QSettings settings(kOrganization, kApplication);
    return languageNamed(settings.value(kLanguageKey).toString());
}

void storeLanguage(Language language) {
    QSettings settings(kOrganization, kApplication);
    settings.setValue(kLanguageKey, nameOf(language));
}

Language languageOfLocale(const QLocale& locale) {
    return locale.language() == QLocale::Chinese ? Language::Chinese : Language::English;
}

QStringList translationDirectories() {
    const QString program = QCoreApplication::applicationDirPath();
    return {program, QDir(program).filePath(QStringLiteral("../share/facedesk/translations"))};
}

LanguageChoice applyLanguage(const QStringList& arguments, const QLocale& system,
                             const QStringList& directories) {
    LanguageChoice choice;
    const std::optional<Language> asked = languageFromArguments(arguments, choice.error);
    // The error text is tested because an empty result also means that no option was given.
    // Returning here, before removeTranslation(), leaves translators from an earlier call in
    // place.
    if (!choice.error.isEmpty()) return choice;
    // Keeps a repeated call from stacking translators, and resets the active language to Chinese,
    // which the fallback below relies on.
    removeTranslation();
    const std::optional<Language> stored = asked ? asked : storedLanguage();
    choice.language = stored ? *stored : languageOfLocale(system);
    if (choice.language == Language::English) {
        auto translator = std::make_unique<QTranslator>();
        const auto found = std::find_if(
            directories.begin(), directories.end(),
            [&](const QString& dir) { return translator->load(kTranslationFile, dir); });
        if (found != directories.end()) {
            installed = install(std::move(translator));
            active = Language::English;
        } else {
            // Changed before the Qt texts are installed, so a failed English load still gets Qt's
            // Chinese texts where they can be loaded. The stored setting is not rewritten.
            choice.language = Language::Chinese;
            choice.warning =
                QStringLiteral("no English translation (%1.qm) in %2; the window stays Chinese")
                    .arg(kTranslationFile, directories.join(QStringLiteral(", ")));
        }
    }
    installQtTranslation(choice.language);
    return choice;
}

Language activeLanguage() {
    return active;
}

void removeTranslation() {
    // A translator takes itself out of the application when deleted.
    delete installed.data();
    delete installedQt.data();
    active = Language::Chinese;
}

}  // namespace facedesk
