// The English translation file: every text the window writes has a finished
// English translation that keeps its placeholders, and the file holds exactly
// the texts that lupdate finds in the sources today.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <QXmlStreamReader>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace facedesk::test {
namespace {

// One entry of the file. Context and source together identify it, since the same source text may
// appear in several contexts.
struct Message {
    QString context;
    QString source;
    QString translation;
    QString type;  // "unfinished", "vanished", "obsolete" or empty when finished
};

// Reads every message of a Qt Linguist file; false with `error` when the file
// is missing or no well-formed XML.
bool readTs(const QString& path, std::vector<Message>& messages, QString& error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return false;
    }
    QXmlStreamReader xml(&file);
    QString context;
    Message message;
    while (!xml.atEnd()) {
        // Only opening tags matter here, as the text of an element is fetched from its opening
        // tag.
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        const auto name = xml.name();
        if (name == QLatin1String("name")) {
            // A context gives its name once, ahead of its messages, so the name is kept and copied
            // into each message that follows.
            context = xml.readElementText();
        } else if (name == QLatin1String("message")) {
            message = Message{context, {}, {}, {}};
        } else if (name == QLatin1String("source")) {
            message.source = xml.readElementText();
        } else if (name == QLatin1String("translation")) {
            // The attribute must be read first: readElementText moves the reader on to the closing
            // tag, where the attributes are gone.
            message.type = xml.attributes().value(QLatin1String("type")).toString();
            // Takes plain text only. A child element inside the translation is reported as an
            // error, and the whole read then fails.
            message.translation = xml.readElementText();
            messages.push_back(message);
        }
    }
    // The loop also ends at an error, so this is what tells a complete file from a broken one.
    // Messages read up to that point stay in the list.
    if (xml.hasError()) error = xml.errorString();
    return !xml.hasError();
}

const QString kRepoTs = QStringLiteral(FACEDESK_SOURCE_DIR "/i18n/facedesk_en.ts");

// Sorted, because a translation may change the order: "%1 of %2" and "%2: %1" give the same list.
// Repeats count, and "%L1" is not the same as "%1".
QStringList placeholders(const QString& text) {
    static const QRegularExpression marker(QStringLiteral("%L?\\d+"));
    QStringList found;
    for (auto it = marker.globalMatch(text); it.hasNext();) found << it.next().captured();
    found.sort();
    return found;
}

bool hasHan(const QString& text) {
    for (const QChar c : text) {
        if (c.script() == QChar::Script_Han) return true;
    }
    return false;
}

TEST(TranslationFile, EveryTextHasAFinishedEnglishTranslation) {
    std::vector<Message> messages;
    QString error;
    ASSERT_TRUE(readTs(kRepoTs, messages, error)) << error.toStdString();
    // An empty file would otherwise pass, as the loop below would have nothing to check.
    ASSERT_FALSE(messages.empty());
    for (const Message& m : messages) {
        const std::string where = (m.context + QStringLiteral(": ") + m.source).toStdString();
        EXPECT_TRUE(m.type.isEmpty()) << where << " is " << m.type.toStdString();
        EXPECT_FALSE(m.translation.trimmed().isEmpty()) << where << " has no translation";
        EXPECT_FALSE(hasHan(m.translation)) << where << " is still Chinese";
        // A lost or extra %1 shows the wrong value or a raw "%2" to the user.
        EXPECT_EQ(placeholders(m.source), placeholders(m.translation)) << where;
    }
}

TEST(TranslationFile, HoldsExactlyTheTextsOfTheSources) {
    // mkdtemp writes the real name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/facedesk_lupdate_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string fresh = std::string(dir) + "/fresh_en.ts";
    // The script gets the lupdate program through the environment and the output file as its
    // argument, so the file in the source tree is not the one written. The single quotes keep
    // paths with spaces in one piece.
    const std::string command = "LUPDATE='" FACEDESK_LUPDATE "' bash '" FACEDESK_SOURCE_DIR
                                "/scripts/update-translations' '" +
                                fresh + "'";
    const int status = std::system(command.c_str());

    std::vector<Message> found;
    std::vector<Message> kept;
    QString error;
    const bool read = status == 0 && readTs(QString::fromStdString(fresh), found, error);
    std::error_code ignored;
    // Removed before the assertions, since a failing ASSERT returns at once and would leave the
    // directory behind. The error code overload keeps a failed removal from throwing.
    std::filesystem::remove_all(dir, ignored);
    ASSERT_EQ(status, 0) << command;
    ASSERT_TRUE(read) << error.toStdString();
    ASSERT_TRUE(readTs(kRepoTs, kept, error)) << error.toStdString();

    const auto keys = [](const std::vector<Message>& messages) {
        QSet<QString> set;
        // The separator keeps the two parts apart: without it, "ab" with "c" and "a" with "bc"
        // would be the same key.
        for (const Message& m : messages) set.insert(m.context + QChar(u'\x1f') + m.source);
        return set;
    };
    const QSet<QString> inSources = keys(found);
    const QSet<QString> inFile = keys(kept);
    const auto show = [](QSet<QString> set) {
        QStringList list(set.begin(), set.end());
        // A QSet has no fixed order, so the list is sorted to keep the failure text the same from
        // run to run.
        list.sort();
        return list.join(QStringLiteral("\n  ")).replace(QChar(u'\x1f'), QStringLiteral(": "));
    };
    EXPECT_TRUE(inSources == inFile)
        << "i18n/facedesk_en.ts is out of date: run scripts/update-translations and translate "
           "the new texts.\nNew in the sources:\n  "
        << show(inSources - inFile).toStdString() << "\nGone from the sources:\n  "
        << show(inFile - inSources).toStdString();
}

}  // namespace
}  // namespace facedesk::test
