/*
 * Checks how a text key becomes the text on screen: language files written into a scratch folder
 * are loaded, looked up by key, and the patterns found are filled with arguments. A lookup asks
 * the current language, then the English fallback, then the built-in texts, and a key missing from
 * all three comes back between exclamation marks. These tables belong to the process and not to a
 * test object, so the first fixture empties them before and after its tests. The second fixture
 * covers the formatter and fixes the default locale instead, because digit grouping depends on it.
 */
#include "core/QVS.Dialogs.h"
#include "core/ResStrings.h"
#include "core/uRegistry.h"
#include "core/uSettings.h"
#include "tests/core/DbTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Every test starts and ends with no language loaded.
class ResStringsTest : public ::testing::Test {
protected:
    // The language tables are reached through static calls, so a language loaded by one test would
    // otherwise still answer the lookups of the next.
    void SetUp() override { TResourceManager::ResetLanguages(); }
    void TearDown() override
    {
        TResourceManager::ResetLanguages();
        // A responder may capture a test's local variables by reference, as the one for the broken
        // fallback does, so it must not stay installed once the test has returned.
        SetMessageDialogResponder({});
    }

    // Writes the bytes untouched, without text mode, so byte order marks and the exact line ends
    // reach the loader. An existing file of that name is replaced. The file is closed when f goes
    // out of scope, so a caller can load the returned path at once. EXPECT is used because ASSERT
    // would need a function returning void.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.file(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    // Loads the bytes as the current language by way of a real file, always of the same name. A
    // failing ASSERT leaves only this helper, and the calling test runs on.
    void loadCurrent(const QByteArray &bytes)
    {
        QString error;
        ASSERT_TRUE(TResourceManager::LoadTranslation(writeFile(QStringLiteral("current.txt"), bytes), &error))
            << error.toStdString();
    }

    void loadFallback(const QByteArray &bytes)
    {
        // The fallback is loaded by folder and not by file: the loader itself looks for en-us.txt
        // there, and the folder is passed with its trailing slash.
        writeFile(QStringLiteral("en-us.txt"), bytes);
        ASSERT_TRUE(TResourceManager::LoadFallbackLanguage(dir.path() + QLatin1Char('/')));
    }

    // GoogleTest builds a new fixture object for each test, so no test sees another's language
    // files.
    qvtest::ScratchDir dir;
};

TEST_F(ResStringsTest, BuiltInTextsWithoutLanguageFile)
{
    // The built-in table mixes German and English texts, and a text need not resemble its key, as
    // Encoder shows. The mark for a missing key is the key between two exclamation marks, so the
    // empty key gives just the two marks.
    const struct {
        const char *key;
        QString text;
    } cases[] = {
        {"MSG_YES", QStringLiteral("Ja")},
        {"MSG_WARN", QStringLiteral("Warning")},
        {"MSG_Status", QStringLiteral("Status")},
        {"vbr", QStringLiteral("vbr")},
        {"Encoder", QStringLiteral("Vendor")},
        {"MSG_ALL_OK", QStringLiteral("Alle Dateien sehen gut aus!\r\n\r\nHerzlichen Glückwunsch!")},
        {"MSG_TAGGING_ACTION", QStringLiteral("Tagging-Kommando: tag:[set|append|prepend] "
                                              "[comment|composer|conductor|genre|artist|album|title] {value}")},
        // Built-in keys are looked up as spelled: another case is a missing key.
        {"MSG_STATUS", QStringLiteral("!MSG_STATUS!")},
        {"msg_yes", QStringLiteral("!msg_yes!")},
        {"NO_SUCH_KEY", QStringLiteral("!NO_SUCH_KEY!")},
        {"", QStringLiteral("!!")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TResourceManager::LoadString(QString::fromUtf8(c.key)), c.text) << c.key;
}

TEST_F(ResStringsTest, AddDefaultRejectsRepeatedKeyAndUnescapes)
{
    EXPECT_THROW(TResourceManager::AddDefault(QStringLiteral("MSG_YES"), QStringLiteral("x")), std::invalid_argument);
    // The doubled backslashes put the four characters \r\n into the text, as a language file would
    // spell them; the lookup below expects a real carriage return and line feed in their place.
    TResourceManager::AddDefault(QStringLiteral("TEST_ADDED_ROW"), QStringLiteral("a\\r\\nb"));
    EXPECT_EQ(TResourceManager::LoadString(QStringLiteral("TEST_ADDED_ROW")), QStringLiteral("a\r\nb"));
    // The rejected second entry must leave the first text in place.
    EXPECT_EQ(TResourceManager::LoadString(QStringLiteral("MSG_YES")), QStringLiteral("Ja"));
}

TEST_F(ResStringsTest, LookupOrderCurrentThenFallbackThenBuiltIn)
{
    loadFallback("MSG_YES=Yes\nMSG_NO=No\nmsg_status=State\nVBR=variable\n");
    // MSG_YES is now in all three places with a different text in each (Oui, Yes, Ja), so the
    // result tells which one answered.
    loadCurrent("msg_yes=Oui\nMSG_Import=Importer\n");

    const struct {
        const char *key;
        const char *text;
    } cases[] = {
        {"MSG_YES", "Oui"},         // current language, file spelled the key in lower case
        {"msg_yes", "Oui"},         // any spelling of the lookup
        {"MSG_Import", "Importer"}, // mixed-case built-in key, upper-cased for the language tables
        {"MSG_NO", "No"},           // English fallback
        {"MSG_Status", "State"},    // mixed case in the fallback too
        {"vbr", "variable"},        {"MSG_CANCEL", "Abbrechen"}, // built-in default
        {"MSG_NOPE", "!MSG_NOPE!"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TResourceManager::LoadString(QString::fromLatin1(c.key)), QString::fromUtf8(c.text)) << c.key;

    // Loading another language replaces the current one completely.
    loadCurrent("MSG_CANCEL=Annuler\n");
    // Yes proves two things: Oui went away with the replaced language, and loading a current
    // language leaves the fallback alone, since otherwise the built-in Ja would appear.
    EXPECT_EQ(TResourceManager::LoadString(QStringLiteral("MSG_YES")), QStringLiteral("Yes"));
    EXPECT_EQ(TResourceManager::LoadString(QStringLiteral("MSG_CANCEL")), QStringLiteral("Annuler"));
}

TEST_F(ResStringsTest, QtDrawsItsOwnTextsInTheChosenLanguage)
{
    // Covers the three cases for Qt's own texts: keys with a translation, a key with an empty one,
    // and, with MSG_NO left out, a key absent from the file.
    loadCurrent("MSG_CANCEL=Annuler\nMSG_OK=\nMSG_WARN=Avertissement\n");
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Annuler"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "OK"), QStringLiteral("OK")); // empty text: not replaced
    EXPECT_EQ(QCoreApplication::translate("QMessageBox", "Warnung"), QStringLiteral("Avertissement"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "No"), QStringLiteral("Nein")); // built-in text
    TResourceManager::ResetLanguages();
    // Without a language Qt gets its source text back, not the built-in Abbrechen, so the reset
    // must also end the replacement of Qt's texts.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
}

TEST_F(ResStringsTest, LanguageFileLineRules)
{
    // The lines end in CR LF, a lone CR or a lone LF, and all three must split. The last line
    // holds F= followed by two backslashes and an n: the first backslash stands for itself, the
    // second forms a line feed with the n, which gives a backslash and a line break.
    loadCurrent("A=one\\ntwo\r\n"
                "B=x=y\r\n"
                "C=\\r\\n\\n\r"
                "D= spaced \n"
                " E=key not trimmed\n"
                "F=\\\\n\n");
    // Spaces count on both sides of the equals sign: the text of D keeps its blanks, and the key
    // written with a leading blank is found only with that blank, so plain E is missing.
    const struct {
        const char *key;
        QString text;
    } cases[] = {
        {"A", QStringLiteral("one\ntwo")}, {"B", QStringLiteral("x=y")}, // split at the first "="
        {"C", QStringLiteral("\r\n\n")},   {"D", QStringLiteral(" spaced ")}, {" E", QStringLiteral("key not trimmed")},
        {"E", QStringLiteral("!E!")},      {"F", QStringLiteral("\\\n")}, // no escape for the backslash itself
    };
    for (const auto &c : cases)
        EXPECT_EQ(TResourceManager::LoadString(QString::fromLatin1(c.key)), c.text) << c.key;
}

TEST_F(ResStringsTest, EncodingsByByteOrderMark)
{
    const QString text = QStringLiteral("Größe ✓");
    const QByteArray line = QByteArray("MSG_FILESIZE=");
    // Without a mark the bytes are read as UTF-8. The UTF-16 case takes the string's code units
    // from memory, two bytes each: 13 for the key with its equals sign and 7 for the text make 40
    // bytes after the mark. They are in the machine's own byte order, which has to be
    // little-endian to agree with that mark.
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"utf8-no-bom", line + text.toUtf8()},
        {"utf8-bom", "\xEF\xBB\xBF" + line + text.toUtf8()},
        {"utf16le-bom", QByteArray("\xFF\xFE", 2)
                            + QByteArray(reinterpret_cast<const char *>((QString::fromLatin1(line) + text).utf16()),
                                         (line.size() + text.size()) * 2)},
    };
    for (const auto &c : cases) {
        loadCurrent(c.bytes);
        EXPECT_EQ(TResourceManager::LoadString(QStringLiteral("MSG_FILESIZE")), text) << c.name;
    }
}

TEST_F(ResStringsTest, FailedLoadKeepsCurrentLanguage)
{
    loadCurrent("MSG_YES=Oui\n");
    // Keys are compared without regard to case, so Caption and CAPTION collide. Two blank lines
    // are two empty keys and collide in the same way.
    const struct {
        const char *name;
        QByteArray bytes;
    } broken[] = {
        {"two blank lines", "MSG_NO=Non\n\n\nMSG_OK=D'accord\n"},
        {"Caption twice", "Caption=Français\nMSG_NO=Non\nCAPTION=French\n"},
        {"key twice in other case", "MSG_NO=Non\nmsg_no=non\n"},
    };
    for (const auto &c : broken) {
        QString error;
        EXPECT_FALSE(TResourceManager::LoadTranslation(writeFile(QStringLiteral("broken.txt"), c.bytes), &error))
            << c.name;
        EXPECT_TRUE(error.contains(QStringLiteral("Duplicate key"))) << error.toStdString();
        EXPECT_EQ(TResourceManager::LoadString(QStringLiteral("MSG_YES")), QStringLiteral("Oui")) << c.name;
        // MSG_NO stands before the repeated key in all three files, yet the built-in text answers:
        // nothing read ahead of the error may reach the table.
        EXPECT_EQ(TResourceManager::LoadString(QStringLiteral("MSG_NO")), QStringLiteral("Nein")) << c.name;
    }

    QString error;
    EXPECT_FALSE(TResourceManager::LoadTranslation(dir.file(QStringLiteral("missing.txt")), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("missing.txt"))) << error.toStdString();
    // A path that exists but is a folder has to fail like a missing file, again without touching
    // the current language.
    EXPECT_FALSE(TResourceManager::LoadTranslation(dir.path(), &error)); // a folder
    EXPECT_EQ(TResourceManager::LoadString(QStringLiteral("MSG_YES")), QStringLiteral("Oui"));

    // One blank line is one empty key, which is allowed.
    loadCurrent("MSG_NO=Non\n\nMSG_OK=D'accord\n");
    EXPECT_EQ(TResourceManager::LoadString(QStringLiteral("MSG_OK")), QStringLiteral("D'accord"));
}

TEST_F(ResStringsTest, BrokenFallbackIsReportedAndBuiltInTextsRemain)
{
    loadFallback("MSG_YES=Yes\n");
    loadCurrent("MSG_NO=Non\n");
    QStringList shown;
    // Answers the message box in place of a user and records its text, so the test can run
    // unattended and count the messages.
    SetMessageDialogResponder([&](const QString &text, TMsgDlgType kind) {
        EXPECT_EQ(kind, mtInformation);
        shown << text;
        return mrOk;
    });
    // Overwrites the good fallback file written above, so the second load finds a repeated key
    // under the same name.
    writeFile(QStringLiteral("en-us.txt"), "A=1\nA=2\n");
    EXPECT_FALSE(TResourceManager::LoadFallbackLanguage(dir.path() + QLatin1Char('/')));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].contains(QStringLiteral("Duplicate key \"A\""))) << shown[0].toStdString();
    // Unlike a failed load of a translation, a failed fallback keeps nothing: both the earlier
    // fallback (Yes) and the current language (Non) are gone, and the built-in texts answer.
    EXPECT_EQ(TResourceManager::LoadString(QStringLiteral("MSG_YES")), QStringLiteral("Ja"));
    EXPECT_EQ(TResourceManager::LoadString(QStringLiteral("MSG_NO")), QStringLiteral("Nein"));
}

// The shipped English file translates every built-in key, with the same placeholders.
TEST_F(ResStringsTest, ShippedLanguageFilesCoverEveryKey)
{
    const QString folder = qvtest::sourceFile(QStringLiteral("data/Languages/"));
    ASSERT_TRUE(TResourceManager::LoadFallbackLanguage(folder));

    // Matches an optional argument index with colon, a minus sign, a width, a precision and a type
    // letter. In %1:s the 1 is an index; in %1.0n, which has no colon, it is the width and 0 the
    // precision. The literal %% counts too.
    static const QRegularExpression placeholder(QStringLiteral("%(?:\\d+:)?-?\\d*(?:\\.\\d+)?[dusxfn%]"));
    auto placeholders = [](const QString &text) {
        QStringList found;
        for (auto it = placeholder.globalMatch(text); it.hasNext();)
            found << it.next().captured();
        return found;
    };

    // The built-in keys, read from the built-in table's source.
    QFile source(qvtest::sourceFile(QStringLiteral("core/ResStrings.cpp")));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QString code = QString::fromUtf8(source.readAll());
    // Starts at the table itself, so that similar lines earlier in the source are not taken for
    // keys.
    const QString table = code.mid(code.indexOf(QStringLiteral("kBuiltInTexts[] = {")));
    // The multiline option lets the anchor match at each line start. A row must be indented by
    // exactly four spaces, while its text may begin on the next line because \s* also spans line
    // breaks. Reformatting the table therefore affects this test.
    static const QRegularExpression row(QStringLiteral("^    \\{\"([^\"]+)\",\\s*\""),
                                        QRegularExpression::MultilineOption);
    QStringList keys;
    for (auto it = row.globalMatch(table); it.hasNext();)
        keys << it.next().captured(1);
    // Guards the scan: if the pattern stopped matching, the list would be empty and the loops
    // below would pass without checking a key. The number has to follow when a built-in text is
    // added or removed.
    ASSERT_EQ(keys.size(), 415);

    // Drops the English fallback loaded above, so LoadString gives the built-in texts that serve
    // as the reference below.
    TResourceManager::ResetLanguages();
    // Each shipped language: every key, with the built-in text's placeholders (a missing or
    // extra one would format the wrong value or none).
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.txt")}, QDir::Files);
    EXPECT_TRUE(files.contains(QStringLiteral("en-us.txt")));
    EXPECT_GE(files.size(), 2) << "a second language to switch to";
    for (const QString &name : files) {
        SCOPED_TRACE(name.toStdString());
        QFile file(folder + name);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QHash<QString, QString> texts;
        // The files are split here and not loaded, because a lookup would cover a missing key with
        // a built-in text. The second section call takes everything after the first equals sign,
        // so a text may contain more of them.
        for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            texts.insert(TResourceManager::UpperKey(line.section(QLatin1Char('='), 0, 0)),
                         TResourceManager::UnescapeText(line.section(QLatin1Char('='), 1)));
        EXPECT_FALSE(texts.value(QStringLiteral("CAPTION")).isEmpty());
        for (const QString &key : keys) {
            const QString upper = TResourceManager::UpperKey(key);
            // Has to stop the test here, since the subscript below would quietly insert an empty
            // text for a missing key.
            ASSERT_TRUE(texts.contains(upper)) << key.toStdString();
            EXPECT_FALSE(texts[upper].isEmpty()) << key.toStdString();
            // The lists are compared in order, so a translation that swaps %d and %s fails even
            // though it has the same placeholders.
            EXPECT_EQ(placeholders(texts[upper]), placeholders(TResourceManager::LoadString(key))) << key.toStdString();
        }
    }
}

TEST_F(ResStringsTest, AvailableLanguagesSkipUnreadableFiles)
{
    writeFile(QStringLiteral("de.txt"), "CAPTION=Deutsch\nMSG_YES=Ja\n");
    writeFile(QStringLiteral("Fr.txt"), "MSG_YES=Oui\n"); // no caption: the name
    // The literal is split after the mark because a hex escape takes in all hex digits that
    // follow, and the c and a of caption are such digits.
    writeFile(QStringLiteral("en-us.txt"), "\xEF\xBB\xBF"
                                           "caption=English\n");
    writeFile(QStringLiteral("notes.md"), "CAPTION=Not a language\n");
    QDir(dir.path()).mkdir(QStringLiteral("folder.txt")); // cannot be read
    // Makes a link whose target does not exist, so the name appears in the folder but cannot be
    // opened.
    QFile::link(dir.file(QStringLiteral("gone")), dir.file(QStringLiteral("dangling.txt")));

    const auto languages = TResourceManager::GetAllAvailableLanguages(dir.path() + QLatin1Char('/'));
    QStringList seen;
    for (const TLanguageFile &l : languages)
        seen << QFileInfo(l.fileName).fileName() + QLatin1Char('=') + l.caption;
    // Sorting the file names byte by byte would put Fr.txt first, as a capital F comes before a
    // small d. The expected order does not.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("de.txt=Deutsch"), QStringLiteral("en-us.txt=English"),
                                 QStringLiteral("Fr.txt=Fr")}));
    EXPECT_TRUE(QFileInfo(languages.front().fileName).isAbsolute());
}

TEST_F(ResStringsTest, StartupLanguageCandidates)
{
    const QStringList folder{QStringLiteral("de-de.txt"), QStringLiteral("de.txt"), QStringLiteral("AT.txt"),
                             QStringLiteral("en-us.txt"), QStringLiteral("en.txt"), QStringLiteral("fr.txt")};
    // The order is language with country, language alone, country alone, then the two English
    // files. For de and AT there is no de-at.txt, so de.txt and AT.txt follow. Names match in any
    // case but come back as the folder spells them, so at finds AT.txt. For de and DE the country
    // would give de.txt again, which is listed once.
    const struct {
        const char *language;
        const char *country;
        QStringList expected;
    } cases[] = {
        {"de", "DE", {"de-de.txt", "de.txt", "en-us.txt", "en.txt"}},
        {"de", "AT", {"de.txt", "AT.txt", "en-us.txt", "en.txt"}},
        {"it", "at", {"AT.txt", "en-us.txt", "en.txt"}},
        {"", "", {"en-us.txt", "en.txt"}},
        {"en", "US", {"en-us.txt", "en.txt"}}, // no repeats
    };
    for (const auto &c : cases)
        EXPECT_EQ(TResourceManager::LanguageFileCandidates(folder, QString::fromLatin1(c.language),
                                                           QString::fromLatin1(c.country)),
                  c.expected)
            << c.language << "-" << c.country;
}

TEST_F(ResStringsTest, StartupLanguageStoresEachAttemptAndSkipsBrokenFiles)
{
    // The repeated key makes this file fail to load, although its name is the best match for the
    // locale used below.
    writeFile(QStringLiteral("de-DE.txt"), "A=1\nA=2\n"); // broken
    writeFile(QStringLiteral("de.txt"), "MSG_YES=Jawohl\n");
    writeFile(QStringLiteral("en-us.txt"), "MSG_YES=Yes\n");
    const QString folder = dir.path() + QLatin1Char('/');

    QStringList stored;
    auto store = [&](const QString &path) { stored << QFileInfo(path).fileName(); };
    EXPECT_EQ(QFileInfo(TResourceManager::LoadStartupLanguage(folder, dir.file(QStringLiteral("gone.txt")),
                                                              QStringLiteral("de"), QStringLiteral("DE"), store))
                  .fileName(),
              QStringLiteral("de.txt"));
    // The broken file is in the list too: a choice is stored for each file tried, not just for the
    // one that loads. The search ends at de.txt, so the English file is not stored.
    EXPECT_EQ(stored, (QStringList{QStringLiteral("de-DE.txt"), QStringLiteral("de.txt")}));
    EXPECT_EQ(TResourceManager::LoadString(QStringLiteral("MSG_YES")), QStringLiteral("Jawohl"));

    // A stored choice that exists comes first, whatever the locale.
    stored.clear();
    EXPECT_EQ(TResourceManager::LoadStartupLanguage(folder, dir.file(QStringLiteral("en-us.txt")), QStringLiteral("de"),
                                                    QStringLiteral("DE"), store),
              dir.file(QStringLiteral("en-us.txt")));
    // Even a choice that was already stored is passed to the callback once more.
    EXPECT_EQ(stored, QStringList{QStringLiteral("en-us.txt")});
}

TEST_F(ResStringsTest, StartupLanguageIsStoredInTheSettings)
{
    qvtest::ScopedDatabase db;
    TSettings settings;
    writeFile(QStringLiteral("en-us.txt"), "MSG_YES=Yes\n");
    const QString chosen = writeFile(QStringLiteral("chosen.txt"), "MSG_YES=Oui\n");
    const QString folder = dir.path() + QLatin1Char('/');

    settings.setLanguageFile(chosen);
    // This overload takes the stored choice from the settings and writes the new one there, in
    // place of the path and callback used above.
    EXPECT_EQ(TResourceManager::LoadStartupLanguage(settings, folder), chosen);
    EXPECT_EQ(TResourceManager::LoadString(QStringLiteral("MSG_YES")), QStringLiteral("Oui"));

    // A stored file that is gone: the locale's files, then the English one, which is stored.
    QFile::remove(chosen);
    // The locale here is the machine's own, but en-us.txt is the one language file left in the
    // folder, so the result does not depend on where the test runs.
    EXPECT_EQ(TResourceManager::LoadStartupLanguage(settings, folder), dir.file(QStringLiteral("en-us.txt")));
    EXPECT_EQ(TRegistryEx::ReadStringDefault(QStringLiteral("Settings"), QStringLiteral("Language"), QString()),
              dir.file(QStringLiteral("en-us.txt")));
    // A second settings object must see the new path, so it was really stored and not just held by
    // the first one.
    EXPECT_EQ(TSettings().LanguageFile(), dir.file(QStringLiteral("en-us.txt")));
}

TEST_F(ResStringsTest, LookupsDuringLanguageSwitchSeeWholeTables)
{
    QByteArray first, second;
    // Both files have the same 300 keys and differ in the text alone, so each lookup must give one
    // of two words whichever file is current.
    for (int i = 0; i < 300; ++i) {
        first += "K" + QByteArray::number(i) + "=first\n";
        second += "K" + QByteArray::number(i) + "=second\n";
    }
    const QString a = writeFile(QStringLiteral("a.txt"), first);
    const QString b = writeFile(QStringLiteral("b.txt"), second);
    // Must come before the readers start: with no language loaded K299 would read as !K299! and be
    // counted as an error.
    ASSERT_TRUE(TResourceManager::LoadTranslation(a));

    std::atomic<bool> stop{false};
    std::atomic<int> mixed{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            // The readers ask for the last key of the file, the one a table filled in place would
            // be missing for longest. Such a gap would show as !K299! and raise the counter.
            while (!stop) {
                // A language is swapped in whole: a lookup never falls between two tables.
                const QString v = TResourceManager::LoadString(QStringLiteral("K299"));
                if (v != QLatin1String("first") && v != QLatin1String("second"))
                    ++mixed;
            }
        });
    // File a is already loaded, so the loop starts with b at i = 0 and each pass is a real change
    // of language.
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(TResourceManager::LoadTranslation(i % 2 ? a : b));
    // Has to be set before the joins, as the readers loop until they see it.
    stop = true;
    for (auto &r : readers)
        r.join();
    EXPECT_EQ(mixed, 0);
}

// ---------------------------------------------------------------------------------------------

class FormatTextTest : public ::testing::Test {
protected:
    // Fixes the comma for grouping and the point for decimals that the expected texts contain;
    // otherwise the results would follow the machine's locale.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

TEST_F(FormatTextTest, Placeholders)
{
    // With no precision given, %n and %f show two decimals. A precision pads integers with zeros
    // and does not count the sign, so -7 becomes -007, while for %s it cuts the text. An index
    // also moves the position for what follows: after %1:s and %0:s the plain %s takes argument 1,
    // hence b a b. For %u, -1 wraps to 2^32 - 1. 12.25 rounds up to 12.3, not to the even digit.
    const struct {
        const char *pattern;
        QVariantList args;
        const char *expected;
    } cases[] = {
        {"%d of %d", {3, 7}, "3 of 7"},
        {"%s/%s", {QStringLiteral("a"), QStringLiteral("b")}, "a/b"},
        {"%1.0n files", {1234567.0}, "1,234,567 files"},
        {"%1.0n", {1234}, "1,234"},
        {"%1.2n", {1234.5678}, "1,234.57"},
        {"%1.1n s", {12.25}, "12.3 s"},
        {"%n", {-1234.5}, "-1,234.50"},
        {"%.1f", {1234.56}, "1234.6"},
        {"%f", {2}, "2.00"},
        {"%u", {42}, "42"},
        {"%u", {-1}, "4294967295"},
        {"%x", {255}, "FF"},
        {"%.4x", {255}, "00FF"},
        {"%.3d", {-7}, "-007"},
        {"[%5d]", {42}, "[   42]"},
        {"[%-5d]", {42}, "[42   ]"},
        {"[%.2s]", {QStringLiteral("abc")}, "[ab]"},
        {"100%%", {}, "100%"},
        {"%1:s %0:s %s", {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, "b a b"},
        {"%D %S", {1, QStringLiteral("x")}, "1 x"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatText(QString::fromUtf8(c.pattern), c.args), QString::fromUtf8(c.expected)) << c.pattern;
}

TEST_F(FormatTextTest, FailsSoftOnBrokenPatterns)
{
    // A pattern comes from an editable language file, so a mistake in it must still give readable
    // text. An unknown type uses up no argument: in %q %d the 5 goes to %d. A number with a
    // fraction is shown in full under %d and not cut off, whereas 3.0 counts as the whole number
    // 3.
    const struct {
        const char *pattern;
        QVariantList args;
        const char *expected;
    } cases[] = {
        {"%d and %d", {1}, "1 and %d"}, // missing argument stays as written
        {"%s", {}, "%s"},
        {"%d", {QStringLiteral("abc")}, "abc"}, // wrong kind: the argument's own text
        {"%d", {2.5}, "2.5"},
        {"%d", {3.0}, "3"},
        {"%d", {QStringLiteral("12")}, "12"},
        {"%1.0n", {QStringLiteral("many")}, "many"},
        {"%s", {42}, "42"},
        {"50% off", {7}, "50% off"}, // not a placeholder
        {"ends with %", {}, "ends with %"},
        {"%q %d", {5}, "%q 5"},                  // unknown type
        {"%5:s", {QStringLiteral("a")}, "%5:s"}, // index beyond the arguments
        {"%", {1}, "%"},
        {"%.", {1}, "%."},
        {"%-", {1}, "%-"},
        {"ok %d", {1, 2, 3}, "ok 1"}, // extra arguments are ignored
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatText(QString::fromUtf8(c.pattern), c.args), QString::fromUtf8(c.expected)) << c.pattern;

    // Huge widths and precisions are capped instead of allocating gigabytes.
    EXPECT_LE(FormatText(QStringLiteral("%999999999999d"), {1}).size(), 1024);
    // A billion decimals are asked for, and at most 100 characters may come back.
    EXPECT_LE(FormatText(QStringLiteral("%.999999999f"), {1.0}).size(), 100);
}

// Needs the built-in German text, so no language may be loaded. This fixture does not reset the
// tables itself and relies on the other one leaving them empty. The arguments are a number, a text
// and a number, and the dotted version must come through unchanged.
TEST_F(FormatTextTest, VersionMismatchTakesTextInTheMiddle)
{
    EXPECT_EQ(FormatText(TResourceManager::LoadString(QStringLiteral("MSG_VERSIONMISMATCH")),
                         {12, QStringLiteral("1.4.2.7"), 10}),
              QStringLiteral("Datenversion (12) passt nicht zur Programmversion (1.4.2.7/10). "
                             "Bitten wenden Sie sich an den Hersteller."));
}

} // namespace
