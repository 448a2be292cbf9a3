#pragma once
// The interface language. Every text the console writes itself is Chinese in
// the sources; English comes from facedesk_en.qm. The choice is made once, at
// start: "--lang en|zh" wins, then the View > Language setting, then the
// system locale (English unless it is Chinese).
#include <QString>
#include <QStringList>
#include <optional>

class QLocale;

namespace facedesk {

enum class Language { Chinese, English };

struct LanguageChoice {
    Language language = Language::Chinese;
    // A wrong "--lang": the program says so and ends.
    QString error;
    // English was chosen but its translation could not be loaded; the window
    // stays Chinese.
    QString warning;
};

// "--lang en|zh" or "--lang=en|zh" among the arguments (the first one is the
// program); nothing when absent, `error` set for a missing or unknown value.
std::optional<Language> languageFromArguments(const QStringList& arguments, QString& error);

// The View > Language setting in the user's settings; nothing while unset or
// unreadable.
std::optional<Language> storedLanguage();
void storeLanguage(Language language);

Language languageOfLocale(const QLocale& locale);

// Where facedesk_en.qm is looked for: beside the program (the build tree),
// then ../share/facedesk/translations (installed).
QStringList translationDirectories();

// Decides the language and installs its translations into the application:
// ours for English, Qt's own (its dialogs' buttons) for Chinese. Call once the application object
// exists and before the window is made: the window takes its texts when it is built.
LanguageChoice applyLanguage(const QStringList& arguments, const QLocale& system,
                             const QStringList& directories = translationDirectories());

// The language windows made now are shown in.
Language activeLanguage();

// Takes out what applyLanguage() installed: windows made afterwards are Chinese.
void removeTranslation();

}  // namespace facedesk
