#pragma once
// The message catalogue: every text the user reads, looked up by key, and the language files.

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <vector>

class TSettings;

// One language file found in the "Languages" folder.
struct TLanguageFile {
    QString fileName; // full path
    QString caption;  // the file's "CAPTION" text, else its name without ".txt"
};

// Process-wide catalogue of three tables: the built-in defaults, the English fallback and the
// language chosen by the user. Lookups are safe from any thread; loading a language builds the
// new table completely and swaps it in, so a lookup sees either the old or the new language.
class TResourceManager {
public:
    TResourceManager() = delete;

    // Current language (key upper-cased), then English fallback (key upper-cased), then the
    // built-in default (key as given), else "!" + key + "!". Never fails.
    static QString LoadString(const QString &key);

    // Adds a built-in row; "\r" and "\n" become CR and LF. A key added twice throws
    // std::invalid_argument.
    static void AddDefault(const QString &key, const QString &text);

    // Replaces the current language with the texts of a language file and updates the texts
    // that Qt draws itself. Never throws: on a read error or a repeated key it returns false,
    // puts the reason into *error and leaves the current language as it was.
    [[nodiscard]] static bool LoadTranslation(const QString &fileName, QString *error = nullptr);

    // Start-up step: loads "en-us.txt" of the languages folder as the English fallback. On
    // failure both language tables are emptied, the reason is shown in an information box and
    // the program runs on the built-in texts. Returns whether the fallback was loaded.
    static bool LoadFallbackLanguage(const QString &languagesFolder = LanguagesFolder());

    // Empties the current and the fallback language (the built-in texts stay) and gives Qt its
    // own texts back.
    static void ResetLanguages();

    // The folder "Languages" beside the program (else ../share/quarvelstone/Languages), with
    // a trailing "/".
    static QString LanguagesFolder();

    // Every "*.txt" of the folder with its caption, sorted by path without regard to ASCII
    // case. A file that cannot be read is logged and left out.
    static std::vector<TLanguageFile> GetAllAvailableLanguages(const QString &languagesFolder = LanguagesFolder());

    // The language files to try at start-up, in order, among the names present in the folder:
    // language-country, language, country, "en-us" and "en" (".txt" each); a missing code
    // leaves out the names built from it. Names match without regard to ASCII case, since the
    // locale gives "en" and "US" while the file is named "en-us.txt". Returns names as found.
    static QStringList LanguageFileCandidates(const QStringList &fileNamesInFolder, const QString &languageCode,
                                              const QString &countryCode);

    // Loads the start-up language: the stored file (a full path) when it exists, then the
    // candidates above. Before each attempt storeChoice(path) records it (the setting
    // "Language"); a file that fails to load is passed over. Returns the loaded file, or an
    // empty text when none loaded.
    static QString LoadStartupLanguage(const QString &languagesFolder, const QString &storedFile,
                                       const QString &languageCode, const QString &countryCode,
                                       const std::function<void(const QString &)> &storeChoice);

    // The same with the options object: its LanguageFile is the stored choice, every attempt is
    // stored through setLanguageFile (the setting "Language"), and the locale gives the codes.
    // Defined with the options object (uSettings.cpp), which builds on the catalogue.
    static QString LoadStartupLanguage(TSettings &settings, const QString &languagesFolder = LanguagesFolder());

    // Upper-cases only the ASCII letters a to z, as keys are compared.
    static QString UpperKey(const QString &key);
    // Turns the two-character sequences "\r" and then "\n" into CR and LF.
    static QString UnescapeText(const QString &text);
};

// Formats a catalogue pattern with Format-style placeholders: %d %u %x %s %f %n and %%,
// each optionally as %[index:][-][width][.precision]type (for example %1.2n, %.1f, %0:s).
// Patterns are user-editable, so this never fails: a placeholder without an argument, an
// unknown type or a broken placeholder stays in the text as written; an argument of the wrong
// kind is shown as its own text. %n and %f use the current locale's number format.
QString FormatText(const QString &pattern, const QVariantList &args);
