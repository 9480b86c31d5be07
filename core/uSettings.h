#pragma once
// The program's options in memory, loaded once from the settings store (section "Settings")
// and written back as a whole by saveSettings. A few options bypass the object and go to the
// store at once: the language file, the spectrogram colour table and the aggressive mode.

#include "core/ResStrings.h"
#include "core/uUserDefinedItem.h"

#include <QSize>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// Encoding of written playlists and lists.
enum TPlaylistFormat : int { pfANSI = 0, pfUTF8 = 1, pfUnicode = 2 };

class TSettings {
public:
    static constexpr int MinSongLenSpectrum = 4;
    static constexpr int MaxSongLenSpectrumLimit = 120;
    // The smallest spectrogram the screen-based defaults give.
    static constexpr int MinSpectrumWidth = 600;
    static constexpr int MinSpectrumHeight = 400;

    // Fills the language list and loads every option. A failing store raises.
    TSettings();

    void loadSettings();
    void saveSettings();

    // The spectrogram size defaults for a screen of this size (none: the screen is unknown).
    static QSize SpectrumSizeForScreen(const std::optional<QSizeF> &screen);

    // Not stored; set by loadSettings.
    int TriggerFrequencyDuration = 800;
    int TriggerFrequencyStart = 10;
    bool useUserdefinedSeparator = false;
    QString id3artistseparator;
    bool ApplyMusicBrainzIDs = false;
    bool SaveID3V1 = false;
    bool AutoUTF8 = true;
    int MaxFilenameLen() const { return FMaxFilenameLen; }
    const std::vector<TLanguageFile> &AvailableLanguages() const { return FAvailableLanguages; }

    // Full path of the chosen language file; setting it writes "Language" at once.
    QString LanguageFile() const { return FLanguageFile; }
    void setLanguageFile(const QString &value);

    bool ShowTracksInSubfolder = true;
    int AudioDeviceID = -1;
    bool CheckExistance = true;
    bool ClearDatabaseOnStartup = false;
    bool ClearDatabaseOnDND = false;
    int SpectrumWidth = 0;
    int SpectrumHeight = 0;
    bool AnalyzeEntireFile = true;
    // The sign is the switch: 0 or below turns the silence verdict off; the magnitude keeps
    // the threshold the settings dialog shows.
    int MaxSilenceMS = -2000;
    int FadeOutDurationMS = 3000;
    // UTF-8 for a new catalogue: what players here read; a stored choice is kept.
    TPlaylistFormat PlaylistFormat = pfUTF8;
    bool PlayNextSong = true;
    bool UseCrossfading = true;
    int ClippingLevel = 15;
    bool AnalyzeClipping = true;
    std::vector<IUserDefinedItemPtr> &userDefinedItems() { return FUserDefinedItems; }
    const std::vector<IUserDefinedItemPtr> &userDefinedItems() const { return FUserDefinedItems; }
    bool readOnlyMode = false;
    bool ExpandLastFolder = true;
    bool compareMD5Checksum = false;
    bool compareTimestampAndSize = false;
    bool sortWithNumbers = true;
    bool AllowCutoff = false;
    int CutoffLevel = 19600;
    int SpectrumFontSize = 10;
    bool ShowStats = true;
    bool DisableCheckForNewVersion = true;
    // Clamped to 4..120 when loaded, not when set.
    int MaxSongLenSpectrum = 30;
    bool ShowFileCount = false;
    bool disablePlayerHotkeys = false;
    bool swapDeleteHotkey = false;
    bool allowOverwriteFiles = false;
    bool ShowCoverart = false;
    bool ForceReloadDatabase = false;
    bool cutoffchanged = false;
    bool disableTreeview = false;

    // Kept only in the store: true when "SupportFHGEncoder" is 0 or "AggressiveMode" is not 0.
    bool AggressiveMode() const;
    void setAggressiveMode(bool value);

    // The stored colour table, or the default one when none is stored or it does not exist.
    QString getColorSchemaFilename() const;
    // colors/Quarvelstone.bmp beside the program (else under ../share/quarvelstone), whether
    // or not it exists.
    static QString getDefaultColorSchemaFilename();
    void setColorSchemaFilename(const QString &fileName);

private:
    void loadUserDefinedItems();
    void saveUserDefinedItems();

    int FMaxFilenameLen = 255;
    std::vector<TLanguageFile> FAvailableLanguages;
    QString FLanguageFile;
    std::vector<IUserDefinedItemPtr> FUserDefinedItems;
};

// Saves lines ending in CR LF in the encoding of Settings->PlaylistFormat: pfANSI as
// Windows-1252 without byte-order mark, pfUTF8 and pfUnicode (UTF-16 LE) with one. An existing
// file is replaced only when the whole text was written; failures raise.
void SaveStringsInPlaylistEncoding(const QStringList &lines, const QString &fileName);

extern TSettings *Settings;
