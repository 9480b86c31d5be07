/*
 * Moves the options between the settings store and a TSettings object. The constructor loads every
 * option, replacing absent rows by defaults, some derived from the screen size; changes then live
 * in the members until saveSettings writes them all back. The numbered user-defined items travel
 * with both. The language file, the colour table and the aggressive mode are written by their
 * setters at once. At the end, lines are encoded as the global Settings object's playlist format
 * asks, and the startup language is chosen and remembered through the same object.
 */
#include "core/uSettings.h"

#include "core/Tools.h"
#include "platform/base/uExceptions.h"
#include "core/uRegistry.h"
#include "core/uUiServices.h"
#include "platform/files/CodePages.h"
#include "platform/files/FileReplace.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>

// Stays null until it is assigned; SaveStringsInPlaylistEncoding raises in that state instead of
// guessing an encoding.
TSettings *Settings = nullptr;

namespace {

const QString kSection = QStringLiteral("Settings");
const QString kUserDefinedSection = QStringLiteral("Settings\\UserDefinedUrl");
const QString kDefaultItemUrl = QStringLiteral("https://www.beatport.com/search?q=$artist+$title");

// Used when no screen can be asked.
const QSizeF kFallbackScreen(1400, 1000);
constexpr int kSpectrumMargin = 200;
constexpr int kSpectrumMinWidth = TSettings::MinSpectrumWidth;
constexpr int kSpectrumMaxWidth = 1200;
constexpr int kSpectrumMinHeight = TSettings::MinSpectrumHeight;
constexpr int kSpectrumMaxHeight = 1024;

bool readBool(const QString &name, bool defaultValue)
{
    return TRegistryEx::ReadBooleanDefault(kSection, name, defaultValue);
}

int readInt(const QString &name, int defaultValue)
{
    return TRegistryEx::ReadIntegerDefault(kSection, name, defaultValue);
}

void writeBool(const QString &name, bool value)
{
    TRegistryEx::WriteBoolean(kSection, name, value);
}

void writeInt(const QString &name, int value)
{
    TRegistryEx::WriteInteger(kSection, name, value);
}

std::optional<QSizeF> screenSize()
{
    // The screen is asked through UiServices(), which therefore has to be ready before a TSettings
    // is constructed.
    const std::optional<QSize> size = UiServices()->PrimaryScreenSize();
    if (!size)
        return std::nullopt;
    return QSizeF(*size);
}

} // namespace

// The language list is gathered once here; a later loadSettings reloads the options but leaves the
// list as it is.
TSettings::TSettings() : FAvailableLanguages(TResourceManager::GetAllAvailableLanguages())
{
    loadSettings();
}

QSize TSettings::SpectrumSizeForScreen(const std::optional<QSizeF> &screen)
{
    // A 1920 x 1080 screen gives 1720 x 880 after the margin and 1200 x 880 after clamping. A 700
    // x 500 screen is raised to the least size, 600 x 400, and an unknown screen counts as 1400 x
    // 1000, giving 1200 x 800.
    const QSizeF size = screen.value_or(kFallbackScreen);
    const int width = std::clamp(int(size.width()) - kSpectrumMargin, kSpectrumMinWidth, kSpectrumMaxWidth);
    const int height = std::clamp(int(size.height()) - kSpectrumMargin, kSpectrumMinHeight, kSpectrumMaxHeight);
    return {width, height};
}

void TSettings::loadSettings()
{
    // These options have no row in the store, so each load puts them back to fixed values and
    // drops what was set in memory.
    TriggerFrequencyDuration = 800;
    TriggerFrequencyStart = 10;
    useUserdefinedSeparator = false;
    id3artistseparator.clear();
    FMaxFilenameLen = 255;
    ApplyMusicBrainzIDs = false;
    SaveID3V1 = false;
    AutoUTF8 = true;

    const QSize spectrum = SpectrumSizeForScreen(screenSize());

    disableTreeview = readBool(QStringLiteral("DisableTreeview"), false);
    FLanguageFile = TRegistryEx::ReadStringDefault(kSection, QStringLiteral("Language"), QString());
    ShowTracksInSubfolder = readBool(QStringLiteral("ShowTracksInSubfolder"), true);
    AudioDeviceID = readInt(QStringLiteral("AudioDeviceID1"), -1);
    CheckExistance = readBool(QStringLiteral("CheckExistance"), true);
    ClearDatabaseOnStartup = readBool(QStringLiteral("ClearDatabaseOnStartup"), false);
    ClearDatabaseOnDND = readBool(QStringLiteral("ClearDatabaseOnDND"), false);
    DisableCheckForNewVersion = readBool(QStringLiteral("DisableVersionCheck"), true);
    // The screen-based size is only the default for an absent row; a stored size is taken as it
    // is, without clamping to the present screen.
    SpectrumWidth = readInt(QStringLiteral("SpectrumWidth"), spectrum.width());
    SpectrumHeight = readInt(QStringLiteral("SpectrumHeight"), spectrum.height());
    SpectrumFontSize = readInt(QStringLiteral("SpectrumFontSize"), 10);
    // A stored 500 becomes 120 and a stored 0 becomes 4, so code that uses the loaded value need
    // not check the row's range.
    MaxSongLenSpectrum =
        std::clamp(readInt(QStringLiteral("MaxSongLenSpectrum"), 30), MinSongLenSpectrum, MaxSongLenSpectrumLimit);
    AllowCutoff = readBool(QStringLiteral("AllowCutoff"), false);
    // The key is spelled the same way in saveSettings. Respelling it would leave existing rows
    // unread and bring back the default.
    CutoffLevel = readInt(QStringLiteral("CutoffLevl"), 19600);
    AnalyzeEntireFile = readBool(QStringLiteral("AnalyzeEntireFile"), true);
    MaxSilenceMS = readInt(QStringLiteral("MaxSilenceMS"), -2000);
    FadeOutDurationMS = readInt(QStringLiteral("FadeOutDurationMS"), 3000);
    UseCrossfading = readBool(QStringLiteral("UseCrossfading"), true);
    PlayNextSong = readBool(QStringLiteral("PlayNextSong"), true);
    readOnlyMode = false;
    ExpandLastFolder = readBool(QStringLiteral("ExpandLastFolder"), true);
    compareTimestampAndSize = readBool(QStringLiteral("CompareTimestampAndSize"), false);
    compareMD5Checksum = readBool(QStringLiteral("CompareMD5CheckSum"), false);
    sortWithNumbers = readBool(QStringLiteral("SortWithNumbers"), true);
    ShowStats = readBool(QStringLiteral("ShowStats"), true);
    ShowCoverart = readBool(QStringLiteral("ShowCoverart"), false);
    ShowFileCount = readBool(QStringLiteral("ShowFileCount"), false);
    disablePlayerHotkeys = readBool(QStringLiteral("DisablePlayerHotkey"), false);
    swapDeleteHotkey = readBool(QStringLiteral("SwapDeleteHotkey"), false);
    allowOverwriteFiles = readBool(QStringLiteral("AllowOverwriteFiles"), false);
    loadUserDefinedItems();
    AnalyzeClipping = readBool(QStringLiteral("AnalyzeClipping"), true);
    ClippingLevel = readInt(QStringLiteral("ClippingLevel"), 15);
    // The cast accepts whatever number is stored. A value above pfUnicode, such as 7, stays in
    // memory, is written out as UTF-16 by SaveStringsInPlaylistEncoding and becomes 2 at the next
    // save.
    PlaylistFormat = TPlaylistFormat(readInt(QStringLiteral("PlaylistFormat"), pfUTF8));
}

void TSettings::saveSettings()
{
    // Every option below is written whether or not it changed, so a row altered directly in the
    // store after loading is overwritten by the value in memory.
    writeBool(QStringLiteral("DisableTreeview"), disableTreeview);
    TRegistryEx::WriteString(kSection, QStringLiteral("Language"), FLanguageFile);
    writeBool(QStringLiteral("ShowTracksInSubfolder"), ShowTracksInSubfolder);
    writeInt(QStringLiteral("AudioDeviceID1"), AudioDeviceID);
    writeBool(QStringLiteral("CheckExistance"), CheckExistance);
    writeBool(QStringLiteral("ClearDatabaseOnStartup"), ClearDatabaseOnStartup);
    writeBool(QStringLiteral("ClearDatabaseOnDND"), ClearDatabaseOnDND);
    writeBool(QStringLiteral("DisableVersionCheck"), DisableCheckForNewVersion);
    // Defaults are written too: after the first save the screen-based size is an ordinary stored
    // value and no longer follows a change of screen.
    writeInt(QStringLiteral("SpectrumWidth"), SpectrumWidth);
    writeInt(QStringLiteral("SpectrumHeight"), SpectrumHeight);
    writeInt(QStringLiteral("SpectrumFontSize"), SpectrumFontSize);
    writeInt(QStringLiteral("MaxSongLenSpectrum"), MaxSongLenSpectrum);
    writeBool(QStringLiteral("AllowCutoff"), AllowCutoff);
    writeInt(QStringLiteral("CutoffLevl"), CutoffLevel);
    writeBool(QStringLiteral("AnalyzeEntireFile"), AnalyzeEntireFile);
    writeInt(QStringLiteral("MaxSilenceMS"), MaxSilenceMS);
    // A negative duration is stored as 0; the member itself keeps its value until the next load.
    writeInt(QStringLiteral("FadeOutDurationMS"), std::max(FadeOutDurationMS, 0));
    writeBool(QStringLiteral("UseCrossfading"), UseCrossfading);
    writeBool(QStringLiteral("PlayNextSong"), PlayNextSong);
    writeBool(QStringLiteral("AnalyzeClipping"), AnalyzeClipping);
    writeInt(QStringLiteral("ClippingLevel"), ClippingLevel);
    writeBool(QStringLiteral("ReadOnlyMode"), readOnlyMode);
    writeBool(QStringLiteral("ExpandLastFolder"), ExpandLastFolder);
    writeBool(QStringLiteral("CompareTimestampAndSize"), compareTimestampAndSize);
    writeBool(QStringLiteral("CompareMD5CheckSum"), compareMD5Checksum);
    writeBool(QStringLiteral("SortWithNumbers"), sortWithNumbers);
    writeBool(QStringLiteral("ShowStats"), ShowStats);
    writeBool(QStringLiteral("ShowCoverart"), ShowCoverart);
    writeBool(QStringLiteral("ShowFileCount"), ShowFileCount);
    writeBool(QStringLiteral("DisablePlayerHotkey"), disablePlayerHotkeys);
    writeBool(QStringLiteral("SwapDeleteHotkey"), swapDeleteHotkey);
    writeBool(QStringLiteral("AllowOverwriteFiles"), allowOverwriteFiles);
    saveUserDefinedItems();
    writeInt(QStringLiteral("PlaylistFormat"), PlaylistFormat > pfUnicode ? int(pfUnicode) : int(PlaylistFormat));
}

void TSettings::setLanguageFile(const QString &value)
{
    // The store comes first: if the write raises, LanguageFile() still returns the earlier path
    // and memory does not run ahead of the store.
    TRegistryEx::WriteString(kSection, QStringLiteral("Language"), value);
    FLanguageFile = value;
}

void TSettings::loadUserDefinedItems()
{
    // Emptied first, so that loading again does not append the same items a second time.
    FUserDefinedItems.clear();
    // The default -1 tells "never saved" from a saved count of 0. Only the former brings in the
    // built-in search item; a user who removed every item gets an empty list.
    const int count = TRegistryEx::ReadIntegerDefault(kUserDefinedSection, QStringLiteral("count"), -1);
    if (count == -1) {
        // The caption is taken from the texts loaded at this moment; the next saveSettings stores
        // it like any other item's caption, with a count of 1.
        FUserDefinedItems.push_back(
            TUserDefinedItem::create(kDefaultItemUrl, TResourceManager::LoadString(QStringLiteral("MSG_BEATPORT")),
                                     GetIconsFolder() + QStringLiteral("beatport_logo.ico"), 0));
        return;
    }
    // Rows are numbered from 1: url1, caption1, icon1, shortcut1, then url2 and so on. A missing
    // row gives an empty text or shortcut 0, and the item is still added, so positions are kept.
    for (int i = 1; i <= count; ++i) {
        const QString n = QString::number(i);
        FUserDefinedItems.push_back(TUserDefinedItem::create(
            TRegistryEx::ReadStringDefault(kUserDefinedSection, QStringLiteral("url") + n, QString()),
            TRegistryEx::ReadStringDefault(kUserDefinedSection, QStringLiteral("caption") + n, QString()),
            TRegistryEx::ReadStringDefault(kUserDefinedSection, QStringLiteral("icon") + n, QString()),
            TShortCut(TRegistryEx::ReadIntegerDefault(kUserDefinedSection, QStringLiteral("shortcut") + n, 0))));
    }
}

void TSettings::saveUserDefinedItems()
{
    // After a list shrinks from three items to two, the rows numbered 3 remain in the store, but
    // loading stops at the count and never reads them.
    TRegistryEx::WriteInteger(kUserDefinedSection, QStringLiteral("count"), int(FUserDefinedItems.size()));
    for (size_t i = 0; i < FUserDefinedItems.size(); ++i) {
        const IUserDefinedItemPtr &item = FUserDefinedItems[i];
        // The item at index 0 goes to the rows numbered 1, matching the loop in
        // loadUserDefinedItems.
        const QString n = QString::number(i + 1);
        TRegistryEx::WriteString(kUserDefinedSection, QStringLiteral("url") + n, item->url());
        TRegistryEx::WriteString(kUserDefinedSection, QStringLiteral("caption") + n, item->caption());
        TRegistryEx::WriteString(kUserDefinedSection, QStringLiteral("icon") + n, item->icon());
        TRegistryEx::WriteInteger(kUserDefinedSection, QStringLiteral("shortcut") + n, item->shortcut());
    }
}

bool TSettings::AggressiveMode() const
{
    // A stored 0 here decides alone, whatever "AggressiveMode" holds. An absent row reads as 1 and
    // leaves the decision to the second row, whose absence means false.
    if (readInt(QStringLiteral("SupportFHGEncoder"), 1) == 0)
        return true;
    return readInt(QStringLiteral("AggressiveMode"), 0) != 0;
}

void TSettings::setAggressiveMode(bool value)
{
    // Both rows are written so that they agree. Writing only "AggressiveMode" as 0 would not
    // switch the mode off while "SupportFHGEncoder" is still 0.
    writeInt(QStringLiteral("SupportFHGEncoder"), value ? 0 : 1);
    writeInt(QStringLiteral("AggressiveMode"), value ? 1 : 0);
}

QString TSettings::getDefaultColorSchemaFilename()
{
    const QString programFolder = QCoreApplication::applicationDirPath();
    const QString beside = programFolder + QStringLiteral("/colors/Quarvelstone.bmp");
    // cleanPath resolves the "..": a program in /usr/bin looks in /usr/share/quarvelstone/colors.
    const QString shared =
        QDir::cleanPath(programFolder + QStringLiteral("/../share/quarvelstone/colors/Quarvelstone.bmp"));
    // The shared file wins only when it exists and the one beside the program does not. With
    // neither present the path beside the program is returned, so callers must be ready for a
    // missing file.
    return !QFileInfo(beside).isFile() && QFileInfo(shared).isFile() ? shared : beside;
}

QString TSettings::getColorSchemaFilename() const
{
    const QString defaultFile = getDefaultColorSchemaFilename();
    const QString stored = TRegistryEx::ReadStringDefault(kSection, QStringLiteral("SpectrumColorFile"), defaultFile);
    // Checked at each call and the row is left alone, so a stored table that is missing for a
    // while is used again once its file is back.
    if (stored.trimmed().isEmpty() || !QFileInfo(stored).isFile())
        return defaultFile;
    return stored;
}

void TSettings::setColorSchemaFilename(const QString &fileName)
{
    // The name is stored unchecked; getColorSchemaFilename tests for the file when it reads the
    // row.
    TRegistryEx::WriteString(kSection, QStringLiteral("SpectrumColorFile"), fileName);
}

void SaveStringsInPlaylistEncoding(const QStringList &lines, const QString &fileName)
{
    if (Settings == nullptr)
        throw EQvError(QStringLiteral("The options are not loaded"));
    QString text;
    // The last line gets its CR LF too. An empty list gives an empty text, and the file then holds
    // only the byte-order mark, or nothing for pfANSI.
    for (const QString &line : lines)
        text += line + QStringLiteral("\r\n");

    QByteArray bytes;
    switch (Settings->PlaylistFormat) {
    case pfANSI: bytes = StringToWindows1252(text); break;
    case pfUTF8: bytes = QByteArrayLiteral("\xEF\xBB\xBF") + text.toUtf8(); break;
    default: { // pfUnicode, and any stored value above it, as the saving of the option treats it
        // The low byte goes first whatever the machine's own byte order: "A" (U+0041) becomes 41
        // 00. A character outside the basic plane is written as its two surrogates.
        bytes = QByteArrayLiteral("\xFF\xFE");
        for (const QChar c : std::as_const(text)) {
            bytes.append(char(c.unicode() & 0xFF));
            bytes.append(char(c.unicode() >> 8));
        }
        break;
    }
    }

    // Written completely beside the target and then put in its place, so a failure leaves an
    // earlier file untouched.
    ReplaceFileWith(fileName, [&bytes](TFileStream &file) { file.WriteBytes(bytes); });
}

QString TResourceManager::LoadStartupLanguage(TSettings &settings, const QString &languagesFolder)
{
    // The callback passes a path to setLanguageFile, which writes it to the store at once, so the
    // choice does not depend on a later saveSettings.
    return LoadStartupLanguage(languagesFolder, settings.LanguageFile(), GetISOLanguageCode(), GetISOCountryCode(),
                               [&settings](const QString &path) { settings.setLanguageFile(path); });
}
