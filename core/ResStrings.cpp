/*
 * Finds the text for a key in three tables, the chosen language first, then the English fallback,
 * then the built-in texts, and separately fills placeholders in patterns. Loaders build a table
 * from a file and swap its pointer in under one mutex; lookups copy the pointers and search
 * unlocked. Loading a language also renews the translator that supplies Qt's standard texts, which
 * happens only on the application's thread. Loading the fallback empties the chosen language, so
 * it has to come before the startup language. FormatText uses none of the tables.
 */
#include "core/ResStrings.h"

#include "core/QVS.Dialogs.h"
#include "core/uLogger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QThread>
#include <QTranslator>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

namespace {

using TTextTable = std::unordered_map<QString, QString>;
using TTablePtr = std::shared_ptr<const TTextTable>;

struct TBuiltInText {
    // Kept exactly as spelled here, not in upper case as the keys of language files are. A
    // mixed-case key such as MSG_Status or vbr is therefore found among the built-in texts only by
    // that spelling.
    const char *key;
    const char *text; // UTF-8; line breaks written as the two-character sequences
};
// The built-in texts (at the end of this file).
extern const TBuiltInText kBuiltInTexts[];
extern const std::size_t kBuiltInTextCount;

// A language file larger than this is not a language file.
constexpr qint64 kMaxLanguageFileSize = 16 * 1024 * 1024;

// The three tables. Each is immutable once published; a change builds a new table and swaps
// the pointer under the mutex, so readers on other threads never see a half-built table.
struct TCatalogue {
    // Guards the three pointers, not the tables behind them. It is not recursive, so code holding
    // it must not call LoadString, directly or by building the translator.
    std::mutex lock;
    TTablePtr defaults;
    TTablePtr fallback = std::make_shared<const TTextTable>();
    // The chosen language, keys in upper case; empty rather than null, so lookups need no null
    // check. It is replaced whole, so keys missing in a new file fall through to the next table
    // instead of keeping the text of the language before.
    TTablePtr current = std::make_shared<const TTextTable>();
};

// Shared by the built-in list and AddDefault, so both unescape the text and refuse a repeated key
// alike. The key keeps its own spelling: "vbr" and "VBR" would count as two keys.
void insertDefault(TTextTable &table, const QString &key, const QString &text)
{
    if (!table.emplace(key, TResourceManager::UnescapeText(text)).second)
        throw std::invalid_argument("Duplicate built-in text key: " + key.toStdString());
}

// Runs while the catalogue's static instance is being initialised, so nothing called from here may
// use catalogue() again. UnescapeText keeps to that, as it works on its argument alone.
TTablePtr builtInTable()
{
    auto table = std::make_shared<TTextTable>();
    for (std::size_t i = 0; i < kBuiltInTextCount; ++i)
        insertDefault(*table, QString::fromUtf8(kBuiltInTexts[i].key), QString::fromUtf8(kBuiltInTexts[i].text));
    return table;
}

// Never destroyed: lookups from threads or static destructors at exit must still find texts.
TCatalogue &catalogue()
{
    // The language runs this initialisation once even when several threads arrive together. The
    // empty braces build the mutex, the second value fills defaults, and the other two tables keep
    // their empty initialisers. Should a built-in key be listed twice, the exception leaves the
    // instance unset, and the next call tries again and throws again.
    static TCatalogue *instance = new TCatalogue{{}, builtInTable()};
    return *instance;
}

// Qt's own texts (standard buttons, application menu) and the catalogue keys that replace them.
struct TLibraryText {
    const char *libraryText;
    const char *key;
};
// English and German source texts lead to the same keys, so either spelling is replaced. The keys
// go through LoadString when a translator is built; a key added here must also exist among the
// built-in texts, or a missing translation would show as !KEY! in Qt's windows. "%s" stays in the
// result, as nothing here fills it.
const TLibraryText kLibraryTexts[] = {
    {"Quit %s", "MSG_QUIT_APP"},
    {"Close Window", "MSG_CLOSE_WINDOW"},
    {"Hide %s", "MSG_HIDE"},
    {"Hide Others", "MSG_HIDE_OTHER"},
    {"Services", "MSG_SERVICES"},
    {"Show All", "MSG_SHOW_ALL"},
    {"Window", "MSG_WINDOW"},
    {"%s beenden", "MSG_QUIT_APP"},
    {"Fenster schließen", "MSG_CLOSE_WINDOW"},
    {"%s verbergen", "MSG_HIDE"},
    {"Andere verbergen", "MSG_HIDE_OTHER"},
    {"Dienste", "MSG_SERVICES"},
    {"Alle anzeigen", "MSG_SHOW_ALL"},
    {"Fenster", "MSG_WINDOW"},
    {"Warnung", "MSG_WARN"},
    {"Error", "MSG_ERROR"},
    {"Information", "MSG_INFO"},
    {"Confirm", "MSG_CONFIRMATION"},
    {"Yes", "MSG_YES"},
    {"No", "MSG_NO"},
    {"OK", "MSG_OK"},
    {"Help", "MSG_HELP"},
    {"Cancel", "MSG_CANCEL"},
    {"Close", "MSG_CLOSE"},
};

// Hands the chosen texts to Qt for the texts it draws itself. Immutable once installed, so
// translations asked for on other threads are safe.
class TCatalogueTranslator : public QTranslator {
public:
    // Takes a snapshot: the table above is resolved once, with the languages loaded at this
    // moment. A later language change needs a new translator. The catalogue's mutex must be free
    // here, since each lookup locks it.
    TCatalogueTranslator()
    {
        for (const TLibraryText &entry : kLibraryTexts) {
            const QString source = QString::fromUtf8(entry.libraryText).toLower();
            const QString text = TResourceManager::LoadString(QString::fromLatin1(entry.key));
            // An empty text, from a line such as "MSG_CLOSE=", means no replacement, and Qt shows
            // its own word. Removing also undoes an earlier entry for the same source, so the last
            // entry decides in this case too.
            if (text.isEmpty())
                texts_.remove(source);
            else
                texts_.insert(source, text); // a later entry for the same text wins
        }
    }

    // Context, disambiguation and plural number are ignored, so a source text gets the same
    // replacement wherever Qt uses it. The whole text is compared, without regard to case. A text
    // not in the table gives a null string, which sends Qt on to other translators and at last to
    // the source text.
    QString translate(const char *, const char *sourceText, const char *, int) const override
    {
        return texts_.value(QString::fromUtf8(sourceText).toLower());
    }
    // The base class judges by data loaded from a translation file, and this translator loads
    // none. Without the override it would count as empty, and Qt announces no language change for
    // an empty translator.
    bool isEmpty() const override { return texts_.isEmpty(); }

private:
    QHash<QString, QString> texts_;
};

// Hands the current texts to Qt for the texts it draws itself (language given), or gives Qt its
// own texts back. Qt keeps translators per application and redraws on a change; only the UI
// thread may do that.
void updateLibraryTexts(bool translate = true)
{
    QCoreApplication *app = QCoreApplication::instance();
    // Without an application, or on another thread, nothing is done here: a language loaded by a
    // worker changes LoadString at once, while Qt's own texts keep the previous language until the
    // next call on the application's thread.
    if (!app || QThread::currentThread() != app->thread())
        return;
    static std::unique_ptr<QTranslator> installed;
    // Qt holds just the pointer it was given, so the translator is taken out of Qt's list first
    // and destroyed after. The static owner keeps it alive between calls.
    if (installed)
        QCoreApplication::removeTranslator(installed.get());
    installed.reset();
    if (!translate)
        return;
    // A new object for each change, because its table is fixed at construction. Installing it also
    // makes Qt send the language-change event by which open windows can renew their texts.
    installed = std::make_unique<TCatalogueTranslator>();
    QCoreApplication::installTranslator(installed.get());
}

// Reads a language file as lines: a byte-order mark selects UTF-8 or UTF-16, else UTF-8;
// lines end at CR, LF or CR LF. Throws std::runtime_error with the reason.
QStringList readLanguageLines(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(
            QStringLiteral("Cannot read language file \"%1\": %2").arg(fileName, file.errorString()).toStdString());
    // Checked before reading, so that a huge file is not pulled into memory. The limit is 16 *
    // 1024 * 1024 = 16777216 bytes, and a file of exactly that size still passes.
    if (file.size() > kMaxLanguageFileSize)
        throw std::runtime_error(QStringLiteral("Language file \"%1\" is too large").arg(fileName).toStdString());
    const QByteArray bytes = file.readAll();
    // readAll has no error result of its own: after a failed read it returns the bytes it got so
    // far. Without this check a file cut short by a read error would load as a language with texts
    // missing.
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error(
            QStringLiteral("Cannot read language file \"%1\": %2").arg(fileName, file.errorString()).toStdString());

    auto encoding = QStringConverter::encodingForData(bytes);
    QStringDecoder decoder(encoding.value_or(QStringConverter::Utf8)); // skips the byte-order mark
    const QString text = decoder.decode(bytes);

    // The two-character break stands first, so CR LF counts as one line end. With the single CR
    // first it would count as two and put an empty line after each line, which readLanguageTable
    // would refuse as repeated empty keys.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = text.split(lineBreak);
    // A file of two lines, each ended by a break, splits into three parts, the last one empty, and
    // gives two lines. Just one empty part is dropped, so a blank line at the end of the file
    // remains a line. An empty file gives no lines.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast(); // a final line break ends the last line; it opens no new one
    return lines;
}

// Splits a line at its first "=": the key (untrimmed) and the text; no "=" gives an empty key.
std::pair<QString, QString> splitLine(const QString &line)
{
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq < 0)
        return {QString(), QString()};
    // "MSG_X=a=b" gives the key "MSG_X" and the text "a=b". Spaces next to the sign stay part of
    // the key or the text, so "MSG_X =a" defines a key that ends in a space.
    return {line.left(eq), line.mid(eq + 1)};
}

// Builds a complete table from a language file; throws on a read error or a repeated key.
TTablePtr readLanguageTable(const QString &fileName)
{
    auto table = std::make_shared<TTextTable>();
    const QStringList lines = readLanguageLines(fileName);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        auto [key, text] = splitLine(lines[i]);
        const QString upperKey = TResourceManager::UpperKey(key);
        // A line without "=" has the empty key. One such line per file is accepted, but a second
        // one, blank lines included, is a repeated key and makes the whole file fail. Keys are
        // compared in upper case, so "msg_ok" after "MSG_OK" is a repeat as well. The message
        // counts lines from 1, hence i + 1.
        if (!table->emplace(upperKey, TResourceManager::UnescapeText(text)).second)
            throw std::runtime_error(QStringLiteral("Duplicate key \"%1\" in line %2 of language file \"%3\"")
                                         .arg(upperKey)
                                         .arg(i + 1)
                                         .arg(fileName)
                                         .toStdString());
    }
    return table;
}

void logLanguageFileProblem(const QString &message)
{
    TLogger::writelogfile(QStringLiteral("TResourceManager"), TLogLevel::WARN, message);
}

} // namespace

// Changes a to z alone, by shifting the code: 'k' is 107, minus 97 plus 65 gives 75, which is 'K'.
// Other letters stay as they are, so the length is kept; full Unicode rules would, for instance,
// turn "ß" into "SS".
QString TResourceManager::UpperKey(const QString &key)
{
    QString upper = key;
    for (QChar &c : upper)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 'a' + 'A');
    return upper;
}

// Turns a backslash followed by r or n, two characters in the file, into the real break, one
// character. There is no escape for the backslash itself, so these two pairs cannot appear
// literally in a text.
QString TResourceManager::UnescapeText(const QString &text)
{
    QString result = text;
    result.replace(QLatin1String("\\r"), QLatin1String("\r"));
    result.replace(QLatin1String("\\n"), QLatin1String("\n"));
    return result;
}

// Searches the chosen language, the English fallback and the built-in texts in that order and
// returns the first hit. A missing text is no error: the key comes back between exclamation marks,
// as in !MSG_X!, so the gap can be seen on screen.
QString TResourceManager::LoadString(const QString &key)
{
    TCatalogue &c = catalogue();
    TTablePtr current, fallback, defaults;
    {
        // The three pointers are copied in one locked step, so a lookup sees one consistent state
        // even when LoadFallbackLanguage swaps two tables together. The copies also keep the old
        // tables alive until the search is over.
        std::lock_guard guard(c.lock);
        current = c.current;
        fallback = c.fallback;
        defaults = c.defaults;
    }
    const QString upperKey = UpperKey(key);
    // A key present with an empty text counts as found: "MSG_X=" yields an empty string and hides
    // the fallback.
    if (auto it = current->find(upperKey); it != current->end())
        return it->second;
    if (auto it = fallback->find(upperKey); it != fallback->end())
        return it->second;
    // Searched by the key as given, not by upperKey, because this table keeps its keys as spelled.
    // Looking for "VBR" misses the built-in "vbr", though a "vbr" line in a language file would
    // answer both.
    if (auto it = defaults->find(key); it != defaults->end())
        return it->second;
    return QLatin1Char('!') + key + QLatin1Char('!');
}

// Adds to a copy of the built-in table and publishes the copy, because readers may still be
// searching the published one without a lock. Each call copies the whole table, so its cost grows
// with the number of texts. A key already there throws, and the published table then stays as it
// was.
void TResourceManager::AddDefault(const QString &key, const QString &text)
{
    TCatalogue &c = catalogue();
    // Held from copying to publishing: if two threads copied the same table, the one that
    // published last would drop the other's text.
    std::lock_guard guard(c.lock);
    auto table = std::make_shared<TTextTable>(*c.defaults);
    insertDefault(*table, key, text);
    c.defaults = std::move(table);
}

// Loads one file as the chosen language. On failure it returns false, fills error when given, and
// keeps the language in use, since nothing is swapped before the file has been read in full.
bool TResourceManager::LoadTranslation(const QString &fileName, QString *error)
{
    TTablePtr table;
    try {
        table = readLanguageTable(fileName);
    } catch (const std::exception &e) {
        if (error)
            *error = QString::fromStdString(e.what());
        return false;
    }
    {
        TCatalogue &c = catalogue();
        std::lock_guard guard(c.lock);
        c.current = std::move(table);
    }
    // Placed after the block so that the mutex is free again: the new translator calls LoadString,
    // and locking a std::mutex twice on one thread is undefined and can hang.
    updateLibraryTexts();
    return true;
}

// Goes back to the built-in texts by emptying both file tables; texts added through AddDefault
// remain, as they live in the third. Qt gets its own texts back, not the built-in ones.
void TResourceManager::ResetLanguages()
{
    TCatalogue &c = catalogue();
    {
        std::lock_guard guard(c.lock);
        c.current = std::make_shared<const TTextTable>();
        c.fallback = std::make_shared<const TTextTable>();
    }
    updateLibraryTexts(false);
}

// Loads the table that is searched after the chosen language. The folder must end in a separator,
// as LanguagesFolder returns it, because the file name is appended directly: "/x/Languages/" gives
// "/x/Languages/en-us.txt".
bool TResourceManager::LoadFallbackLanguage(const QString &languagesFolder)
{
    TTablePtr table;
    QString error;
    try {
        table = readLanguageTable(languagesFolder + QStringLiteral("en-us.txt"));
    } catch (const std::exception &e) {
        error = QString::fromStdString(e.what());
    }
    {
        TCatalogue &c = catalogue();
        std::lock_guard guard(c.lock);
        // A failed load leaves an empty fallback, not the earlier one, so missing texts then come
        // from the built-in list. The pointer is copied rather than moved because it is tested
        // again below.
        c.fallback = table ? table : std::make_shared<const TTextTable>();
        // Drops the chosen language as well, so a call after LoadTranslation undoes it; the wanted
        // language has to be loaded afterwards.
        c.current = std::make_shared<const TTextTable>();
    }
    if (table) {
        updateLibraryTexts();
    } else {
        // Reported after the lock is released: the message box can wait for the user, and a mutex
        // held that long would block lookups on other threads meanwhile.
        logLanguageFileProblem(QStringLiteral("English texts not loaded: %1").arg(error));
        ShowInfoMessage(error);
    }
    return bool(table);
}

// Looks beside the program first, then in the share folder of an installed tree, and returns the
// path with a slash at its end. When neither folder exists the first path is returned all the
// same, so a load that follows fails with a message naming it. Without an application object the
// current folder stands in for the program's.
QString TResourceManager::LanguagesFolder()
{
    const QString programFolder =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    const QString beside = programFolder + QStringLiteral("/Languages/");
    if (QFileInfo(beside).isDir())
        return beside;
    // For a program in /usr/bin this resolves to a folder under /usr/share. cleanPath removes the
    // ".." and leaves no slash at the end, which is why one is added on return.
    const QString installed = QDir::cleanPath(programFolder + QStringLiteral("/../share/quarvelstone/Languages"));
    if (QFileInfo(installed).isDir())
        return installed + QLatin1Char('/');
    return beside;
}

// Lists the language files of a folder with a caption for each; unreadable entries are logged and
// left out. It reads lines without building a table, so a file with a repeated key is listed here
// and refused by LoadTranslation later.
std::vector<TLanguageFile> TResourceManager::GetAllAvailableLanguages(const QString &languagesFolder)
{
    std::vector<TLanguageFile> result;
    // Folders and broken links named *.txt are listed too, so that they are reported below.
    const QFileInfoList entries =
        QDir(languagesFolder)
            .entryInfoList({QStringLiteral("*.txt")},
                           QDir::Files | QDir::Dirs | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        QStringList lines;
        try {
            lines = readLanguageLines(entry.absoluteFilePath());
        } catch (const std::exception &e) {
            logLanguageFileProblem(QStringLiteral("Language file skipped: %1").arg(QString::fromStdString(e.what())));
            continue;
        }
        QString caption;
        for (const QString &line : lines) {
            auto [key, text] = splitLine(line);
            // Accepts other spellings such as "Caption=". The first such line decides, and its
            // text is taken as written, without unescaping line breaks.
            if (UpperKey(key) == QLatin1String("CAPTION")) {
                caption = text;
                break;
            }
        }
        // Without a caption line, or with an empty one, the file name stands in. The "*.txt"
        // filter guarantees the four characters cut off here: "en-us.txt" becomes "en-us".
        if (caption.isEmpty())
            caption = entry.fileName().chopped(4);
        result.push_back({entry.absoluteFilePath(), caption});
    }
    // Sorted by path without regard to ASCII case, so "a.txt" comes before "B.txt". The entries
    // share their folder, so the file name decides, not the caption.
    std::sort(result.begin(), result.end(), [](const TLanguageFile &a, const TLanguageFile &b) {
        return UpperKey(a.fileName) < UpperKey(b.fileName);
    });
    return result;
}

// Picks, best match first, those of the given file names that suit the codes. For "de" and "AT" it
// wants de-AT, de, AT, en-us and en; with en-us.txt and DE.txt present it returns DE.txt, then
// en-us.txt. Without codes just the two English names are tried.
QStringList TResourceManager::LanguageFileCandidates(const QStringList &fileNamesInFolder, const QString &languageCode,
                                                     const QString &countryCode)
{
    QStringList wanted;
    if (!languageCode.isEmpty() && !countryCode.isEmpty())
        wanted << languageCode + QLatin1Char('-') + countryCode;
    if (!languageCode.isEmpty())
        wanted << languageCode;
    if (!countryCode.isEmpty())
        wanted << countryCode;
    // Added for English codes too, so a name can be wanted twice: "en" with "us" gives en-us, en,
    // us, en-us, en. The contains check below keeps a file from being listed twice.
    wanted << QStringLiteral("en-us") << QStringLiteral("en");

    QStringList result;
    for (const QString &name : wanted) {
        const QString upperName = UpperKey(name + QStringLiteral(".txt"));
        for (const QString &present : fileNamesInFolder) {
            // Compared without ASCII case, yet returned as it stands in the folder, since a
            // case-sensitive file system finds the file by that spelling only. If the match is
            // already in the result the search goes on, so a second file that differs only in case
            // may be added.
            if (UpperKey(present) == upperName && !result.contains(present)) {
                result << present;
                break;
            }
        }
    }
    return result;
}

// Tries the stored file, then the candidates for language and country, until one loads, and
// returns its path. An empty result means that none did and the tables are unchanged. A broken
// file costs a log line and the next one is tried; a stored file that no longer exists is passed
// over without one.
QString TResourceManager::LoadStartupLanguage(const QString &languagesFolder, const QString &storedFile,
                                              const QString &languageCode, const QString &countryCode,
                                              const std::function<void(const QString &)> &storeChoice)
{
    QStringList attempts;
    if (!storedFile.isEmpty() && QFileInfo(storedFile).isFile())
        attempts << storedFile;
    const QStringList present = QDir(languagesFolder).entryList({QStringLiteral("*.txt")}, QDir::Files);
    for (const QString &name : LanguageFileCandidates(present, languageCode, countryCode)) {
        const QString path = QDir(languagesFolder).absoluteFilePath(name);
        // Keeps the stored file from being tried a second time after it failed. Paths are compared
        // as text, so this works when it was stored in the same absolute form.
        if (!attempts.contains(path))
            attempts << path;
    }
    for (const QString &path : attempts) {
        // Called before the load, so a path that then fails has already been handed over and is
        // followed by the next one tried. If no file loads, the last path tried was the last one
        // handed over. An empty function is allowed.
        if (storeChoice)
            storeChoice(path);
        QString error;
        if (LoadTranslation(path, &error))
            return path;
        logLanguageFileProblem(QStringLiteral("Language file not loaded: %1").arg(error));
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// FormatText

namespace {

// Caps on the numbers of a placeholder, so that an edited pattern cannot ask for huge texts.
constexpr int kMaxFieldWidth = 1024;
// Limits the decimals of %f and %n, the least number of digits of whole numbers and the length of
// %s: "%.100s" keeps 64 characters.
constexpr int kMaxPrecision = 64;
// For %f and %n without a precision: 3.14159 shows as 3.14.
constexpr int kDefaultFloatPrecision = 2;

// The parsed form of an optional index with colon, a minus sign, a width, a point with a
// precision, and a type letter. "%1:-8.3d" gives index 1, leftAlign, width 8, precision 3 and type
// d.
struct TPlaceholder {
    int index = -1; // explicit argument index, -1 for the next one
    bool leftAlign = false;
    int width = 0;
    // -1 means not given, which differs from 0: "%.0f" shows no decimals, "%f" shows two.
    int precision = -1;
    QChar type;
};

// Reads a run of digits at pos; returns -1 when there is none. The value is capped.
int readNumber(const QString &pattern, qsizetype &pos, int cap)
{
    if (pos >= pattern.size() || pattern[pos] < QLatin1Char('0') || pattern[pos] > QLatin1Char('9'))
        return -1;
    qint64 value = 0;
    while (pos < pattern.size() && pattern[pos] >= QLatin1Char('0') && pattern[pos] <= QLatin1Char('9')) {
        // Capped at each digit, so even a very long run cannot overflow: with the cap 1024,
        // "99999" goes 9, 99, 999, 1024, 1024. Digits beyond the cap are still consumed, otherwise
        // the next one would be taken for the type letter.
        value = std::min<qint64>(value * 10 + (pattern[pos].unicode() - '0'), cap);
        ++pos;
    }
    return int(value);
}

// Parses the placeholder after the "%" at pos; on success pos stands after its type letter.
bool parsePlaceholder(const QString &pattern, qsizetype &pos, TPlaceholder &ph)
{
    // Works on a copy of the position: on failure pos must still stand right after the "%",
    // because FormatText then copies the following characters as plain text from there.
    qsizetype p = pos;
    const qsizetype digitsStart = p;
    // A leading number may be an index or a width, and only a ":" after it tells. "%1:s" sets
    // index 1; in "%1.0n" no ":" follows, so the position goes back and the 1 is read again as the
    // width.
    const int number = readNumber(pattern, p, kMaxFieldWidth);
    if (number >= 0 && p < pattern.size() && pattern[p] == QLatin1Char(':')) {
        ph.index = number;
        ++p;
    } else {
        p = digitsStart;
    }
    if (p < pattern.size() && pattern[p] == QLatin1Char('-')) {
        ph.leftAlign = true;
        ++p;
    }
    ph.width = std::max(0, readNumber(pattern, p, kMaxFieldWidth));
    if (p < pattern.size() && pattern[p] == QLatin1Char('.')) {
        ++p;
        ph.precision = std::max(0, readNumber(pattern, p, kMaxPrecision));
    }
    if (p >= pattern.size())
        return false;
    const QChar type = pattern[p].toLower();
    // Another character here makes this plain text: in "50 % mehr" the "%" is followed by a space
    // and shows as it is.
    if (!QStringLiteral("dusxfn").contains(type))
        return false;
    ph.type = type;
    pos = p + 1;
    return true;
}

// Booleans and QChar are not listed: with %d they fall back to their own text, so true shows as
// "true".
bool isIntegerType(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar: return true;
    default: return false;
    }
}

bool isFloatType(const QVariant &v)
{
    return v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float;
}

// The argument as a whole number: integers, floats without a fraction and texts of digits.
bool toWholeNumber(const QVariant &v, qint64 &out)
{
    bool ok = false;
    if (isIntegerType(v)) {
        out = v.toLongLong(&ok);
        if (!ok && v.typeId() == QMetaType::ULongLong) { // above the signed range: keep the bits
            out = qint64(v.toULongLong());
            ok = true;
        }
        return ok;
    }
    if (isFloatType(v)) {
        const double d = v.toDouble();
        // A number with a fraction is refused, not rounded: 3.0 gives 3, while 3.5 shows as its
        // own text. The limit 9.2e18 lies just under 2^63, about 9.223e18, from where on the cast
        // to qint64 is undefined; isfinite keeps out infinity and NaN.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18) {
            out = qint64(d);
            return true;
        }
        return false;
    }
    if (v.typeId() == QMetaType::QString) {
        out = v.toString().trimmed().toLongLong(&ok);
        return ok;
    }
    return false;
}

// Serves %f and %n. Texts are read with a decimal point whatever the locale, so "1.5" is taken,
// while "1,5" is refused and shown as written. Whole numbers above 2^53 may lose their last digits
// in a double.
bool toFloatNumber(const QVariant &v, double &out)
{
    bool ok = false;
    if (isIntegerType(v) || isFloatType(v)) {
        out = v.toDouble(&ok);
        return ok;
    }
    if (v.typeId() == QMetaType::QString) {
        out = v.toString().trimmed().toDouble(&ok);
        return ok;
    }
    return false;
}

// Fills whole numbers with zeros up to the precision, not counting the sign: "-7" with 3 gives
// "-007". The sign is taken off first, or the zeros would stand before it. Longer numbers are not
// shortened, and a precision of -1 adds nothing.
QString zeroPadded(QString digits, int precision)
{
    const bool negative = digits.startsWith(QLatin1Char('-'));
    if (negative)
        digits.remove(0, 1);
    if (digits.size() < precision)
        digits.prepend(QString(precision - digits.size(), QLatin1Char('0')));
    return negative ? QLatin1Char('-') + digits : digits;
}

// Formats one argument by its type letter, without the width, which FormatText adds. A case whose
// conversion fails leaves the switch and ends at the last line, so a name passed to %d still
// appears.
QString formatArgument(const TPlaceholder &ph, const QVariant &arg)
{
    qint64 whole = 0;
    double number = 0;
    switch (ph.type.unicode()) {
    case 'd':
        if (toWholeNumber(arg, whole))
            return zeroPadded(QString::number(whole), ph.precision);
        break;
    case 'u':
        if (toWholeNumber(arg, whole)) {
            // Negative values show as the unsigned number of the same bits, 32-bit when they fit.
            const quint64 bits = whole < 0 && whole >= INT32_MIN ? quint64(quint32(qint32(whole))) : quint64(whole);
            // -1 shows as 4294967295 even when it came from a 64-bit variable, since just the
            // value is looked at. -2147483649 no longer fits 32 bits and shows as
            // 18446744071562067967.
            return zeroPadded(QString::number(bits), ph.precision);
        }
        break;
    case 'x':
        if (toWholeNumber(arg, whole)) {
            // The same choice of bits as for u: -1 gives FFFFFFFF, and 255 with precision 4 gives
            // 00FF.
            const quint64 bits = whole < 0 && whole >= INT32_MIN ? quint64(quint32(qint32(whole))) : quint64(whole);
            return zeroPadded(QString::number(bits, 16).toUpper(), ph.precision);
        }
        break;
    case 'f':
    case 'n':
        if (toFloatNumber(arg, number)) {
            // A default-constructed QLocale is the program's default locale, so decimal and group
            // signs follow it. The grouping option is set either way explicitly: 1234567.891 in
            // English gives 1234567.89 for f and 1,234,567.89 for n.
            QLocale locale;
            locale.setNumberOptions(ph.type == QLatin1Char('n') ? locale.numberOptions() & ~QLocale::OmitGroupSeparator
                                                                : locale.numberOptions() | QLocale::OmitGroupSeparator);
            return locale.toString(number, 'f', ph.precision >= 0 ? ph.precision : kDefaultFloatPrecision);
        }
        break;
    case 's': {
        const QString text = arg.toString();
        // Here the precision is a maximum length: "%.3s" with "Album" gives "Alb".
        return ph.precision >= 0 ? text.left(ph.precision) : text;
    }
    }
    return arg.toString(); // an argument of the wrong kind shows as its own text
}

} // namespace

// Copies the pattern and puts the arguments in place of the placeholders. A faulty pattern raises
// no error: what does not parse or has no argument stays visible as text. Inserted arguments are
// not scanned again, so a file name containing "%s" comes out unchanged.
QString FormatText(const QString &pattern, const QVariantList &args)
{
    QString out;
    out.reserve(pattern.size());
    qsizetype nextArg = 0;
    qsizetype pos = 0;
    while (pos < pattern.size()) {
        const QChar c = pattern[pos];
        if (c != QLatin1Char('%')) {
            out += c;
            ++pos;
            continue;
        }
        const qsizetype start = pos++;
        // Tested before the parsing, so "%%" gives one "%" and uses up no argument.
        if (pos < pattern.size() && pattern[pos] == QLatin1Char('%')) {
            out += QLatin1Char('%');
            ++pos;
            continue;
        }
        TPlaceholder ph;
        if (!parsePlaceholder(pattern, pos, ph)) {
            out += QLatin1Char('%'); // not a placeholder: the text goes on after the "%"
            continue;
        }
        // Explicit indexes count from 0, so "%0:s" is the first argument. This lets a translation
        // change the word order without a change to the calling code.
        const qsizetype argIndex = ph.index >= 0 ? ph.index : nextArg;
        // With too few arguments the placeholder is copied as written, from its "%" to its type
        // letter: "%s von %s" with the single argument 3 gives "3 von %s".
        if (argIndex >= args.size()) {
            out += pattern.mid(start, pos - start);
            continue;
        }
        // An explicit index also moves the count: after "%1:s" a plain "%s" takes the argument
        // with index 2.
        nextArg = argIndex + 1;
        const QString text = formatArgument(ph, args[argIndex]);
        // The width is a minimum: "%5d" with 42 gets three spaces. For a longer text the
        // difference is negative, and max turns it into no padding instead of cutting the text.
        const QString padding(std::max<qsizetype>(0, ph.width - text.size()), QLatin1Char(' '));
        out += ph.leftAlign ? text + padding : padding + text;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// The built-in texts

namespace {

// The last table searched, so these texts, German with some English ones, show when neither
// language file has the key. A key may stand here once only, or the first use of the catalogue
// throws. Line breaks are written with a doubled backslash, so that UnescapeText still finds the
// two-character sequence. Placeholders are those of FormatText, and their order and kind must fit
// the arguments the callers pass: "%1.0n" is a grouped number without decimals, and "%%" a literal
// percent sign.
const TBuiltInText kBuiltInTexts[] = {
    {"MSG_UNKNOWNERROR", "Unbekannter Fehler"},
    {"MSG_REPLAY_FAILED", "Wiedergabe für Datei \"%s\" fehlgeschlagen, Fehlercode: %d"},
    {"MSG_FQS_STARTED", "Schnellsuche gestartet"},
    {"MSG_NONEXISTING", "Die Datei existiert nicht"},
    {"MSG_DAY", "Tag"},
    {"MSG_DAYS", "Tage"},
    {"MSG_ERR_UPDATE", "Update konnte nicht durchgeführt werden, das SQL-Script wurde nicht gefunden. Bitte "
                       "installieren Sie das Programm neu oder wenden Sie sich an den Hersteller."},
    {"MSG_VERSIONMISMATCH",
     "Datenversion (%d) passt nicht zur Programmversion (%s/%d). Bitten wenden Sie sich an den Hersteller."},
    {"MSG_READONLY", "Die Datei ist schreibgeschützt oder wird von einem anderen Programm verwendet."},
    {"MSG_PICTURE_FILE_ICON", "Dateisymbol (32x32 PNG)"},
    {"MSG_PICTURE_OTHER_FILE_ICON", "Anderes Dateisymbol"},
    {"MSG_PICTURE_COVER_FRONT", "Cover (Vorderseite)"},
    {"MSG_PICTURE_COVER_BACK", "Cover (Rückseite)"},
    {"MSG_PICTURE_LEAFLET_PAGE", "Beiheftseite"},
    {"MSG_PICTURE_MEDIA_LABEL", "Medienetikett"},
    {"MSG_PICTURE_LEAD_ARTIST", "Hauptinterpret"},
    {"MSG_PICTURE_ARTIST_PERFORMER", "Interpret"},
    {"MSG_PICTURE_PIC_CONDUCTOR", "Dirigent"},
    {"MSG_PICTURE_BAND_ORCHESTRA", "Band/Orchester"},
    {"MSG_PICTURE_COMPOSER", "Komponist"},
    {"MSG_PICTURE_LYRICIST", "Texter"},
    {"MSG_PICTURE_RECORDING_LOCATION", "Aufnahmeort"},
    {"MSG_PICTURE_DURING_RECORDING", "Während der Aufnahme"},
    {"MSG_PICTURE_DURING_PERFORMANCE", "Während der Aufführung"},
    {"MSG_PICTURE_MOVIE_VIDEO_SCREEN_CAPTURE", "Film-/Video-Bildschirmfoto"},
    {"MSG_PICTURE_A_BRIGHT_COLOURED_FISH", "Finish"},
    {"MSG_PICTURE_ILLUSTRATION", "Illustration"},
    {"MSG_PICTURE_BAND_ARTIST_LOGOTYPE", "Logo der Band/des Interpreten"},
    {"MSG_PICTURE_PUBLISHER_STUDIO_LOGOTYPE", "Logo des Verlags/Studios"},
    {"MSG_PICTURE_OTHER", "Sonstiges"},
    {"MSG_FILENAME", "Dateiname"},
    {"MSG_FILESIZE", "Dateigröße"},
    {"MSG_FILEDATE", "Dateidatum"},
    {"MSG_BITRATE", "Bitrate"},
    {"MSG_CORR_BITRATE", "Tatsächliche Bitrate"},
    {"MSG_FILEPATH", "Pfad"},
    {"MSG_FILENAMEANDPATH", "Dateiname und Pfad"},
    {"MSG_DURATION", "Laufzeit"},
    {"MSG_ACTUALDURATION", "Tatsächliche Laufzeit"},
    {"MSG_ARTIST", "Interpret"},
    {"MSG_Status", "Status"},
    {"MSG_ALBUM", "Album"},
    {"MSG_TITLE", "Titel"},
    {"MSG_Import", "Importieren"},
    {"MSG_EXIT", "Beenden"},
    {"MSG_SHOW_SPECTRUM", "Frequenzspektrum anzeigen"},
    {"MSG_SAVE", "Speichern"},
    {"MSG_DELETE", "Löschen"},
    {"MSG_SHOWFAKE", "Fakes anzeigen"},
    {"MSG_SHOWCORRUPTED", "Defekte Dateien anzeigen"},
    {"MSG_SHOWUNANALYZED", "Nicht lesbare Dateien anzeigen"},
    {"MSG_SHOWOK", "Gute Dateien anzeigen"},
    {"MSG_SELECT_DIR", "Ordner auswählen"},
    {"MSG_WAIT_FOR_BACKGROUND_PROCESSES", "Bitte warten, Hintergrundprozesse werden beendet..."},
    {"MSG_SPECTRUM", "Frequenzspektrum für %s"},
    {"MSG_IMPORT_FILES", "Dateien importieren"},
    {"MSG_IMPORT_FILES_MENU", "Dateien importieren..."},
    {"MSG_SELECT", "Auswählen"},
    {"MSG_RECURSE_SUBFOLDER", "Unterordner einbeziehen"},
    {"MSG_LIMIT_FILETYPES", "Dateitypen einschränken"},
    {"MSG_OK", "OK"},
    {"MSG_CANCEL", "Abbrechen"},
    {"MSG_YES", "Ja"},
    {"MSG_NO", "Nein"},
    {"MSG_CONFIRMATION", "Bestätigung"},
    {"MSG_ERROR", "Fehler"},
    {"MSG_WARN", "Warning"},
    {"MSG_HELP", "Hilfe"},
    {"MSG_QUIT_APP", "%s beenden"},
    {"MSG_CLOSE_WINDOW", "Fenster schließen"},
    {"MSG_HIDE", "%s verbergen"},
    {"MSG_HIDE_OTHER", "Andere verbergen"},
    {"MSG_SERVICES", "Dienste"},
    {"MSG_SHOW_ALL", "Alle anzeigen"},
    {"MSG_WINDOW", "Fenster"},
    {"MSG_APPLICATION", "Anwendung"},
    {"MSG_SOURCE_DIRECTORY", "Quellordner"},
    {"MSG_DELETE_FILES", "Dateien löschen"},
    {"MSG_DELETE_FILES_INSTRUCTION", "Bitte wählen Sie, welche Dateien gelöscht werden sollen:"},
    {"MSG_DELETE_SELECTED", "Markierte Dateien löschen"},
    {"MSG_DELETE_SELECTED_N", "%1.0n markierte Dateien werden gelöscht"},
    {"MSG_DELETE_SELECTED_1", "1 markierte Datei wird gelöscht"},
    {"MSG_DELETE_FAKES", "Angezeigte Fakes löschen"},
    {"MSG_DELETE_FAKES_N", "%1.0n angezeigte Fake-Dateien werden gelöscht"},
    {"MSG_DELETE_FAKES_1", "1 angezeigte Fake-Datei wird gelöscht"},
    {"MSG_DELETE_VISIBLE", "Angezeigte Dateien löschen"},
    {"MSG_DELETE_VISIBLE_N", "%1.0n angezeigte Dateien werden gelöscht"},
    {"MSG_DELETE_VISIBLE_1", "1 angezeigte Datei wird gelöscht"},
    {"MSG_FAILED_TO_DELETE", "Folgende Dateien konnten nicht gelöscht werden:"},
    {"MSG_FAILED_TO_DELETE_MORE", "...und %1.0n weitere"},
    {"MSG_CONFIRM_DELETE_N", "Möchten Sie wirklich %1.0n Dateien löschen?"},
    {"MSG_CONFIRM_DELETE_1", "Möchten Sie die Datei wirklich löschen?"},
    {"MSG_CONFIRM_DELETE_PERMANENT_1",
     "Möchten Sie die Datei wirklich endgültig löschen (kann nicht rückgängig gemacht werden)?"},
    {"MSG_CONFIRM_DELETE_PERMANENT_N",
     "Möchten Sie wirklich %1.0n Dateien endgültig löschen (kann nicht rückgängig gemacht werden)?"},
    {"MSG_PREV_TRACK", "Vorheriger Titel"},
    {"MSG_NEXT_TRACK", "Nächster Titel"},
    {"MSG_STOP", "Stopp"},
    {"MSG_PLAYPAUSE", "Wiedergabe/Pause"},
    {"MSG_VOLUME", "Lautstärke"},
    {"MSG_WAIT_FOR_SCAN_FOLDERS", "Ordner werden durchsucht..."},
    {"MSG_NO_UNDO", "Dies kann nicht rückgängig gemacht werden!"},
    {"MSG_DELETE_FOLDER_FILES", "Ordner: %s"},
    {"MSG_FILES_GO_TO_TRASH", "Die Dateien kommen in den Papierkorb und lassen sich von dort wiederherstellen."},
    {"MSG_REMOVE_FROM_DB_NOTE", "Die Dateien werden nur aus der Datenbank entfernt, nicht vom Datenträger gelöscht."},
    {"MSG_REMOVE_FROM_DB", "Aus der Datenbank entfernen"},
    {"MSG_SETTINGS", "Einstellungen"},
    {"MSG_THEME", "Design"},
    {"MSG_LANGUAGE", "Sprache"},
    {"MSG_SHOW_TRACKS_IN_SUBFOLDER", "Titel in Unterordnern anzeigen"},
    {"MSG_ALL_MUSICFILES", "Alle Musikdateien"},
    {"MSG_FAKE_FILE", "Mr. Brindle sagt: FAKE! Die tatsächliche Bitrate (%d) liegt unter der angegebenen Bitrate (%d)"},
    {"MSG_CORRUPTED_FILE", "Mr. Brindle sagt: DEFEKT! Die tatsächliche Laufzeit (%s) stimmt nicht mit der angegebenen "
                           "Laufzeit (%s) überein."},
    {"MSG_UNANALYZED_FILE", "Die Datei konnte nicht analysiert werden."},
    {"MSG_OK_FILE", "Mr. Brindle sagt: Die Datei sieht gut aus."},
    {"MSG_SELECT_COLUMNS", "Spalten auswählen"},
    {"MSG_MOVE_UP", "Nach oben"},
    {"MSG_MOVE_DOWN", "Nach unten"},
    {"MSG_AUDIODEVICE", "Audiogerät"},
    {"MSG_TIMESTATS", "Verstrichen: %s, verbleibend: %s"},
    {"CALCULATING_REMAINING_TIME", "Berechne verbleibende Zeit..."},
    {"MSG_FILES_FOUND", "%s Dateien gefunden"},
    {"MSG_IMPORT_PROGRESS", "%s von %s Dateien analysiert"},
    {"MSG_SPECTROGRAM_PROGRESS", "%s von %s Frequenzspektren gespeichert"},
    {"MSG_CTRL", "Strg"},
    {"MSG_CLEAR_FREQUENCY_SPECTRUM_CACHE", "Zwischenspeicher der Frequenzspektren leeren"},
    {"MSG_CLEAR_FREQUENCY_SPECTRUM_CACHE_CONFIRM",
     "Möchten Sie den Zwischenspeicher der Frequenzspektren wirklich leeren?"},
    {"MSG_LEFT", "Links"},
    {"MSG_RIGHT", "Rechts"},
    {"MSG_SPACE", "Leertaste"},
    {"MSG_SHIFT", "Umschalt"},
    {"MSG_NAME", "Name"},
    {"MSG_COUNT", "Anzahl"},
    {"MSG_FAKE_FILE_1", "%s Fake"},
    {"MSG_FAKE_FILE_N", "%s Fakes"},
    {"MSG_CORRUPTED_FILE_1", "%s korrupte Datei"},
    {"MSG_CORRUPTED_FILE_N", "%s korrupte Dateien"},
    {"MSG_UNANALYZED_FILE_1", "%s nicht lesbare Datei"},
    {"MSG_UNANALYZED_FILE_N", "%s nicht lesbare Dateien"},
    {"MSG_PROCESS_ALL", "Alle Dateien"},
    {"MSG_PROCESS_VISIBLE", "Angezeigte Dateien"},
    {"MSG_PROCESS_SELECTED", "Markierte Dateien"},
    {"MSG_PROCESS", "Verarbeite %s"},
    {"MSG_RENAME_FILE", "Umbenennen: Dateiname+%s"},
    {"MSG_RENAME_FILE_PREFIX", "Umbenennen: %s+Dateiname"},
    {"MSG_COPY_TO", "Kopieren nach"},
    {"MSG_MOVE_TO", "Verschieben nach"},
    {"MSG_AUTOSIZE_COLUMNS", "Spaltenbreiten anpassen"},
    {"MSG_PREV", "Zurück"},
    {"MSG_NEXT", "Weiter"},
    {"MSG_RUN", "Ausführen"},
    {"MSG_NOT_PROCESSED_FILE", "Die Datei wurde noch nicht verarbeitet."},
    {"MSG_WIPE_DATABASE", "Datenbank leeren"},
    {"MSG_CONFIRM_WIPE_DATABASE", "Möchten Sie wirklich alle Einträge aus der Datenbank entfernen?"},
    {"MSG_WIZARD_SCOPE", "Auswahl"},
    {"MSG_WIZARD_FAKES", "Fakes"},
    {"MSG_WIZARD_CORRUPTED", "Defekte Dateien"},
    {"MSG_WIZARD_UNANALYZED", "Nicht lesbare Dateien"},
    {"MSG_WIZARD_HEADER", "Aufräum-Assistent"},
    {"MSG_WIZARD_CAPTION_SCOPE", "Welche Dateien sollen verarbeitet werden?"},
    {"MSG_WIZARD_CAPTION_FAKES", "Was soll mit den Fakes geschehen?"},
    {"MSG_WIZARD_CAPTION_CORRUPED", "Was soll mit den defekten Dateien geschehen?"},
    {"MSG_WIZARD_CAPTION_UNANALYZED", "Was soll mit den nicht lesbaren Dateien geschehen?"},
    {"MSG_WIZARD_CAPTION_PROGRESS", "Die Aufgaben werden ausgeführt..."},
    {"MSG_PROGRESS", "Fortschritt"},
    {"MSG_SUCCESS", "Alle Aufgaben wurden erfolgreich ausgeführt."},
    {"MSG_SUCCESS_INFO", "Vorgang abgeschlossen"},
    {"MSG_FAILURE", "Leider sind Fehler aufgetreten."},
    {"MSG_FAILURE_INFO_1", "Leider ist 1 Fehler aufgetreten."},
    {"MSG_FAILURE_INFO_N", "Leider sind %s Fehler aufgetreten."},
    {"MSG_FAILURE_MORE", "Klicken Sie auf \"Info\", um die Details anzuzeigen."},
    {"MSG_INFO", "Info"},
    {"MSG_NOT_PROCESSED_YET_1", "1 Datei wurde bisher noch nicht verarbeitet."},
    {"MSG_NOT_PROCESSED_YET_N", "%s Dateien wurden bisher noch nicht verarbeitet."},
    {"MSG_STATS_1", "Mr. Brindle hat bisher 1 Datei analysiert."},
    {"MSG_STATS_N", "Mr. Brindle hat bisher %s Dateien analysiert."},
    {"MSG_SKIPPED_NAME_1",
     "1 Datei wurde nicht importiert: ihr Name ist kein gültiges UTF-8, und der Katalog kann ihn nicht halten:"},
    {"MSG_SKIPPED_NAME_N",
     "%s Dateien wurden nicht importiert: ihre Namen sind kein gültiges UTF-8, und der Katalog kann sie nicht halten:"},
    {"MSG_STATS_RESULTS", "Ergebnisse:"},
    {"MSG_ALL_OK", "Alle Dateien sehen gut aus!\\r\\n\\r\\nHerzlichen Glückwunsch!"},
    {"MSG_PROCESSING_SPECTRUM", "Frequenzspektrum wird berechnet..."},
    {"MSG_FAILED_TO_COMP_SPECTRUM", "Das Frequenzspektrum konnte nicht berechnet werden."},
    {"MSG_OPEN_WIDTH_WINDOWS_EXPLORER", "Im Dateimanager öffnen"},
    {"MSG_CLOSE", "Schließen"},
    {"MSG_RENAME_FAILED", "Umbenennen fehlgeschlagen"},
    {"MSG_COPY_FAILED", "Kopieren fehlgeschlagen"},
    {"MSG_MOVE_FAILED", "Verschieben fehlgeschlagen"},
    {"MSG_PLAYLIST_FAILED", "Wiedergabeliste fehlgeschlagen"},
    {"MSG_COMMIT_CANCELLED", "Der Vorgang wurde abgebrochen."},
    {"MSG_BATCH_CANCELLED", "Abgebrochen nach %s von %s Dateien. Die bearbeiteten Dateien behalten ihre Änderungen, "
                            "die übrigen sind unverändert."},
    {"MSG_BATCH_NOT_STORED", "Der Katalog konnte die Änderungen nicht speichern (%s). Der Befehl wurde nach %s von %s "
                             "Dateien angehalten; der Katalog enthält die Änderungen der ersten %s."},
    {"MSG_BATCH_NOT_PLANNED", "Der Befehl wurde vor Datei %s von %s angehalten: Die Liste seiner nächsten "
                              "Dateioperationen konnte nicht auf den Datenträger geschrieben werden (%s). Diese "
                              "Datei und die folgenden blieben unberührt."},
    {"MSG_IMPORT_NOT_STORED",
     "Der Import wurde angehalten: Der Katalog konnte seine Zeilen nicht speichern (%s).\\r\\n\\r\\nKatalog: "
     "%s\\r\\n\\r\\nDie "
     "Zeilen von %s Dateien sind gespeichert und bleiben erhalten; jene, deren Tags oder Analyse den Katalog nicht "
     "erreicht haben, erscheinen als nicht analysiert. Die übrigen %s gefundenen Dateien wurden nicht gespeichert. "
     "Sobald der Katalog wieder beschrieben werden kann, importieren Sie den Ordner erneut und aktualisieren Sie die "
     "als nicht analysiert gezeigten Dateien."},
    {"MSG_CATALOGUE_DAMAGE_NOTED", "Teile davon erwiesen sich beim Lesen als beschädigt"},
    {"MSG_CATALOGUE_FILE_DAMAGED", "die Datei ist beschädigt"},
    {"MSG_CATALOGUE_DAMAGED",
     "Der Katalog %s kann so nicht verwendet werden: %s.\\r\\n\\r\\nJa: Das Programm legt einen neuen Katalog an und "
     "übernimmt in ihn jede Zeile und jede Einstellung, die sich noch lesen lässt. Die beschädigte Datei wird "
     "unverändert unter diesem Namen aufbewahrt:\\r\\n%s\\r\\n\\r\\nNein: Das Programm endet jetzt, ohne etwas zu "
     "ändern; die beschädigte Datei bleibt, wo sie ist."},
    {"MSG_CATALOGUE_NOT_A_DATABASE", "sie ist keine Katalogdatei, oder ihr Anfang ist beschädigt"},
    {"MSG_CATALOGUE_KEPT_AS", "Der beschädigte Katalog wird unverändert unter diesem Namen aufbewahrt:\\r\\n%s"},
    {"MSG_CATALOGUE_ROWS_ALL", "Alle %s Zeilen wurden in den neuen Katalog übernommen."},
    {"MSG_CATALOGUE_ROWS_PART",
     "%s Zeilen wurden in den neuen Katalog übernommen. Mindestens %s Zeilen lagen in beschädigten Teilen der Datei "
     "und konnten nicht gelesen werden; importieren Sie diese Ordner erneut, um sie zurückzuholen:\\r\\n%s"},
    {"MSG_CATALOGUE_MORE_FOLDERS", "... und %s weitere Ordner"},
    {"MSG_CATALOGUE_ROWS_PART_UNKNOWN",
     "%s Zeilen wurden in den neuen Katalog übernommen. Zeilen in beschädigten Teilen der Datei konnten nicht gelesen "
     "werden: Importieren Sie Ihre Musikordner erneut, um die fehlenden zurückzuholen."},
    {"MSG_CATALOGUE_ROWS_NONE", "Aus ihm konnte keine Zeile gelesen werden: Der neue Katalog beginnt leer. Importieren "
                                "Sie Ihre Musikordner erneut, um ihn zu füllen."},
    {"MSG_CATALOGUE_ROWS_FAILED", "Aus ihm konnte keine Zeile übernommen werden (%s): Der neue Katalog beginnt leer. "
                                  "Importieren Sie Ihre Musikordner erneut, um ihn zu füllen."},
    {"MSG_CATALOGUE_SETTINGS_ALL", "Auch alle Einstellungen wurden übernommen."},
    {"MSG_CATALOGUE_SETTINGS_PART",
     "Diese Einstellungen konnten nicht gelesen werden und beginnen wieder mit ihren Vorgaben: %s."},
    {"MSG_CATALOGUE_SETTINGS_PART_UNKNOWN",
     "Nicht jede Einstellung konnte gelesen werden, und welche, ist nicht bekannt: Diese Teile des Programms beginnen "
     "womöglich wieder mit ihren Vorgaben: %s."},
    {"MSG_SETTINGS_OPTIONS", "Optionen (Einstellungsdialog, Filterschalter, letzter Ordner, Fensteraufteilung)"},
    {"MSG_SETTINGS_GRID_COLUMNS", "Spalten der Dateiliste"},
    {"MSG_SETTINGS_USER_BUTTONS", "benutzerdefinierte Schaltflächen"},
    {"MSG_SETTINGS_WINDOW_PLACES", "Fensterpositionen und -größen"},
    {"MSG_SETTINGS_RECENT_FOLDERS", "zuletzt verwendete Ordner"},
    {"MSG_SETTINGS_DIALOG_CHOICES", "in Dialogen gemerkte Auswahlen"},
    {"MSG_CATALOGUE_HELD_BY_IMPORT",
     "Der Katalog %s wird gerade vom Importprogramm verwendet (qv-import, Prozess %s). Starten Sie Quarvelstone "
     "erneut, sobald der Import beendet ist; dieser Start endet, ohne etwas zu ändern."},
    {"MSG_CATALOGUE_HELD_BY_PROGRAM",
     "Der Katalog %s wird gerade von einem anderen Programm verwendet (%s, Prozess %s). Starten Sie Quarvelstone "
     "erneut, sobald dieses Programm beendet ist; dieser Start endet, ohne etwas zu ändern."},
    {"MSG_CATALOGUE_IN_USE",
     "Der Katalog %s wird gerade von einem anderen Programm verwendet: einem Quarvelstone-Fenster oder seinem "
     "Importprogramm. Wechseln Sie zu diesem Fenster, oder starten Sie Quarvelstone erneut, sobald der Import beendet "
     "ist; dieser Start endet, ohne etwas zu ändern."},
    {"MSG_CATALOGUE_NOT_KEPT",
     "Der beschädigte Katalog %s konnte nicht als %s beiseitegelegt werden; es wurde nichts geändert."},
    {"MSG_CATALOGUE_FOREIGN",
     "Die Datei %s ist kein Katalog von Quarvelstone: Sie enthält die Datenbank eines anderen Programms (ihre "
     "Tabellen: %s). Sie wurde nicht verändert. Verschieben oder benennen Sie sie um und starten Sie Quarvelstone "
     "erneut, das dort dann einen neuen Katalog anlegt; dieser Start endet, ohne etwas zu ändern."},
    {"MSG_CATALOGUE_IS_FOLDER",
     "Der Katalog %s ist ein Ordner, keine Datei. Verschieben oder benennen Sie diesen Ordner um und "
     "starten Sie Quarvelstone erneut; dieser Start endet, ohne etwas zu ändern."},
    {"MSG_CATALOGUE_DANGLING_LINK",
     "Der Katalog %s ist eine Verknüpfung auf %s, das es nicht gibt (ein nicht angeschlossenes Laufwerk "
     "oder eine verschobene Datei). Schließen Sie das Laufwerk an oder reparieren Sie die Verknüpfung und "
     "starten Sie Quarvelstone erneut; dieser Start endet, ohne etwas zu ändern."},
    {"MSG_CATALOGUE_NOT_MADE",
     "Der neue Katalog %s konnte nicht angelegt werden: %s. Es blieb nichts zurück; schaffen Sie Platz und"
     " starten Sie Quarvelstone erneut."},
    {"MSG_CATALOGUE_DAMAGED_NOW",
     "Der Katalog %s kann nicht mehr verwendet werden: %s. Das Programm ändert ihn nicht mehr.\\r\\n\\r\\nSchließen "
     "Sie das Programm und starten Sie es erneut: Es bewahrt dann die beschädigte Datei unverändert auf und bietet an, "
     "jede noch lesbare Zeile und Einstellung zu übernehmen."},
    {"MSG_CATALOGUE_STEP_FAILED", "Der Katalog %s konnte den letzten Schritt nicht ausführen (%s). Was er zuvor "
                                  "gespeichert hat, bleibt erhalten; dieser Schritt wurde nicht gespeichert."},
    {"MSG_TAG_PUT_BACK", "Der Katalog %s konnte den neuen Wert nicht speichern (%s). Die Datei hat ihren alten Wert "
                         "zurückerhalten, so dass sie und ihre Zeile weiter übereinstimmen:\\r\\n\\r\\n%s"},
    {"MSG_TAG_NOT_IN_CATALOGUE", "Der Katalog %s konnte den neuen Wert nicht speichern (%s), und der alte Wert konnte "
                                 "nicht zurückgeschrieben werden. Die Datei enthält den neuen Wert, ihre Zeile im "
                                 "Katalog noch den alten, bis die Datei erneut importiert wird:\\r\\n\\r\\n%s"},
    {"MSG_CATALOGUE_FILE_READONLY", "die Datei ist schreibgeschützt"},
    {"MSG_CATALOGUE_FOLDER_READONLY", "in ihren Ordner %s kann das Programm nicht schreiben"},
    {"MSG_CATALOGUE_DISK_FULL", "das Laufwerk ihres Ordners %s ist voll"},
    {"MSG_CATALOGUE_READ_ONLY",
     "Der Katalog %s kann nicht geändert werden: %s.\\r\\n\\r\\nDas Programm zeigt, was der Katalog enthält, lehnt "
     "aber jeden Befehl ab, der Dateien oder Zeilen ändern würde (Löschen, Entfernen, Umbenennen, Verschieben, "
     "Tag-Änderungen, Import), bis der Katalog wieder beschrieben werden kann."},
    {"MSG_CATALOGUE_REFUSES", "Dieser Befehl wird abgelehnt: Der Katalog %s kann nicht geändert werden (%s), seine "
                              "Zeilen könnten den Änderungen der Dateien nicht folgen. Es wurde nichts geändert."},
    {"MSG_ALREADY_RUNNING", "Quarvelstone läuft bereits mit dem Katalog %s. Wechseln Sie zu seinem Fenster; dieser "
                            "zweite Start endet, ohne etwas zu ändern."},
    {"MSG_SESSION_NOT_STORED",
     "Der Katalog %s konnte Ordner, Filter und Fensteraufteilung dieser Sitzung nicht speichern (%s). Der nächste "
     "Start verwendet die zuvor gespeicherten; die Zeilen des Katalogs sind davon nicht betroffen."},
    {"MSG_REWRITE_CHANGED_SINCE",
     "Das Speichern von \"%s\", begonnen am %s, wurde abgebrochen, als das Programm endete, und ein anderes Programm "
     "hat die Datei seitdem geändert. Die Datei blieb so, wie jenes Programm sie hinterlassen hat."},
    {"MSG_REWRITE_REPLACED",
     "Das Speichern von \"%s\", begonnen am %s, wurde abgebrochen, als das Programm endete, "
     "und eine andere Datei trägt seitdem ihren Namen. Diese Datei blieb, wie sie ist; falls die "
     "Datei, die gespeichert wurde, unter einem anderen Namen noch besteht, kann sie beschädigt "
     "sein."},
    {"MSG_REWRITE_NOT_FOUND",
     "Das Speichern von \"%s\", begonnen am %s, wurde abgebrochen, als das Programm endete, und die Datei ist nicht "
     "mehr dort: Ihr Ordner wurde vielleicht umbenannt oder verschoben, oder ihr Laufwerk ist nicht angeschlossen. Wo "
     "immer die Datei jetzt ist, kann sie beschädigt sein."},
    {"MSG_REWRITE_COPY_DAMAGED",
     "Das Speichern von \"%s\", begonnen am %s, wurde abgebrochen, als das Programm endete, und hat die Datei halb "
     "geschrieben hinterlassen; die Kopie ihres alten Inhalts stimmt nicht mehr mit dem überein, was das Speichern "
     "notiert hatte. Die Datei blieb, wie sie ist, und kann beschädigt sein."},
    {"MSG_REWRITE_NOT_PUT_BACK",
     "Das Speichern von \"%s\", begonnen am %s, wurde abgebrochen, als das Programm endete, und hat die Datei halb "
     "geschrieben hinterlassen. Sie konnte nicht wiederhergestellt werden (%s); der nächste Start versucht es erneut."},
    {"MSG_REWRITE_COPY_WHOLE", "Die Datei, wie sie vor dem Speichern war, ist aufbewahrt in \"%s\"."},
    {"MSG_REWRITE_COPY_PART",
     "Der Teil der Datei, den das Speichern zu überschreiben begonnen hatte (ihr alter Inhalt ab Byte %s), ist "
     "aufbewahrt in \"%s\"; die Bytes davor hat das Speichern nicht verändert."},
    {"MSG_FILENAME_MODIFICATION_AT_END", "Am Ende des Dateinamens"},
    {"MSG_FILENAME_MODIFICATION_AT_BEGIN", "Am Anfang des Dateinamens"},
    {"MSG_WIZARD_OPTIONS", "Optionen"},
    {"MSG_WIZARD_CAPTION_OPTIONS", "Wie sollen Dateinamen geändert werden?"},
    {"MSG_CHECK_FILE_EXISTS", "Prüfen, ob Dateien noch existieren"},
    {"MSG_MARKER_FAKE", "[FAKE %s]"},
    {"MSG_MARKER_REAL", "[ECHT %s]"},
    {"MSG_MARKER_DEFECTIVE", "[DEFEKT]"},
    {"MSG_MARKER_CORRUPTED", "[KORRUPT]"},
    {"MSG_ABOUT_CONTRIBURORS", "Mitwirkende"},
    {"MSG_ABOUT_IDEA_ICONS", "Idee und Symbole"},
    {"MSG_ABOUT_PROGRAM", "Programm"},
    {"MSG_ABOUT_TRANSLATIONS", "Übersetzungen"},
    {"MSG_ABOUT_LIBRARIES", "Bibliotheken"},
    {"MSG_ABOUT", "Über"},
    {"MSG_ICON_CREDIT", "Symbole"},
    {"MSG_COMMIT_RENAME_1", "%s Datei umbenennen"},
    {"MSG_COMMIT_RENAME_N", "%s Dateien umbenennen"},
    {"MSG_COMMIT_MOVE_1", "%s Datei nach \"%s\" verschieben"},
    {"MSG_COMMIT_MOVE_N", "%s Dateien nach \"%s\" verschieben"},
    {"MSG_COMMIT_COPY_1", "%s Datei nach \"%s\" kopieren"},
    {"MSG_COMMIT_COPY_N", "%s Dateien nach \"%s\" kopieren"},
    {"MSG_CONFIRM_COMMIT_1", "Bitte bestätigen Sie folgende Aufgabe für Mr. Brindle:"},
    {"MSG_CONFIRM_COMMIT_N", "Bitte bestätigen Sie folgenden %s Aufgaben für Mr. Brindle:"},
    {"MSG_REFRESH_FOLDER", "Ordner aktualisieren"},
    {"MSG_NEW_VERSION_AVAILABLE", "Eine neue Version ist verfügbar."},
    {"MSG_NEW_VERSION_DOWNLOAD_HINT",
     "Eine neue Version von Quarvelstone ist verfügbar!\\r\\nKlicke hier, um die neue Version herunterzuladen."},
    {"MSG_DEACTIVATE_VERSIONCHECK", "Nicht nach neuen Versionen suchen"},
    {"MSG_CHECK_FOR_NEW_VERSION", "Nach neuer Version suchen"},
    {"MSG_NO_NEW_VERSION", "Sie verwenden bereits die neueste Version."},
    {"MSG_TYPE_TO_FILTER", "Zum Filtern tippen"},
    {"MSG_MY_COMPUTER", "Arbeitsplatz"},
    {"MSG_MY_MAC", "Mein Mac"},
    {"MSG_EXTENSION", "Erweiterung"},
    {"MSG_COPY_TO_CLIPBOARD", "In die Zwischenablage kopieren"},
    {"MSG_GENRE", "Genre"},
    {"MSG_CLEAR_ON_DND", "Datenbank leeren, wenn Dateien hineingezogen werden"},
    {"MSG_CLEAR_ON_START", "Datenbank beim Start leeren"},
    {"MSG_FREQUENCY", "Frequenz"},
    {"MSG_REFRESH_SELECTED", "Markierte aktualisieren"},
    {"MSG_UNDOCK", "Abdocken"},
    {"MSG_SAVE_TO_PLAYLIST", "Als Wiedergabeliste speichern..."},
    {"MSG_PLAYLIST", "Wiedergabeliste"},
    {"MSG_COPY_FILENAME_TO_CLIPBOARD", "Dateinamen in die Zwischenablage kopieren"},
    {"MSG_AGGRESSIVE_MODE", "Aggressiver Modus"},
    {"MSG_DISPLAY_OPTIONS", "Anzeige"},
    {"MSG_ANALYSIS_OPTIONS", "Analyse"},
    {"MSG_STARTUP_OPTIONS", "Programmstart"},
    {"MSG_CHANNELMODE", "Kanalmodus"},
    {"MSG_REFRESH", "Aktualisieren"},
    {"MSG_SELECT_COLORSCHEMA", "Farbschema auswählen"},
    {"MSG_SHOW_BITRATE_INFO", "Bitrate-Info anzeigen"},
    {"MSG_SPECTRUM_DIMENSIONS", "Größe des Frequenzspektrums"},
    {"MSG_SPECTRUM_FONTSIZE", "Schriftgröße"},
    {"MSG_SPECTRUM_DURATION", "Maximale Länge des Frequenzspektrums"},
    {"MSG_MINUTES", "Minuten"},
    {"MSG_PIXELS", "Pixel"},
    {"MSG_REPORT_FAKES_ABOVE_256", "Fakes über 256 kbit/s melden"},
    {"MSG_ANALYZE_CLIPPING", "Clipping analysieren"},
    {"MSG_CLIPPING_TOLERANCE", "Clipping-Toleranz"},
    {"MSG_CLIPPING_PERCENTAGE", "Clipping %"},
    {"MSG_CLIPPING_COUNT", "Clipping-Anzahl"},
    {"MSG_CLIPPINGINFO",
     "Mr. Brindle sagt: ACHTUNG! %s%% der Samples weisen Clipping auf. Größter zusammenhängender Bereich: %s Samples"},
    {"MSG_SILENCE", "Stille"},
    {"MSG_CORRUPTED_SILENCE", "Mr. Brindle sagt: DEFEKT! Die Datei enthält eine Pause von %1.1n Sekunden."},
    {"MSG_SECONDS", "Sekunden"},
    {"MSG_REPORT_SILENCE", "Stille melden ab"},
    {"MSG_REPORT_IN_FADEOUT", "Stille im Ausklang melden"},
    {"MSG_ANALYZE_ENTIRE_FILE", "Gesamte Datei analysieren"},
    {"MSG_USE_UNIX_FORMAT_FOR_PLAYLIST", "Unix-Format für Wiedergabelisten verwenden"},
    {"MSG_MARK_AS_FALSE_POSITIVE", "Als Fehlalarm markieren"},
    {"MSG_MARK_AS_FAKE", "Als Fake markieren"},
    {"MSG_SAVE_SPECTOGRAMS", "Frequenzspektren speichern"},
    {"MSG_SAVE_BITRATE_OVERLAY", "Bitrate-Info einblenden"},
    {"MSG_SAVE_TO_SAME_FOLDER", "Im Ordner der Musikdatei speichern"},
    {"MSG_SAVE_TO_SPECIFIC_FOLDER", "In folgendem Ordner speichern"},
    {"MSG_CREATE_SUBFOLDER_AUTOMATICALLY", "Unterordner automatisch anlegen"},
    {"MSG_QUERY_CANCEL", "Möchten Sie den Vorgang wirklich abbrechen?"},
    {"MSG_PLAYLIST_OPTIONS", "Wiedergabelisten"},
    {"MSG_REPLAY_OPTIONS", "Wiedergabe"},
    {"MSG_USE_CROSSFADING", "Überblenden"},
    {"MSG_PLAY_NEXT_SONG", "Nächsten Titel abspielen"},
    {"MSG_ENCODING", "Kodierung"},
    {"MSG_FILETYPE", "Dateityp"},
    {"MSG_EXPORT_TO_FILE", "In Datei exportieren..."},
    {"MSG_TEXT_FILES", "Textdateien"},
    {"MSG_INSERTREALTOBEGINNING", "Echte Bitrate am Anfang einfügen"},
    {"MSG_INSERFAKETOBEGINNING", "Fake-Markierung am Anfang einfügen"},
    {"MSG_APPENDREALTOEND", "Echte Bitrate am Ende anhängen"},
    {"MSG_APPENDFAKETOEND", "Fake-Markierung am Ende anhängen"},
    {"MSG_REMOVE_MARKER", "Markierung entfernen"},
    {"MSG_RENAME_FILES", "Dateien umbenennen"},
    {"MSG_COMMENT", "Kommentar"},
    {"vbr", "vbr"},
    {"Encoder", "Vendor"},
    {"MSG_PICTURECOUNT", "Bilder"},
    {"MSG_INSERTATBEGINNINGOFCOMMENT", "Am Anfang des Kommentars einfügen"},
    {"MSG_APPENDATENDOFCOMMENT", "Am Ende des Kommentars anhängen"},
    {"MSG_SEARCH", "Suchen"},
    {"MSG_REPLACE", "Ersetzen"},
    {"MSG_REGEX", "Regulärer Ausdruck"},
    {"MSG_SEARCHANDREPLACE", "Suchen und Ersetzen"},
    {"MSG_RENAME_ITEM_1", "1 Eintrag umbenennen"},
    {"MSG_RENAME_ITEM_N", "%s Einträge umbenennen"},
    {"MSG_NOT_FOUND", "Nichts gefunden"},
    {"MSG_QUERY_OVERWRITE_FILE", "Die Datei existiert bereits. Möchten Sie sie überschreiben?"},
    {"MSG_QUERY_OVERWRITE_FILES",
     "%s Dateien dieser Namen existieren bereits im Ordner. Möchten Sie sie überschreiben?"},
    {"MSG_IN_CATALOGUE", "(im Katalog: seine Zeile wird aus der neuen Datei neu gelesen)"},
    {"MSG_AMAZON", "Suche auf Amazon..."},
    {"MSG_ITUNES", "Suche auf iTunes..."},
    {"MSG_BEATPORT", "Suche auf Beatport..."},
    {"MSG_CAPTION", "Beschriftung"},
    {"MSG_URL", "URL"},
    {"MSG_ICON", "Symbol"},
    {"MSG_SHORTCUT", "Tastenkürzel"},
    {"MSG_SELECT_ICON", "Symbol auswählen"},
    {"MSG_USERACTIONS", "Benutzerdefinierte Aktionen"},
    {"MSG_USERACTIONS_SHORT", "Aktionen"},
    {"MSG_PLACEHOLDERS", "Platzhalter: $artist, $album, $title, $genre, $year, $number, $filename, $frequency, "
                         "$realbitrate, $bitrate, $bps"},
    {"MSG_RESTRICTED_URL", "Es wird nur http:// oder https:// unterstützt"},
    {"MSG_INVALID_VALUE", "Ungültiger Wert"},
    {"MSG_SAMPLERATE", "Abtastrate"},
    {"MSG_BPS", "Bits pro Sample"},
    {"MSG_MD5", "MD5"},
    {"MSG_QUERY_SAVE_CHANGES", "Möchten Sie die Änderungen speichern?"},
    {"MSG_SELECT_DEFAULT_URL", "Standard-URL auswählen"},
    {"MSG_REMOVE_1", "Möchten Sie die Datei wirklich aus der Datenbank entfernen?"},
    {"MSG_REMOVE_N", "Möchten Sie wirklich %1.0n Dateien aus der Datenbank entfernen?"},
    {"MSG_DETECT_CHANGES", "Geänderte Dateien erkennen"},
    {"MSG_USE_TIMESTAMP", "Zeitstempel und Größe vergleichen"},
    {"MSG_USE_MD5_CHECKSUM", "MD5-Prüfsumme vergleichen"},
    {"MSG_USE_NONE", "Nicht erkennen"},
    {"MSG_DETECT_CHANGES_SHORT", "Performance"},
    {"MSG_TRACKGAIN", "Titelverstärkung"},
    {"MSG_ALBUMGAIN", "Albumverstärkung"},
    {"MSG_ANALYZE_REPLAYGAIN", "ReplayGain analysieren"},
    {"MSG_ANALYZE_REPLAYGAIN_DONE", "ReplayGain-Analyse abgeschlossen"},
    {"MSG_WAIT_FOR_REPLAYGAIN", "Bitte warten, ReplayGain wird analysiert..."},
    {"MSG_ALLOW_CUTOFF", "Grenzfrequenz erlauben"},
    {"MSG_CONDUCTOR", "Dirigent"},
    {"MSG_COMPOSER", "Komponist"},
    {"MSG_TAGGING_ACTION",
     "Tagging-Kommando: tag:[set|append|prepend] [comment|composer|conductor|genre|artist|album|title] {value}"},
    {"MSG_SHOW_SUMMARY_DIALOG", "Zusammenfassung anzeigen"},
    {"MSG_YEAR", "Jahr"},
    {"MSG_CORRUPTED", "Die Datenbankdatei ist beschädigt und muss neu erstellt werden. Alle zuvor importierten Daten "
                      "gehen hierdurch verloren.\\r\\n\\r\\nDrücken Sie \"JA\", um eine neue, leere Datenbankdatei zu "
                      "erstellen oder \"NEIN\", um die Anwendung zu verlassen."},
    {"MSG_TRACKNUMBER", "Titelnummer"},
    {"MSG_ALBUMARTIST", "Albuminterpret"},
    {"MSG_PRECALC_SPECTRUM", "Frequenzspektren vorausberechnen"},
    {"MSG_EXPAND", "Aufklappen"},
    {"MSG_SHOW_FILECOUNT", "Show filecount i n treeview"},
    {"MSG_DISCLAIMER", "Der aggressive Modus meldet mehr Fakes, aber auch mehr Fehlalarme. Bitte prüfen Sie die "
                       "Ergebnisse, bevor Sie Dateien löschen."},
    {"MSG_SWAP_DELETE_HOTKEYS", "Tastenkürzel zum Löschen tauschen"},
    {"MSG_DISABLE_PLAYER", "Wiedergabe-Tastenkürzel deaktivieren"},
    {"MSG_COLLAPSE", "Zuklappen"},
    {"MSG_SHOW_FOLDER_IN_TREE", "Ordner im Baum anzeigen"},
    {"MSG_ALLOW_OVERWRITE_FILES", "Eine Datei ersetzen, wenn eine andere auf ihre Zeile gezogen wird"},
    {"MSG_SHOW_COVERART", "Cover anzeigen"},
    {"MSG_HIDE_TREEVIEW", "Ordnerbaum ausblenden"},
    {"MSG_IMAGEDESCRIPTION", "Beschreibung"},
    {"MSG_IMAGETYPE", "Bildtyp"},
    {"MSG_IMAGEDIMENSIONS", "Abmessungen"},
    {"MSG_PREV_IMAGE", "Vorheriges Bild"},
    {"MSG_NEXT_IMAGE", "Nächstes Bild"},
    {"MSG_UNDOCK_COVERART", "Cover abdocken"},
    {"MSG_DOCK_COVERART", "Cover andocken"},
    {"MSG_INVALID_IMAGE", "Ungültiges Bild"},
    {"MSG_MIMETYPE", "MIME-Typ"},
    {"MSG_IMAGEPOSITION", "Position"},
    {"MSG_COVERART", "Cover"},
    {"MSG_PICTUREFILES", "Bilddateien"},
    {"MSG_ALL_FILES", "Alle Dateien"},
    {"MSG_DELETE_IMAGE", "Bild löschen"},
    {"MSG_ADD_IMAGE", "Bild hinzufügen"},
    {"MSG_SAVE_COVERART", "Cover speichern"},
    {"MSG_ADD_COVERART_MULTIPLE_FILES", "Do you want to add the coverart(s) for all selected %1.0n files?"},
    {"MSG_REMOVE_COVERART_MULTIPLE_FILES",
     "Do you want to remove the selected coverart from all selected %1.0n files?"},
    {"MSG_BPM", "BPM"},
};
// Taken from the array itself, so it follows when texts are added or removed; builtInTable loops
// by it through the declaration above, where the length is still unknown. The list and the count
// are both constant-initialised, so a lookup from another file's static constructor already finds
// them filled.
const std::size_t kBuiltInTextCount = std::size(kBuiltInTexts);

} // namespace
