// The options object over a real settings store: defaults, stored names, clamps, the
// user-defined buttons, the colour table and the playlist encodings.
#include "core/ResStrings.h"
#include "core/Tools.h"
#include "core/uRegistry.h"
#include "core/uSettings.h"
#include "core/uUiServices.h"
#include "platform/files/FileStream.h"
#include "tests/core/DbTestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <map>

namespace {

const QString kSection = QStringLiteral("Settings");

// Every settings row as key -> value_i or value_s (as text).
std::map<QString, QString> allRows()
{
    // The integer column wins and the text is used only when it is NULL; value_f is not looked at.
    // A map sorts by key, so the order of the rows in the table has no effect on a comparison.
    std::map<QString, QString> rows;
    TSqliteQuery query = dmSqlite->NewQuery(QStringLiteral("select * from settings"));
    while (query.next())
        rows[query.asString(QStringLiteral("key"))] = query.isNull(QStringLiteral("value_i"))
                                                          ? query.asString(QStringLiteral("value_s"))
                                                          : QString::number(query.asInteger(QStringLiteral("value_i")));
    return rows;
}

} // namespace

TEST(TSettings, EmptyStoreGivesTheDefaults)
{
    qvtest::ScopedDatabase db;
    // The constructor loads from the store, so the database must exist before the object does.
    TSettings s;
    EXPECT_EQ(s.TriggerFrequencyDuration, 800);
    EXPECT_EQ(s.TriggerFrequencyStart, 10);
    EXPECT_EQ(s.MaxFilenameLen(), 255);
    EXPECT_TRUE(s.AutoUTF8);
    EXPECT_TRUE(s.LanguageFile().isEmpty());
    EXPECT_TRUE(s.ShowTracksInSubfolder);
    EXPECT_EQ(s.AudioDeviceID, -1);
    EXPECT_TRUE(s.CheckExistance);
    EXPECT_FALSE(s.ClearDatabaseOnStartup);
    EXPECT_TRUE(s.AnalyzeEntireFile);
    EXPECT_EQ(s.MaxSilenceMS, -2000);
    EXPECT_EQ(s.FadeOutDurationMS, 3000);
    EXPECT_EQ(s.PlaylistFormat, pfUTF8);
    EXPECT_EQ(s.ClippingLevel, 15);
    EXPECT_TRUE(s.AnalyzeClipping);
    EXPECT_FALSE(s.readOnlyMode);
    EXPECT_TRUE(s.sortWithNumbers);
    EXPECT_EQ(s.CutoffLevel, 19600);
    EXPECT_EQ(s.SpectrumFontSize, 10);
    EXPECT_TRUE(s.DisableCheckForNewVersion);
    EXPECT_EQ(s.MaxSongLenSpectrum, 30);
    EXPECT_FALSE(s.disableTreeview);
    EXPECT_FALSE(s.AggressiveMode());

    // The default size depends on the screen of the machine running the test, so the expected
    // value comes from the same function. Fixed numbers for it are checked in
    // SpectrumSizeFollowsTheScreen.
    const std::optional<QSize> screen = UiServices()->PrimaryScreenSize();
    const QSize expected =
        TSettings::SpectrumSizeForScreen(screen ? std::optional<QSizeF>(QSizeF(*screen)) : std::nullopt);
    EXPECT_EQ(QSize(s.SpectrumWidth, s.SpectrumHeight), expected);

    // The test stops here if the list is empty, because front() on an empty list is undefined.
    ASSERT_EQ(s.userDefinedItems().size(), 1u);
    const IUserDefinedItemPtr &item = s.userDefinedItems().front();
    EXPECT_TRUE(item->url().startsWith(QStringLiteral("https://")));
    EXPECT_TRUE(item->url().endsWith(QStringLiteral("/search?q=$artist+$title")));
    EXPECT_EQ(item->caption(), TResourceManager::LoadString(QStringLiteral("MSG_BEATPORT")));
    EXPECT_EQ(item->icon(), GetIconsFolder() + QStringLiteral("beatport_logo.ico"));
    EXPECT_EQ(item->shortcut(), 0);
}

TEST(TSettings, SpectrumSizeFollowsTheScreen)
{
    // Each side is the screen less 200, kept within 600 to 1200 for the width and 400 to 1024 for
    // the height. So 1920 x 1080 gives 1720 x 880 and then 1200 x 880, while 700 x 500 gives 500 x
    // 300 and is raised to 600 x 400.
    const struct {
        std::optional<QSizeF> screen;
        QSize expected;
    } cases[] = {
        {QSizeF(1920, 1080), QSize(1200, 880)},  {QSizeF(700, 500), QSize(600, 400)},
        {QSizeF(3000, 2000), QSize(1200, 1024)}, {QSizeF(1000.9, 700.9), QSize(800, 500)}, // truncated, not rounded
        {std::nullopt, QSize(1200, 800)},                                                  // no screen: 1400 x 1000
    };
    for (const auto &c : cases)
        EXPECT_EQ(TSettings::SpectrumSizeForScreen(c.screen), c.expected);
}

TEST(TSettings, SavesEveryOptionUnderItsStoredName)
{
    qvtest::ScopedDatabase db;
    TSettings s;
    // The size is set by hand because its default follows the screen and would differ between
    // machines.
    s.SpectrumWidth = 1000;
    s.SpectrumHeight = 700;
    s.saveSettings();

    // These keys are what existing stores hold, so the spellings "CutoffLevl" and "CheckExistance"
    // must stay, or saved values would no longer be found. Booleans appear as -1 and 0.
    // User-defined items are numbered from 1 in the store, so element 0 of the list is "url1".
    const std::map<QString, QString> expected = {
        {"Settings:DisableTreeview", "0"},
        {"Settings:Language", ""},
        {"Settings:ShowTracksInSubfolder", "-1"},
        {"Settings:AudioDeviceID1", "-1"},
        {"Settings:CheckExistance", "-1"},
        {"Settings:ClearDatabaseOnStartup", "0"},
        {"Settings:ClearDatabaseOnDND", "0"},
        {"Settings:DisableVersionCheck", "-1"},
        {"Settings:SpectrumWidth", "1000"},
        {"Settings:SpectrumHeight", "700"},
        {"Settings:SpectrumFontSize", "10"},
        {"Settings:MaxSongLenSpectrum", "30"},
        {"Settings:AllowCutoff", "0"},
        {"Settings:CutoffLevl", "19600"},
        {"Settings:AnalyzeEntireFile", "-1"},
        {"Settings:MaxSilenceMS", "-2000"},
        {"Settings:FadeOutDurationMS", "3000"},
        {"Settings:UseCrossfading", "-1"},
        {"Settings:PlayNextSong", "-1"},
        {"Settings:AnalyzeClipping", "-1"},
        {"Settings:ClippingLevel", "15"},
        {"Settings:ReadOnlyMode", "0"},
        {"Settings:ExpandLastFolder", "-1"},
        {"Settings:CompareTimestampAndSize", "0"},
        {"Settings:CompareMD5CheckSum", "0"},
        {"Settings:SortWithNumbers", "-1"},
        {"Settings:ShowStats", "-1"},
        {"Settings:ShowCoverart", "0"},
        {"Settings:ShowFileCount", "0"},
        {"Settings:DisablePlayerHotkey", "0"},
        {"Settings:SwapDeleteHotkey", "0"},
        {"Settings:AllowOverwriteFiles", "0"},
        {"Settings:PlaylistFormat", "1"},
        {"Settings\\UserDefinedUrl:count", "1"},
        {"Settings\\UserDefinedUrl:url1", s.userDefinedItems()[0]->url()},
        {"Settings\\UserDefinedUrl:caption1", s.userDefinedItems()[0]->caption()},
        {"Settings\\UserDefinedUrl:icon1", s.userDefinedItems()[0]->icon()},
        {"Settings\\UserDefinedUrl:shortcut1", "0"},
    };
    // Whole maps are compared, so an option that is missing, renamed or added without an entry
    // here fails the test. AggressiveMode has no entry because its setter writes it, not
    // saveSettings().
    EXPECT_EQ(allRows(), expected);

    // Everything written reads back as written.
    s.CutoffLevel = 17000;
    s.ShowCoverart = true;
    s.PlaylistFormat = pfUTF8;
    s.saveSettings();
    // A second object has only the store to read from, so these values cannot come from the memory
    // of the first.
    TSettings reloaded;
    EXPECT_EQ(reloaded.CutoffLevel, 17000);
    EXPECT_TRUE(reloaded.ShowCoverart);
    EXPECT_EQ(reloaded.PlaylistFormat, pfUTF8);
    EXPECT_EQ(reloaded.SpectrumWidth, 1000);
}

TEST(TSettings, ClampsOnLoadAndSave)
{
    qvtest::ScopedDatabase db;
    // The range is 4 to 120 with both ends allowed: 2 is raised to 4, 500 is lowered to 120, and
    // the limits themselves pass unchanged.
    const struct {
        int stored, loaded;
    } lengths[] = {{2, 4}, {4, 4}, {120, 120}, {500, 120}};
    for (const auto &c : lengths) {
        TRegistryEx::WriteInteger(kSection, QStringLiteral("MaxSongLenSpectrum"), c.stored);
        EXPECT_EQ(TSettings().MaxSongLenSpectrum, c.loaded) << c.stored;
    }

    TSettings s;
    s.MaxSongLenSpectrum = 500; // not clamped when set ...
    EXPECT_EQ(s.MaxSongLenSpectrum, 500);
    s.loadSettings(); // ... only when loaded
    EXPECT_EQ(s.MaxSongLenSpectrum, 120);

    // Both values are written straight to the store, because saveSettings() would not let them
    // through as they are.
    TRegistryEx::WriteInteger(kSection, QStringLiteral("FadeOutDurationMS"), -10);
    TRegistryEx::WriteInteger(kSection, QStringLiteral("PlaylistFormat"), 5);
    s.loadSettings();
    // A negative fade-out passes through loading unchanged and becomes 0 only when it is saved.
    EXPECT_EQ(s.FadeOutDurationMS, -10);
    s.saveSettings();
    // The defaults, 1 here and 0 below, differ from the expected 0 and 2, so a row that was
    // missing could not pass.
    EXPECT_EQ(TRegistryEx::ReadIntegerDefault(kSection, QStringLiteral("FadeOutDurationMS"), 1), 0);
    EXPECT_EQ(TRegistryEx::ReadIntegerDefault(kSection, QStringLiteral("PlaylistFormat"), 0), 2);

    // The read-only mode is written but never read back.
    s.readOnlyMode = true;
    s.saveSettings();
    // Loading sets the option back to false even though the row just saved holds true, so a
    // session cannot start out read-only because of the store.
    s.loadSettings();
    EXPECT_FALSE(s.readOnlyMode);
}

TEST(TSettings, UserDefinedItemsFollowTheStoredCount)
{
    qvtest::ScopedDatabase db;
    const QString section = QStringLiteral("Settings\\UserDefinedUrl");

    // A stored count of 0 is a real choice and gives an empty list. A count of -1 acts like a
    // store without a count and brings back the one default item.
    TRegistryEx::WriteInteger(section, QStringLiteral("count"), 0);
    EXPECT_TRUE(TSettings().userDefinedItems().empty());
    TRegistryEx::WriteInteger(section, QStringLiteral("count"), -1);
    EXPECT_EQ(TSettings().userDefinedItems().size(), 1u);

    TSettings s;
    // The call hands out the object's own list, so changes to it are what saveSettings() writes.
    // The default item has to go first, or it would be saved as number 1.
    s.userDefinedItems().clear();
    // Each field carries the item's number, so a field read from the wrong item would show: the
    // second item must come back with "genre 2", "Item 2", "2.png" and shortcut 2.
    for (int i = 1; i <= 3; ++i)
        s.userDefinedItems().push_back(TUserDefinedItem::create(QStringLiteral("tag:set genre %1").arg(i),
                                                                QStringLiteral("Item %1").arg(i),
                                                                QStringLiteral("/icons/%1.png").arg(i), TShortCut(i)));
    s.saveSettings();
    s.userDefinedItems().pop_back();
    s.saveSettings(); // the third item's rows stay but are never read

    TSettings reloaded;
    ASSERT_EQ(reloaded.userDefinedItems().size(), 2u);
    const IUserDefinedItemPtr &second = reloaded.userDefinedItems()[1];
    EXPECT_EQ(second->url(), QStringLiteral("tag:set genre 2"));
    EXPECT_EQ(second->caption(), QStringLiteral("Item 2"));
    EXPECT_EQ(second->icon(), QStringLiteral("/icons/2.png"));
    EXPECT_EQ(second->shortcut(), 2);
    // The row of the removed item is read past TSettings: only the count of 2 hides it, so raising
    // the count would bring it back.
    EXPECT_EQ(TRegistryEx::ReadStringDefault(section, QStringLiteral("url3"), {}), QStringLiteral("tag:set genre 3"));
}

TEST(TSettings, StoreOnlyOptionsGoToTheStoreAtOnce)
{
    qvtest::ScopedDatabase db;
    TSettings s;
    // No saveSettings() call is needed, as the setter writes two rows with opposite meaning: true
    // stores AggressiveMode 1 and SupportFHGEncoder 0, and false turns the latter to 1. The
    // default of -5 is neither value, so a missing row would fail.
    s.setAggressiveMode(true);
    EXPECT_TRUE(s.AggressiveMode());
    EXPECT_EQ(TRegistryEx::ReadIntegerDefault(kSection, QStringLiteral("SupportFHGEncoder"), -5), 0);
    EXPECT_EQ(TRegistryEx::ReadIntegerDefault(kSection, QStringLiteral("AggressiveMode"), -5), 1);
    s.setAggressiveMode(false);
    EXPECT_FALSE(s.AggressiveMode());
    EXPECT_EQ(TRegistryEx::ReadIntegerDefault(kSection, QStringLiteral("SupportFHGEncoder"), -5), 1);

    // Without its own row, the option is derived from SupportFHGEncoder, where 0 means aggressive.
    // The rows change behind the object's back, so the expected true also shows that the getter
    // asks the store on each call and keeps no copy.
    TRegistryEx::DeleteValue(kSection, QStringLiteral("AggressiveMode"));
    TRegistryEx::WriteInteger(kSection, QStringLiteral("SupportFHGEncoder"), 0);
    EXPECT_TRUE(s.AggressiveMode());

    s.setLanguageFile(QStringLiteral("/langs/de.txt"));
    EXPECT_EQ(TRegistryEx::ReadStringDefault(kSection, QStringLiteral("Language"), {}),
              QStringLiteral("/langs/de.txt"));
    EXPECT_EQ(TSettings().LanguageFile(), QStringLiteral("/langs/de.txt"));
}

TEST(TSettings, ColourTableFallsBackToTheDefaultFile)
{
    qvtest::ScopedDatabase db;
    qvtest::ScratchDir dir;
    TSettings s;
    const QString defaultFile = TSettings::getDefaultColorSchemaFilename();
    EXPECT_TRUE(defaultFile.endsWith(QStringLiteral("colors/Quarvelstone.bmp")));
    EXPECT_EQ(s.getColorSchemaFilename(), defaultFile);

    const QString mine = dir.file(QStringLiteral("mine.bmp"));
    QFile file(mine);
    // Two bytes are no usable picture, but the lookup only asks whether the file is there and does
    // not read its content.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("BM");
    file.close();

    // Blank text, a missing file and a folder all lead to the default; only an existing file is
    // used. The folder does exist, so a plain check for existence would not be enough.
    for (const auto &[stored, expected] : {std::pair{QStringLiteral("   "), defaultFile},
                                           std::pair{dir.file(QStringLiteral("missing.bmp")), defaultFile},
                                           std::pair{dir.path(), defaultFile}, std::pair{mine, mine}}) {
        s.setColorSchemaFilename(stored);
        EXPECT_EQ(s.getColorSchemaFilename(), expected) << stored.toStdString();
    }
}

TEST(TSettings, PlaylistsAreWrittenInTheChosenEncoding)
{
    qvtest::ScopedDatabase db;
    qvtest::ScratchDir dir;
    TSettings s;
    // SaveStringsInPlaylistEncoding() takes no format; it follows the PlaylistFormat of the global
    // Settings, which therefore has to point at this object.
    Settings = &s;
    const QStringList lines = {QStringLiteral("Café €"), QStringLiteral("日本")};
    // In the one-byte form é is E9 and € is 80, and the two Japanese characters become question
    // marks. The two-byte form puts the low byte first, so € (U+20AC) is AC 20. Its text is 12
    // units, or 24 bytes, after a 2-byte mark; the length is given because the zero bytes would
    // end the string early. The literal is split after FE because the C that follows would be read
    // as another hex digit.
    const struct {
        TPlaylistFormat format;
        QByteArray bytes;
    } cases[] = {
        {pfANSI, QByteArray("Caf\xE9 \x80\r\n??\r\n")},
        {pfUTF8, QByteArray("\xEF\xBB\xBF") + QStringLiteral("Café €\r\n日本\r\n").toUtf8()},
        {pfUnicode, QByteArray("\xFF\xFE"
                               "C\0a\0f\0\xE9\0 \0\xAC\x20\r\0\n\0\xE5\x65\x2C\x67\r\0\n\0",
                               2 + 24)},
    };
    for (const auto &c : cases) {
        s.PlaylistFormat = c.format;
        // The number in the name gives each format its own file, which the later checks rely on:
        // one reuses "list2.m3u" and another counts three files.
        const QString path = dir.file(QStringLiteral("list%1.m3u").arg(int(c.format)));
        SaveStringsInPlaylistEncoding(lines, path);
        EXPECT_EQ(qvtest::readAll(path), c.bytes) << int(c.format);
    }

    // A folder that does not exist is an error, not a silent loss.
    EXPECT_THROW(SaveStringsInPlaylistEncoding(lines, dir.file(QStringLiteral("missing/list.m3u"))), std::exception);

    // A write that fails midway leaves the earlier playlist as it was.
    const QString earlier = dir.file(QStringLiteral("list2.m3u"));
    // The bytes are taken before the failing write, so the comparison below notices a file that
    // was emptied or half written.
    const QByteArray before = qvtest::readAll(earlier);
    TFileStream::InjectWriteFailure(1);
    EXPECT_THROW(SaveStringsInPlaylistEncoding({QStringLiteral("new")}, earlier), std::exception);
    // The failure switch is static and outlives this test's objects, so it is turned off before
    // anything else writes a file.
    TFileStream::InjectWriteFailure(0);
    EXPECT_EQ(qvtest::readAll(earlier), before);
    // Three files are the three formats' playlists; neither of the two failed saves may add one.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 3); // no temporary file left
    // The object lives on this test's stack, so the global must be cleared before it is destroyed,
    // or later code would follow a dangling pointer.
    Settings = nullptr;
}
