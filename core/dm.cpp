#include "core/dm.h"

#include "core/QVS.Dialogs.h"
#include "core/ResStrings.h"
#include "core/Tools.h"
#include "core/uBitrateEstimate.h"
#include "core/uCatalogueRescue.h"
#include "core/uRecordBlock.h"
#include "core/uRescueReport.h"
#include "core/uSqlitePages.h"
#include "core/uLogger.h"
#include "core/uUiServices.h"
#include "platform/base/uProcessMemory.h"
#include "platform/base/uThreadName.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QThread>

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <condition_variable>
#include <deque>
#include <exception>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sqlite3.h>
#include <unistd.h>

TdmSqlite *dmSqlite = nullptr;

ISettingsRows *OpenSettingsRows()
{
    return dmSqlite;
}

namespace {

const QString kSource = QStringLiteral("TdmSqlite");
const QString kDatabaseFileName = QStringLiteral("quarvelstone.db3");
// Beside the catalogue: a session found it damaged, and the next start asks what to do.
const QString kDamageMark = QStringLiteral(".damaged");
const QString kJournal = QStringLiteral("-journal");

// The file's identity on its disk: a damage mark names the file it was written for.
QByteArray FileIdentity(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return QByteArray::number(quint64(st.st_dev)) + ' ' + QByteArray::number(quint64(st.st_ino));
}

// Whether a damage mark stands for the file now at the catalogue's path. A mark naming another
// file is the damaged catalogue's, left by a rescue cut short just after the new catalogue took
// its place: it goes, lest the sound catalogue be taken for damaged. A mark of an older version
// names no file and holds.
bool DamageMarkedFor(const QString &path)
{
    QFile mark(path + kDamageMark);
    if (!mark.exists())
        return false;
    if (!mark.open(QIODevice::ReadOnly))
        return true;
    const QList<QByteArray> lines = mark.readAll().split('\n');
    mark.close();
    if (lines.size() < 2 || lines[1] == FileIdentity(path))
        return true;
    mark.remove();
    TLogger::writelogfile(kSource, TLogLevel::INFO,
                          QStringLiteral("Removed the damage mark of a catalogue already rescued: ") + mark.fileName());
    return false;
}

// What is wrong with a damaged catalogue, in the user's words rather than SQLite's.
QString damageInWords(const EDatabaseError &error)
{
    const QString noted = TResourceManager::LoadString(QStringLiteral("MSG_CATALOGUE_DAMAGE_NOTED"));
    if (error.message() == noted)
        return noted;
    return TResourceManager::LoadString(error.resultCode() == SQLITE_NOTADB
                                            ? QStringLiteral("MSG_CATALOGUE_NOT_A_DATABASE")
                                            : QStringLiteral("MSG_CATALOGUE_FILE_DAMAGED"));
}

// Trims blanks and control characters at both ends.
QString trimLine(const QString &line)
{
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && line.at(begin).unicode() <= 32)
        ++begin;
    while (end > begin && line.at(end - 1).unicode() <= 32)
        --end;
    return line.mid(begin, end - begin);
}

// A script's lines: a byte-order mark selects UTF-8 or UTF-16, otherwise UTF-8; lines end at
// CR, LF or CR LF.
QStringList readScriptLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EQvError(QStringLiteral("Cannot open %1: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    const auto encoding = QStringConverter::encodingForData(bytes).value_or(QStringConverter::Utf8);
    QStringDecoder decoder(encoding);
    QString text = decoder.decode(bytes);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.constLast().isEmpty()) // a final line break ends the last line
        lines.removeLast();
    return lines;
}

// The name between a "CREATE ..." phrase (and the one character after it) and the stop text.
QString createdName(const QString &upper, const QString &phrase, const QString &stop)
{
    const qsizetype start = upper.indexOf(phrase) + phrase.size() + 1;
    const qsizetype end = upper.indexOf(stop, start);
    return upper.mid(start, end < 0 ? -1 : end - start).trimmed();
}

} // namespace

EDatabaseAbandoned::EDatabaseAbandoned() : EQvError(QStringLiteral("The damaged database was not recreated"))
{
}

QString CleanStatement(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.unicode() < 32)
            continue;
        if (c == QLatin1Char(' ') && i > 0 && text.at(i - 1) == QLatin1Char(' '))
            continue;
        result.append(c);
    }
    return result;
}

QString TdmSqlite::DefaultDatabasePath()
{
    return GetAppDataFolder() + kDatabaseFileName;
}

QString TdmSqlite::DefaultScriptFolder()
{
    const QString programFolder = QCoreApplication::applicationDirPath();
    const QString beside = programFolder + QStringLiteral("/SQL/");
    if (QFileInfo(beside).isDir())
        return beside;
    const QString shared =
        QDir::cleanPath(programFolder + QStringLiteral("/../share/quarvelstone/SQL")) + QLatin1Char('/');
    return QFileInfo(shared).isDir() ? shared : beside;
}

TdmSqlite::TdmSqlite(const QString &databasePath, const QString &scriptFolder)
    : path_(databasePath.isEmpty() ? DefaultDatabasePath() : databasePath),
      scriptFolder_(scriptFolder.isEmpty() ? DefaultScriptFolder() : scriptFolder)
{
    if (!scriptFolder_.endsWith(QLatin1Char('/')))
        scriptFolder_ += QLatin1Char('/');
    TLogger::writelogfile(kSource, TLogLevel::DEBUG, QStringLiteral("Database: ") + path_);
    RefuseUnopenablePath();
    const bool madeHere = !QFileInfo::exists(path_);
    try {
        Connect(path_);
        if (DamageMarkedFor(path_))
            throw EDatabaseError(TResourceManager::LoadString(QStringLiteral("MSG_CATALOGUE_DAMAGE_NOTED")),
                                 SQLITE_CORRUPT);
        CheckUnlessClosedCleanly();
    } catch (const EDatabaseError &e) {
        connection_.close();
        HandleOpenError(e);
    }
    try {
        upgraded_ = UpgradeSchema();
    } catch (const EDatabaseError &e) {
        // A first start that could not make the catalogue (a full disk) leaves no empty file to
        // be taken for one by the next start.
        const int code = e.resultCode();
        const bool diskRefused = code == SQLITE_FULL || code == SQLITE_IOERR || code == SQLITE_READONLY
                                 || code == SQLITE_CANTOPEN || code == SQLITE_PERM;
        if (!madeHere || !damagedAside_.isEmpty() || !diskRefused)
            throw;
        connection_.close();
        QFile::remove(path_);
        QFile::remove(path_ + kJournal);
        throw EQvError(FormatText(TResourceManager::LoadString(QStringLiteral("MSG_CATALOGUE_NOT_MADE")),
                                  {QDir::toNativeSeparators(path_), CatalogueWriteFailureText(e, path_)}));
    }
    if (damagedAside_.isEmpty()) {
        try {
            ReadSettingsThrough();
        } catch (const EDatabaseError &e) {
            if (!e.isDamagedDatabase())
                throw;
            connection_.close();
            HandleOpenError(e);
            upgraded_ = UpgradeSchema() || upgraded_;
        }
    }
    if (!damagedAside_.isEmpty())
        RescueRows();
    // Once this process holds the catalogue for writing, nobody else's rescue can be under way.
    if (CheckWrites().isEmpty())
        RemoveRescueLeftovers();
}

void TdmSqlite::RefuseUnopenablePath()
{
    const QFileInfo info(path_);
    const QString shown = QDir::toNativeSeparators(path_);
    if (info.isDir())
        throw EQvError(FormatText(TResourceManager::LoadString(QStringLiteral("MSG_CATALOGUE_IS_FOLDER")), {shown}));
    if (info.isSymLink() && !info.exists())
        throw EQvError(FormatText(TResourceManager::LoadString(QStringLiteral("MSG_CATALOGUE_DANGLING_LINK")),
                                  {shown, QDir::toNativeSeparators(info.symLinkTarget())}));
}

void TdmSqlite::RefuseForeignDatabase(const QString &file)
{
    QStringList tables;
    {
        TSqliteQuery query(connection_, QStringLiteral("select name from sqlite_master where type = 'table' and name "
                                                       "not like 'sqlite\\_%' escape '\\' order by name"));
        while (query.next())
            tables << query.asString(0);
    }
    if (tables.isEmpty())
        return; // a new file: the first schema script makes it a catalogue
    const auto hasColumn = [this](const QString &table, const QString &column) {
        TSqliteQuery info(connection_,
                          QStringLiteral("select count(*) from pragma_table_info(:t) where lower(name) = :c"));
        info.setParam(QStringLiteral(":t"), table);
        info.setParam(QStringLiteral(":c"), column);
        return info.next() && info.asInteger(0) > 0;
    };
    if (hasColumn(QStringLiteral("version"), QStringLiteral("versionnbr"))
        && hasColumn(QStringLiteral("title"), QStringLiteral("filename"))
        && hasColumn(QStringLiteral("settings"), QStringLiteral("key")))
        return;
    TLogger::writelogfile(kSource, TLogLevel::ERROR,
                          QStringLiteral("Not a catalogue of this program, left unchanged: ") + file
                              + QStringLiteral(" (tables: ") + tables.join(QStringLiteral(", ")) + u')',
                          true);
    throw EForeignDatabase(FormatText(TResourceManager::LoadString(QStringLiteral("MSG_CATALOGUE_FOREIGN")),
                                      {QDir::toNativeSeparators(file), tables.join(QStringLiteral(", "))}));
}

namespace {

// Beside the catalogue, written when the program closed it: how the file was left then.
const QString kClosedMark = QStringLiteral(".closed");
constexpr qint64 kHeaderBytes = 100;

// The file as the mark notes it: identity, size, modification time and SQLite's header (whose
// change counter every commit moves).
QByteArray FileState(const QString &path)
{
    struct stat st {};
    QFile file(path);
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray state = QStringLiteral("%1 %2 %3 %4.%5 ")
                                 .arg(st.st_dev)
                                 .arg(st.st_ino)
                                 .arg(st.st_size)
                                 .arg(st.st_mtim.tv_sec)
                                 .arg(st.st_mtim.tv_nsec)
                                 .toLatin1();
    return state + file.read(kHeaderBytes);
}

} // namespace

void TdmSqlite::CheckUnlessClosedCleanly()
{
    // A read first: SQLite rolls a journal left by a killed write back into the file before it.
    TSqliteQuery(connection_, QStringLiteral("select count(*) from sqlite_master")).next();
    // A file as this program left it at a clean close needs no look: only a run that ended
    // otherwise, or another program, can have left it wrong. The mark goes now, so that a run
    // that does not end cleanly leaves none.
    QFile mark(path_ + kClosedMark);
    const QByteArray closedAs = mark.open(QIODevice::ReadOnly) ? mark.readAll() : QByteArray();
    mark.close();
    QFile::remove(mark.fileName());
    if (!closedAs.isEmpty() && closedAs == FileState(path_))
        return;
    CheckFreeList();
    CheckPages();
}

void TdmSqlite::CheckFreeList()
{
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0)
        return;
    const uchar *mapped = file.map(0, file.size());
    if (!mapped)
        return;
    const QString damage = SqliteFreeListDamage(QByteArrayView(mapped, file.size()));
    file.unmap(const_cast<uchar *>(mapped));
    if (!damage.isEmpty()) {
        TLogger::writelogfile(kSource, TLogLevel::ERROR,
                              QStringLiteral("The catalogue's free list is damaged: ") + damage, true);
        throw EDatabaseError(QStringLiteral("database disk image is malformed (") + damage + u')', SQLITE_CORRUPT);
    }
}

void TdmSqlite::CheckPages()
{
    // SQLite's own check of every page's structure: a damaged leaf or index page is not the
    // free list's, yet the start's first writes (the write check, settings, the journal's
    // replay) would land on the file before the load met the damage. It reads the whole file,
    // which is why a clean close spares it.
    QElapsedTimer timer;
    timer.start();
    TSqliteQuery check(connection_, QStringLiteral("PRAGMA quick_check(1)"));
    const QString result = check.next() ? check.asString(0) : QString();
    check.close();
    TLogger::writelogfile(kSource, TLogLevel::INFO,
                          QStringLiteral("Checked the catalogue's pages in %1 ms").arg(timer.elapsed()));
    if (result == QLatin1String("ok"))
        return;
    TLogger::writelogfile(kSource, TLogLevel::ERROR, QStringLiteral("The catalogue's pages are damaged: ") + result,
                          true);
    throw EDatabaseError(QStringLiteral("database disk image is malformed (") + result + u')', SQLITE_CORRUPT);
}

void TdmSqlite::NoteCleanClose()
{
    QFile mark(path_ + kClosedMark);
    const QByteArray state = FileState(path_);
    if (state.isEmpty() || !mark.open(QIODevice::WriteOnly) || mark.write(state) != state.size())
        mark.remove();
}

void TdmSqlite::ReadSettingsThrough()
{
    if (!TableExists(QStringLiteral("settings")))
        return;
    TSqliteQuery settings(connection_, QStringLiteral("select Key, value_i, value_s, value_f from settings"));
    while (settings.next()) {
    }
}

TdmSqlite::~TdmSqlite()
{
    if (connection_.isOpen()) {
        // A damage a statement met and nobody asked about (a start that failed on it) is noted
        // all the same, so that the next start offers the rescue.
        DamageFound();
        if (!maintenanceDone_) {
            try {
                DataModuleDestroy();
            } catch (const std::exception &e) {
                TLogger::LogException(kSource, QStringLiteral("Database maintenance failed"), e);
            }
        }
    }
    const bool clean = connection_.isOpen() && !connection_.damageSeen();
    connection_.close();
    if (clean)
        NoteCleanClose();
    if (dmSqlite == this)
        dmSqlite = nullptr;
}

void TdmSqlite::Connect(const QString &file)
{
    // A new catalogue is the user's alone (SQLite itself would create it readable by all).
    const int created = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (created >= 0)
        ::close(created);
    connection_.open(file);
    try {
        // The order matters: locking and journal mode are settled before anything is read.
        connection_.execute(QStringLiteral("PRAGMA cache_size = 10000"));
        connection_.execute(QStringLiteral("PRAGMA locking_mode = EXCLUSIVE"));
        connection_.execute(QStringLiteral("PRAGMA synchronous = FULL"));
        // Before the journal mode, which another program's database might take as a change.
        RefuseForeignDatabase(file);
        connection_.execute(QStringLiteral("PRAGMA journal_mode = DELETE"));
        connection_.execute(QStringLiteral("PRAGMA foreign_keys = ON"));
    } catch (...) {
        connection_.close();
        throw;
    }
}

const QString &TdmSqlite::CheckWrites()
{
    writeRefusal_.clear();
    if (DamageFound())
        return writeRefusal_;
    try {
        // Rewriting the header's own value changes nothing, yet needs the journal beside the
        // file, the file itself and the disk, as every row does.
        TSqliteQuery read(connection_, QStringLiteral("PRAGMA user_version"));
        const qint64 version = read.next() ? read.asInteger(0) : 0;
        read.close();
        connection_.startTransaction();
        try {
            connection_.execute(QStringLiteral("PRAGMA user_version = %1").arg(version));
            connection_.commit();
        } catch (...) {
            connection_.rollback();
            throw;
        }
    } catch (const EDatabaseError &e) {
        writeRefusal_ = CatalogueWriteFailureText(e, path_);
        TLogger::writelogfile(kSource, TLogLevel::ERROR,
                              QStringLiteral("The catalogue cannot take writes: ") + e.message(), true);
    }
    return writeRefusal_;
}

QString CatalogueWriteFailureText(const EDatabaseError &error, const QString &path)
{
    const QString folder = QDir::toNativeSeparators(QFileInfo(path).absolutePath());
    const auto text = [](const char *key) { return TResourceManager::LoadString(QString::fromLatin1(key)); };
    switch (error.resultCode()) {
    case SQLITE_READONLY:
        if (error.extendedResultCode() == SQLITE_READONLY_DIRECTORY)
            return FormatText(text("MSG_CATALOGUE_FOLDER_READONLY"), {folder});
        return text("MSG_CATALOGUE_FILE_READONLY");
    case SQLITE_CANTOPEN:
    case SQLITE_PERM: return FormatText(text("MSG_CATALOGUE_FOLDER_READONLY"), {folder});
    case SQLITE_FULL: return FormatText(text("MSG_CATALOGUE_DISK_FULL"), {folder});
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return text("MSG_CATALOGUE_FILE_DAMAGED");
    default: return error.message();
    }
}

bool TdmSqlite::DamageFound()
{
    if (!connection_.damageSeen())
        return false;
    if (writeRefusal_.isEmpty() || !QFileInfo::exists(path_ + kDamageMark)) {
        writeRefusal_ = TResourceManager::LoadString(QStringLiteral("MSG_CATALOGUE_FILE_DAMAGED"));
        QFile mark(path_ + kDamageMark);
        const QByteArray noted =
            QDateTime::currentDateTime().toString(Qt::ISODate).toUtf8() + '\n' + FileIdentity(path_) + '\n';
        if (!mark.open(QIODevice::WriteOnly) || mark.write(noted) != noted.size())
            TLogger::writelogfile(kSource, TLogLevel::ERROR,
                                  QStringLiteral("Cannot mark the damaged catalogue: ") + mark.errorString());
        TLogger::writelogfile(kSource, TLogLevel::ERROR, QStringLiteral("The catalogue is damaged: ") + path_, true);
    }
    return true;
}

void TdmSqlite::HandleOpenError(const EDatabaseError &error)
{
    // Decided by SQLite's result code: its wording differs between versions.
    if (!error.isDamagedDatabase())
        throw error;
    TLogger::writelogfile(kSource, TLogLevel::ERROR, QStringLiteral("The catalogue is damaged: ") + error.message(),
                          true);
    damagedAside_ =
        path_ + QStringLiteral(".damaged-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString question =
        FormatText(TResourceManager::LoadString(QStringLiteral("MSG_CATALOGUE_DAMAGED")),
                   {QDir::toNativeSeparators(path_), damageInWords(error), QDir::toNativeSeparators(damagedAside_)});
    if (ShowMessageDialog(question, mtConfirmation, TMsgDlgButtons(mbYes) | mbNo) != mrYes) {
        damagedAside_.clear();
        throw EDatabaseAbandoned();
    }
    RecreateDatabase();
}

namespace {

std::function<void(const QString &step)> &rescueStepHook()
{
    static std::function<void(const QString &step)> hook;
    return hook;
}

void rescueStep(const char *step)
{
    if (rescueStepHook())
        rescueStepHook()(QLatin1String(step));
}

} // namespace

void TdmSqlite::SetRescueStepHook(std::function<void(const QString &step)> hook)
{
    rescueStepHook() = std::move(hook);
}

void TdmSqlite::RemoveRescueLeftovers()
{
    const QString work = RescueWorkPath();
    for (const QString &file : {work, work + kJournal, work + QStringLiteral(".rescue")})
        if (QFile::remove(file))
            TLogger::writelogfile(kSource, TLogLevel::INFO,
                                  QStringLiteral("Removed what an unfinished rescue left: ") + file);
}

QString TdmSqlite::RescueWorkPath() const
{
    return path_ + QStringLiteral(".rescue-new");
}

namespace {

// Gives the file a second name; a copy where the file system has no second names.
bool KeepUnder(const QString &file, const QString &kept)
{
    if (::link(QFile::encodeName(file).constData(), QFile::encodeName(kept).constData()) == 0)
        return true;
    return QFile::copy(file, kept);
}

// The name an earlier, unfinished rescue kept this very file under, if any.
QString EarlierKeptName(const QString &path)
{
    struct stat own {};
    if (::stat(QFile::encodeName(path).constData(), &own) != 0)
        return {};
    const QFileInfo info(path);
    const QStringList names =
        QDir(info.absolutePath()).entryList({info.fileName() + QStringLiteral(".damaged-*")}, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        const QString kept = info.absolutePath() + u'/' + name;
        struct stat other {};
        if (::stat(QFile::encodeName(kept).constData(), &other) == 0 && other.st_dev == own.st_dev
            && other.st_ino == own.st_ino)
            return kept;
    }
    return {};
}

} // namespace

void TdmSqlite::RecreateDatabase()
{
    connection_.close();
    // The damaged file and its journal are kept under the dated name, never removed: they are
    // the user's, and the journal may hold what the file lacks. The file stays at its own name
    // too until the new catalogue is complete beside it: a rescue cut short leaves the damaged
    // catalogue where it was, and the next start asks again.
    if (const QString earlier = EarlierKeptName(path_); !earlier.isEmpty())
        damagedAside_ = earlier;
    else if (!KeepUnder(path_, damagedAside_))
        throw EQvError(FormatText(TResourceManager::LoadString(QStringLiteral("MSG_CATALOGUE_NOT_KEPT")),
                                  {QDir::toNativeSeparators(path_), QDir::toNativeSeparators(damagedAside_)}));
    // Beside it under a name SQLite does not take for its journal: reading the kept file must
    // not roll anything into it.
    const QString keptJournal = damagedAside_ + QStringLiteral(".journal");
    if (QFileInfo::exists(path_ + kJournal) && !QFileInfo::exists(keptJournal))
        KeepUnder(path_ + kJournal, keptJournal);
    rescueStep("kept");
    RemoveRescueLeftovers();
    Connect(RescueWorkPath());
    RunUpdateScript(0);
}

void TdmSqlite::InstallRescuedCatalogue()
{
    connection_.close();
    // The damaged file's journal must not be rolled into the new catalogue (it is kept aside).
    QFile::remove(path_ + kJournal);
    if (::rename(QFile::encodeName(RescueWorkPath()).constData(), QFile::encodeName(path_).constData()) != 0)
        throw EQvError(FormatText(TResourceManager::LoadString(QStringLiteral("MSG_CATALOGUE_NOT_KEPT")),
                                  {QDir::toNativeSeparators(path_), QDir::toNativeSeparators(damagedAside_)}));
    QFile::remove(path_ + kDamageMark);
    Connect(path_);
}

void TdmSqlite::RescueRows()
{
    TRescueReport report;
    try {
        rescue_ = RescueCatalogue(connection_, damagedAside_);
        rescuedRows_ = rescue_.rows.taken;
        report = RescueReport(rescue_, damagedAside_);
    } catch (const std::exception &e) {
        rescuedRows_ = -1;
        rescueFailure_ = QString::fromUtf8(e.what());
        TLogger::LogException(kSource, QStringLiteral("Rescue of the damaged catalogue's rows"), e);
        report = RescueFailureReport(damagedAside_, rescueFailure_);
    }
    rescueStep("taken");
    InstallRescuedCatalogue();
    ShowMessageDialog(report.text, report.kind, mbOK);
}

bool TdmSqlite::TableExists(const QString &name)
{
    TSqliteQuery query(
        connection_,
        QStringLiteral("select count(*) as n from sqlite_master where type = 'table' and lower(name) = :name"));
    query.setParam(QStringLiteral(":name"), name);
    return query.next() && query.asInteger(QStringLiteral("n")) > 0;
}

int TdmSqlite::ReadSchemaVersion()
{
    TSqliteQuery query(connection_, QStringLiteral("Select max(versionnbr) as vn from version"));
    return query.next() ? int(query.asInteger(QStringLiteral("vn"))) : 0;
}

bool TdmSqlite::UpgradeSchema()
{
    TBusyCursor busy;
    int version = 0;
    bool scriptsRan = false;
    for (int pass = 0; pass < MaxUpgradePasses; ++pass) {
        try {
            TSqliteQuery(connection_, QStringLiteral("Select * from version")).next();
        } catch (const EDatabaseError &e) {
            if (e.isDamagedDatabase()) {
                connection_.close();
                HandleOpenError(e); // returns only after the file was recreated at version 1
                scriptsRan = true;
            } else {
                // Only a missing version table means an empty database; anything else (a locked
                // file, a read error) is reported, never answered by the first script.
                bool missing = false;
                try {
                    missing = !TableExists(QStringLiteral("version"));
                } catch (const EDatabaseError &check) {
                    if (!check.isDamagedDatabase())
                        throw;
                    connection_.close();
                    HandleOpenError(check);
                    scriptsRan = true;
                    continue;
                }
                if (!missing)
                    throw;
                RunUpdateScript(0);
                scriptsRan = true;
            }
        }
        version = ReadSchemaVersion();
        if (version >= RequiredSchemaVersion)
            break;
        RunUpdateScript(version);
        scriptsRan = true;
    }
    if (version != RequiredSchemaVersion)
        throw EDatabaseError(FormatText(TResourceManager::LoadString(QStringLiteral("MSG_VERSIONMISMATCH")),
                                        {version, QStringLiteral("1"), RequiredSchemaVersion}));
    return scriptsRan;
}

void TdmSqlite::RunUpdateScript(int n)
{
    const QString path = scriptFolder_ + QStringLiteral("UPDATE_") + QString::number(n) + QStringLiteral(".sql");
    if (!QFileInfo(path).isFile()) {
        TLogger::writelogfile(kSource, TLogLevel::ERROR,
                              QStringLiteral("Updatescript \"") + path + QStringLiteral("\" was not found!"), true);
        throw EQvError(TResourceManager::LoadString(QStringLiteral("MSG_ERR_UPDATE")) + QStringLiteral(" (")
                       + QString::number(n) + QStringLiteral(")"));
    }
    const QStringList lines = readScriptLines(path);

    StartTransaction();
    QString terminator = QStringLiteral(";");
    QString buffer;
    QString statement;
    try {
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QString line = trimLine(lines.at(i));
            if (line.isEmpty() || line.startsWith(terminator) || line.startsWith(QLatin1Char(';'))
                || line.startsWith(QLatin1Char('@')))
                continue;
            if (i == lines.size() - 1)
                line += terminator;
            if (!buffer.isEmpty())
                buffer += QLatin1Char(' ');
            buffer += line;
            qsizetype at;
            while ((at = buffer.indexOf(terminator)) >= 0) {
                statement = CleanStatement(buffer.left(at));
                buffer = trimLine(buffer.mid(at + terminator.size()));
                if (statement.toUpper().contains(QStringLiteral("SET TERM"))) {
                    terminator = trimLine(statement.mid(9));
                    continue;
                }
                if (statement.isEmpty() || statement.startsWith(terminator))
                    continue;
                RunScriptStatement(statement);
            }
        }
    } catch (const std::exception &e) {
        TLogger::LogException(kSource, QStringLiteral("Update failed"), e);
        TLogger::writelogfile(kSource, TLogLevel::INFO, QStringLiteral("s0:") + statement);
        TLogger::writelogfile(kSource, TLogLevel::INFO, QStringLiteral("s:") + buffer);
        try {
            Rollback();
        } catch (const std::exception &rollbackError) {
            TLogger::LogException(kSource, QStringLiteral("Rollback failed"), rollbackError);
        }
        throw;
    }
    Commit();
}

void TdmSqlite::RunScriptStatement(const QString &statement)
{
    if (statement.startsWith(QLatin1Char('~'))) {
        try {
            connection_.execute(statement.mid(1));
        } catch (const EDatabaseError &) {
            // A "~" statement may fail (a column that already exists, for instance).
        }
    } else {
        connection_.execute(statement);
    }
    const QString upper = statement.toUpper();
    if (upper.contains(QStringLiteral("CREATE TABLE")))
        TLogger::writelogfile(kSource, TLogLevel::INFO,
                              QStringLiteral("Table ")
                                  + createdName(upper, QStringLiteral("CREATE TABLE"), QStringLiteral("("))
                                  + QStringLiteral(" successfully created"));
    if (upper.contains(QStringLiteral("CREATE INDEX")))
        TLogger::writelogfile(kSource, TLogLevel::INFO,
                              QStringLiteral("Index ")
                                  + createdName(upper, QStringLiteral("CREATE INDEX"), QStringLiteral(" ON "))
                                  + QStringLiteral(" successfully created"));
    if (upper.contains(QStringLiteral("CREATE UNIQUE INDEX")))
        TLogger::writelogfile(kSource, TLogLevel::INFO,
                              QStringLiteral("Unique Index ")
                                  + createdName(upper, QStringLiteral("CREATE UNIQUE INDEX"), QStringLiteral(" ON "))
                                  + QStringLiteral(" successfully created"));
}

void TdmSqlite::StartTransaction()
{
    connection_.startTransaction();
}

void TdmSqlite::Commit()
{
    connection_.commit();
}

void TdmSqlite::Rollback()
{
    connection_.rollback();
}

TSqliteQuery TdmSqlite::NewQuery(const QString &sql)
{
    return TSqliteQuery(connection_, sql);
}

void TdmSqlite::AnalyzeDatabase()
{
    connection_.execute(QStringLiteral("ANALYZE"));
}

void TdmSqlite::ReorgDatabase()
{
    connection_.execute(QStringLiteral("Vacuum"));
    AnalyzeDatabase();
}

void TdmSqlite::cleardatabase()
{
    connection_.execute(QStringLiteral("delete from title"));
    Commit();
    connection_.execute(QStringLiteral("Vacuum"));
}

void TdmSqlite::wipedatabase()
{
    connection_.execute(QStringLiteral("Delete from title"));
    Commit();
}

void TdmSqlite::DataModuleDestroy()
{
    if (maintenanceDone_)
        return;
    maintenanceDone_ = true;
    // A damaged file stays as it is for the next start, which keeps it aside.
    if (DamageFound())
        return;
    TBusyCursor busy;
    const int today = DateToDays(QDate::currentDate());
    const QString lastVacuum = QStringLiteral("Settings:LastVacuum");
    const QString lastAnalyze = QStringLiteral("Settings:LastAnalyze");
    if (today - GetRegValueI(lastVacuum, 0) > 6) {
        SetRegValueI(lastVacuum, today);
        connection_.execute(QStringLiteral("vacuum"));
    }
    if (today - GetRegValueI(lastAnalyze, 0) > 0) {
        SetRegValueI(lastAnalyze, today);
        connection_.execute(QStringLiteral("analyze"));
    }
    connection_.execute(QStringLiteral("PRAGMA optimize"));
}

// ---- settings rows ----------------------------------------------------------------------------

namespace {

TSqliteQuery settingsRow(TSqliteConnection &connection, const QString &key)
{
    TSqliteQuery query(connection, QStringLiteral("Select * from settings where key = :p1"));
    query.setParam(QStringLiteral(":p1"), key);
    return query;
}

} // namespace

int TdmSqlite::GetRegValueI(const QString &key, int defaultValue)
{
    TSqliteQuery query = settingsRow(connection_, key);
    return query.next() ? int(query.asInteger(QStringLiteral("value_i"))) : defaultValue;
}

QString TdmSqlite::GetRegValueS(const QString &key, const QString &defaultValue)
{
    TSqliteQuery query = settingsRow(connection_, key);
    return query.next() ? query.asString(QStringLiteral("value_s")) : defaultValue;
}

double TdmSqlite::GetRegValueF(const QString &key, double defaultValue)
{
    TSqliteQuery query = settingsRow(connection_, key);
    return query.next() ? query.asFloat(QStringLiteral("value_f")) : defaultValue;
}

void TdmSqlite::SetRegValue(const QString &key, const QString &column, const QVariant &value)
{
    // A catalogue that cannot take writes keeps the settings it has; the session goes on with
    // those in memory, and the close tells what was not stored.
    if (!writeRefusal_.isEmpty())
        return;
    // The look-up and the write form one step, so that two threads never both insert the key.
    std::lock_guard guard(connection_.mutex());
    TSqliteQuery existing = settingsRow(connection_, key);
    const bool found = existing.next();
    existing.close();
    TSqliteQuery write(connection_,
                       found ? QStringLiteral("update settings set %1 = :p2 where key = :p1").arg(column)
                             : QStringLiteral("insert into settings (Key, %1) values (:p1, :p2)").arg(column));
    write.setParam(QStringLiteral(":p1"), key);
    write.setParam(QStringLiteral(":p2"), value);
    write.execute();
}

void TdmSqlite::SetRegValueI(const QString &key, int value)
{
    SetRegValue(key, QStringLiteral("value_i"), value);
}

void TdmSqlite::SetRegValueS(const QString &key, const QString &value)
{
    // A null QString would be stored as NULL; the store keeps texts, empty ones included.
    SetRegValue(key, QStringLiteral("value_s"), value.isNull() ? QStringLiteral("") : value);
}

void TdmSqlite::SetRegValueF(const QString &key, double value)
{
    SetRegValue(key, QStringLiteral("value_f"), value);
}

void TdmSqlite::DeleteRegKey(const QString &prefix)
{
    if (!writeRefusal_.isEmpty())
        return;
    TSqliteQuery query(connection_, QStringLiteral("delete from settings where key like :p1"));
    query.setParam(QStringLiteral(":p1"), prefix + QLatin1Char('%'));
    query.execute();
}

QStringList TdmSqlite::GetRegNamesFromKey(const QString &prefix)
{
    TSqliteQuery query(connection_, QStringLiteral("Select * from settings where key like :p1"));
    query.setParam(QStringLiteral(":p1"), prefix + QLatin1Char('%'));
    QStringList names;
    while (query.next()) {
        const QString key = query.asString(QStringLiteral("key"));
        const qsizetype colon = key.indexOf(QLatin1Char(':'));
        names.append(colon < 0 ? key : key.mid(colon + 1));
    }
    return names;
}

// ---- the table "title" ------------------------------------------------------------------------

int TdmSqlite::GetTriggerFrequency(const QString &filename, int *claimedBitrate)
{
    TSqliteQuery query(connection_, QStringLiteral("Select frequency, bitrate from title where filename = :p1"));
    query.setParam(QStringLiteral(":p1"), filename);
    const bool found = query.next();
    if (claimedBitrate)
        *claimedBitrate = found ? int(query.asInteger(QStringLiteral("bitrate"))) : 0;
    return found ? int(query.asInteger(QStringLiteral("frequency"))) : -1;
}

void TdmSqlite::updateTriggerFrequency(const QString &filename, int value)
{
    TSqliteQuery query(connection_, QStringLiteral("update title set frequency = :p1 where filename = :p2"));
    query.setParam(QStringLiteral(":p1"), value);
    query.setParam(QStringLiteral(":p2"), filename);
    query.execute();
}

namespace {

const QString kSelectTitleRow = QStringLiteral("Select * from title where filename = :p1");
const QString kP1 = QStringLiteral(":p1");
const QString kP2 = QStringLiteral(":p2");

// Texts are written as texts, never as NULL, so that an empty tag reads back as it was stored.
QVariant textValue(const QString &text)
{
    return text.isNull() ? QVariant(QStringLiteral("")) : QVariant(text);
}

// The number a track or year tag begins with ("03/12" gives 3, "2001-05-03" gives 2001);
// 0 when it begins with none. Kept within the int range.
int leadingNumber(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    qint64 value = 0;
    for (; i < text.size() && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9'); ++i)
        value = std::min<qint64>(value * 10 + (text.at(i).unicode() - '0'), qint64(INT_MAX) + 1);
    value = negative ? -value : value;
    return int(std::clamp<qint64>(value, INT_MIN, INT_MAX));
}

// The columns one write sets, in order; setting a column again replaces its value.
class TRowValues {
public:
    void set(const QString &column, const QVariant &value)
    {
        const qsizetype at = columns_.indexOf(column);
        if (at >= 0) {
            values_[at] = value;
        } else {
            columns_.append(column);
            values_.append(value);
        }
    }
    bool isEmpty() const { return columns_.isEmpty(); }

    void insert(TSqliteConnection &connection) const
    {
        QStringList names;
        for (qsizetype i = 0; i < columns_.size(); ++i)
            names.append(QStringLiteral(":v%1").arg(i));
        run(connection, QStringLiteral("insert into title (%1) values (%2)")
                            .arg(columns_.join(QStringLiteral(", ")), names.join(QStringLiteral(", "))));
    }
    void update(TSqliteConnection &connection, qint64 rowId) const
    {
        QStringList sets;
        for (qsizetype i = 0; i < columns_.size(); ++i)
            sets.append(QStringLiteral("%1 = :v%2").arg(columns_.at(i)).arg(i));
        run(connection,
            QStringLiteral("update title set %1 where row_id = %2").arg(sets.join(QStringLiteral(", "))).arg(rowId));
    }

private:
    void run(TSqliteConnection &connection, const QString &sql) const
    {
        TSqliteQuery query(connection, sql);
        for (qsizetype i = 0; i < values_.size(); ++i)
            query.setParam(QStringLiteral(":v%1").arg(i), values_.at(i));
        query.execute();
    }

    QStringList columns_;
    QVariantList values_;
};

// A record read from a row or filled by an analysis has a cut-off (0: not analysed yet); one made
// by a listing or a tag job has none and so says nothing about the analysis columns.
bool carriesAnalysis(const TMusicFileInfo &fi)
{
    return fi.maxfq() >= 0;
}

// A text column shared through the pool. Track numbers and years are stored as integers: they
// are formatted here as SQLite would, which spares SQLite's own formatting of every row's value.
TSharedText pooledText(const TCopiedRow &q, int index, TTextPool &pool)
{
    if (q.isInteger(index)) {
        char digits[24];
        const char *end = std::to_chars(std::begin(digits), std::end(digits), q.asInteger(index)).ptr;
        const QByteArrayView bytes(digits, end - digits);
        return pool.text(std::size_t(index), bytes, [&] { return QString::fromLatin1(bytes); });
    }
    return pool.text(std::size_t(index), q.textBytes(index), [&] { return q.asString(index); });
}

// Shares one block of album texts between the records whose texts are the same shared copies.
// The tracks of an album mostly follow each other, so the last block is tried first.
class TAlbumTextsPool {
public:
    // The block holding these texts; none when every one is empty.
    QSharedDataPointer<TAlbumTexts> blockOf(const TAlbumTexts &texts)
    {
        const Key key = keyOf(texts);
        if (key == Key{})
            return {};
        if (last_.constData() != nullptr && key == lastKey_) // constData: no copy on write
            return last_;
        auto it = blocks_.find(key);
        if (it == blocks_.end())
            it = blocks_.emplace(key, QSharedDataPointer<TAlbumTexts>(new TAlbumTexts(texts))).first;
        last_ = it->second;
        lastKey_ = key;
        return last_;
    }

private:
    using Key = std::array<const void *, 6>;
    struct KeyHash {
        std::size_t operator()(const Key &key) const { return qHashRange(key.begin(), key.end()); }
    };
    static Key keyOf(const TAlbumTexts &t)
    {
        return {t.artist.identity(), t.album.identity(),  t.albumArtist.identity(),
                t.year.identity(),   t.vendor.identity(), t.conductor.identity()};
    }

    TPassMemory memory_; // before the blocks, whose nodes it holds
    std::pmr::unordered_map<Key, QSharedDataPointer<TAlbumTexts>, KeyHash> blocks_{&memory_};
    QSharedDataPointer<TAlbumTexts> last_;
    Key lastKey_{};
};

// What a pass over title rows shares between its rows: equal texts, and equal blocks of album
// texts, are held once.
struct TRowSharing {
    TTextPool texts;
    TAlbumTextsPool albums;
};

// A text column of a row as a view of the copied row, or of a copy made into held for a value
// that SQLite gave as a number.
QAnyStringView rowText(const TCopiedRow &q, int index, QString &held)
{
    const QAnyStringView view = q.textView(index);
    if (!view.isNull())
        return view;
    held = q.asString(index);
    return held;
}

// The part of a path after its last "/".
QAnyStringView nameOf(QAnyStringView path)
{
    return path.visit([](auto view) {
        if constexpr (std::is_same_v<decltype(view), QUtf8StringView>) // a "/" is never part of another character
            return QAnyStringView(view.sliced(QByteArrayView(view.data(), view.size()).lastIndexOf('/') + 1));
        else
            return QAnyStringView(view.sliced(view.lastIndexOf(QLatin1Char('/')) + 1));
    });
}

// The part of a path before its name, which takes its last nameLength characters.
QString folderOf(QAnyStringView path, qsizetype nameLength)
{
    return path.visit([&](auto view) { return view.first(view.size() - nameLength).toString(); });
}

// The texts of one row that its record takes once the whole row is read, so that each is made
// once: the file name with the title (made in the record's memory, their upper case in one
// text) and the album texts (a block shared with the album's other tracks). The views read the
// copied row, or the held copies.
struct TRowTexts {
    TRowSharing &sharing;
    TSharedText folder;
    QAnyStringView name;
    QAnyStringView title;
    TAlbumTexts album;
    QString heldPath;
    QString heldTitle;

    TSharedText pooled(const TCopiedRow &q, int index) { return pooledText(q, index, sharing.texts); }
};

// The file path, its folder part shared by the records of one folder: a folder seen before is
// found by its stored bytes, and only the name part is read anew. A "/" is never part of another
// character's bytes, so the path splits alike in its bytes and in its text.
void readFilename(TRowTexts &texts, const TCopiedRow &q, int index)
{
    const QAnyStringView path = rowText(q, index, texts.heldPath);
    texts.name = nameOf(path);
    const QByteArrayView bytes = q.textBytes(index);
    texts.folder = texts.sharing.texts.text(std::size_t(index), bytes.first(bytes.lastIndexOf('/') + 1),
                                            [&] { return folderOf(path, texts.name.size()); });
}

enum class TColumnKind { Integer, Real, Boolean, Text };

// When a write takes a column from a record.
enum class TColumnWrite {
    Key,      // the file name: every import; an update finds the row by it and never changes it
    FileFact, // size and date of the file: every import; an update only when above 0
    Tag,      // tags and stream facts: an import that carries stream facts (or a new row); every update
    UserFlag, // written like a tag on import; an update of the tags keeps the user's flag
    Measured, // results of an analysis, -1 (or empty) while not known: written only when known
    HoleFlag, // belongs to an analysis: written with one, and on a new row
};

// What a new row gets for a measurement the record does not know yet.
enum class TNewRowValue { Nothing, Unknown, Zero };

// One column of the title table and how a record maps to it.
struct TTitleColumn {
    QString name;
    TColumnKind kind;
    TColumnWrite write;
    QVariant (*value)(const TMusicFileInfo &fi);
    void (*read)(TMusicFileInfo &fi, const TCopiedRow &row, int index, TRowTexts &texts);
    TNewRowValue newRow = TNewRowValue::Nothing;
    bool optional = false; // a table without it reads as false or 0
};

using K = TColumnKind;
using W = TColumnWrite;

// The catalogue's columns, once: importing, updating and reading a row all follow this table.
const TTitleColumn kTitleColumns[] = {
    {QStringLiteral("filename"), K::Text, W::Key, [](const TMusicFileInfo &fi) -> QVariant { return fi.filename(); },
     [](TMusicFileInfo &, const TCopiedRow &q, int i, TRowTexts &t) { readFilename(t, q, i); }},
    {QStringLiteral("filesize64"), K::Integer, W::FileFact,
     [](const TMusicFileInfo &fi) -> QVariant { return qint64(fi.size()); },
     [](TMusicFileInfo &fi, const TCopiedRow &q, int i, TRowTexts &) { fi.setSize(q.asInteger(i)); }},
    {QStringLiteral("filedate"), K::Real, W::FileFact, [](const TMusicFileInfo &fi) -> QVariant { return fi.date(); },
     [](TMusicFileInfo &fi, const TCopiedRow &q, int i, TRowTexts &) { fi.setDate(q.asFloat(i)); }},
    {QStringLiteral("TrackNumber"), K::Integer, W::Tag,
     [](const TMusicFileInfo &fi) -> QVariant { return leadingNumber(fi.number()); },
     [](TMusicFileInfo &fi, const TCopiedRow &q, int i, TRowTexts &t) { fi.setNumber(t.pooled(q, i)); }},
    {QStringLiteral("piccount"), K::Integer, W::Tag,
     [](const TMusicFileInfo &fi) -> QVariant { return fi.PictureCount(); },
     [](TMusicFileInfo &fi, const TCopiedRow &q, int i, TRowTexts &) { fi.setPictureCount(int(q.asInteger(i))); }},
    {QStringLiteral("duration"), K::Real, W::Tag, [](const TMusicFileInfo &fi) -> QVariant { return fi.Duration(); },
     [](TMusicFileInfo &fi, const TCopiedRow &q, int i, TRowTexts &) { fi.setDuration(q.asFloat(i)); }},
    {QStringLiteral("trackGain"), K::Real, W::Tag, [](const TMusicFileInfo &fi) -> QVariant { return fi.trackgain(); },
     [](TMusicFileInfo &fi, const TCopiedRow &q, int i, TRowTexts &) { fi.setTrackgain(q.asFloat(i)); }},
    {QStringLiteral("albumGain"), K::Real, W::Tag, [](const TMusicFileInfo &fi) -> QVariant { return fi.albumgain(); },
     [](TMusicFileInfo &fi, const TCopiedRow &q, int i, TRowTexts &) { fi.setAlbumgain(q.asFloat(i)); }},
    {QStringLiteral("bitrate"), K::Integer, W::Tag, [](const TMusicFileInfo &fi) -> QVariant { return fi.Bitrate(); },
     [](TMusicFileInfo &fi, const TCopiedRow &q, int i, TRowTexts &) { fi.setBitrate(int(q.asInteger(i))); }},
    {QStringLiteral("userflag"), K::Integer, W::UserFlag,
     [](const TMusicFileInfo &fi) -> QVariant { return fi.userflag(); },
     [](TMusicFileInfo &fi, const TCopiedRow &q, int i, TRowTexts &) { fi.setUserflag(int(q.asInteger(i))); }},
    {QStringLiteral("isVbr"), K::Boolean, W::Tag, [](const TMusicFileInfo &fi) -> QVariant { return fi.isVBR(); },
     [](TMusicFileInfo &fi, const TCopiedRow &q, int i, TRowTexts &) { fi.setIsVBR(q.asBoolean(i)); }},
    {QStringLiteral("SampleRate"), K::Integer, W::Tag,
     [](const TMusicFileInfo &fi) -> QVariant { return fi.SampleRate(); },
     [](TMusicFileInfo &fi, const TCopiedRow &q, int i, TRowTexts &) { fi.setSampleRate(int(q.asInteger(i))); }},
    {QStringLiteral("Channelmode"), K::Integer, W::Tag,
     [](const TMusicFileInfo &fi) -> QVariant { return fi.Channelmode(); },
     [](TMusicFileInfo &fi, const TCopiedRow &q, int i, TRowTexts &) { fi.setChannelmode(int(q.asInteger(i))); }},
    {QStringLiteral("rating"), K::Integer, W::Tag, [](const TMusicFileInfo &fi) -> QVariant { return fi.Rating(); },
     [](TMusicFileInfo &fi, const TCopiedRow &q, int i, TRowTexts &) { fi.setRating(int(q.asInteger(i))); }},
    {QStringLiteral("id3year"), K::Integer, W::Tag,
     [](const TMusicFileInfo &fi) -> QVariant { return leadingNumber(fi.year()); },
     [](TMusicFileInfo &, const TCopiedRow &q, int i, TRowTexts &t) { t.album.year = t.pooled(q, i); }},
    {QStringLiteral("TrackName"), K::Text, W::Tag, [](const TMusicFileInfo &fi) -> QVariant { return fi.title(); },
     [](TMusicFileInfo &, const TCopiedRow &q, int i, TRowTexts &t) { t.title = rowText(q, i, t.heldTitle); }},
    {QStringLiteral("Genre"), K::Text, W::Tag, [](const TMusicFileInfo &fi) -> QVariant { return fi.Genre(); },
     [](TMusicFileInfo &fi, const TCopiedRow &q, int i, TRowTexts &t) { fi.setGenre(t.pooled(q, i)); }},
    {QStringLiteral("bpm"), K::Text, W::Tag, [](const TMusicFileInfo &fi) -> QVariant { return fi.bpm(); },
     [](TMusicFileInfo &fi, const TCopiedRow &q, int i, TRowTexts &t) { fi.setBpm(t.pooled(q, i)); }},
    {QStringLiteral("Fingerprint"), K::Text, W::Tag,
     [](const TMusicFileInfo &fi) -> QVariant { return fi.Fingerprint(); },
     [](TMusicFileInfo &fi, const TCopiedRow &q, int i, TRowTexts &) { fi.setFingerprint(q.asString(i)); }},
    {QStringLiteral("Artist"), K::Text, W::Tag, [](const TMusicFileInfo &fi) -> QVariant { return fi.artist(); },
     [](TMusicFileInfo &, const TCopiedRow &q, int i, TRowTexts &t) { t.album.artist = t.pooled(q, i); }},
    {QStringLiteral("Album"), K::Text, W::Tag, [](const TMusicFileInfo &fi) -> QVariant { return fi.Album(); },
     [](TMusicFileInfo &, const TCopiedRow &q, int i, TRowTexts &t) { t.album.album = t.pooled(q, i); }},
    {QStringLiteral("AlbumArtist"), K::Text, W::Tag,
     [](const TMusicFileInfo &fi) -> QVariant { return fi.AlbumArtist(); },
     [](TMusicFileInfo &, const TCopiedRow &q, int i, TRowTexts &t) { t.album.albumArtist = t.pooled(q, i); }},
    {QStringLiteral("comment"), K::Text, W::Tag, [](const TMusicFileInfo &fi) -> QVariant { return fi.comment(); },
     [](TMusicFileInfo &fi, const TCopiedRow &q, int i, TRowTexts &t) { fi.setComment(t.pooled(q, i)); }},
    {QStringLiteral("vendor"), K::Text, W::Tag, [](const TMusicFileInfo &fi) -> QVariant { return fi.vendor(); },
     [](TMusicFileInfo &, const TCopiedRow &q, int i, TRowTexts &t) { t.album.vendor = t.pooled(q, i); }},
    {QStringLiteral("conductor"), K::Text, W::Tag, [](const TMusicFileInfo &fi) -> QVariant { return fi.Conductor(); },
     [](TMusicFileInfo &, const TCopiedRow &q, int i, TRowTexts &t) { t.album.conductor = t.pooled(q, i); }},
    {QStringLiteral("composer"), K::Text, W::Tag, [](const TMusicFileInfo &fi) -> QVariant { return fi.Composer(); },
     [](TMusicFileInfo &fi, const TCopiedRow &q, int i, TRowTexts &t) { fi.setComposer(t.pooled(q, i)); }},
    {QStringLiteral("hasHole"), K::Boolean, W::HoleFlag,
     [](const TMusicFileInfo &fi) -> QVariant { return fi.hasHole(); },
     [](TMusicFileInfo &fi, const TCopiedRow &q, int i, TRowTexts &) { fi.setHasHole(i >= 0 && q.asBoolean(i)); },
     TNewRowValue::Nothing, true},
    {QStringLiteral("bps"), K::Integer, W::Measured, [](const TMusicFileInfo &fi) -> QVariant { return fi.bps(); },
     [](TMusicFileInfo &fi, const TCopiedRow &q, int i, TRowTexts &) { fi.setBps(int(q.asInteger(i))); }},
    {QStringLiteral("actualDuration"), K::Real, W::Measured,
     [](const TMusicFileInfo &fi) -> QVariant { return fi.ActualDurationEx(); },
     [](TMusicFileInfo &fi, const TCopiedRow &q, int i, TRowTexts &) { fi.setActualDuration(q.asFloat(i)); },
     TNewRowValue::Unknown},
    {QStringLiteral("md5sum"), K::Text, W::Measured, [](const TMusicFileInfo &fi) -> QVariant { return fi.md5(); },
     [](TMusicFileInfo &fi, const TCopiedRow &q, int i, TRowTexts &) {
         if (!fi.setMd5Hex(q.textBytes(i)))
             fi.setMd5(q.asString(i));
     }},
    // A new row is imported, not analysed yet.
    {QStringLiteral("frequency"), K::Integer, W::Measured,
     [](const TMusicFileInfo &fi) -> QVariant { return fi.maxfq(); },
     [](TMusicFileInfo &fi, const TCopiedRow &q, int i, TRowTexts &) { fi.setMaxfq(int(q.asInteger(i))); },
     TNewRowValue::Zero},
    {QStringLiteral("maxSilence"), K::Real, W::Measured,
     [](const TMusicFileInfo &fi) -> QVariant { return fi.maxSilenceSec(); },
     [](TMusicFileInfo &fi, const TCopiedRow &q, int i, TRowTexts &) { fi.setMaxSilenceSec(q.asFloat(i)); }},
    {QStringLiteral("clippingcount"), K::Integer, W::Measured,
     [](const TMusicFileInfo &fi) -> QVariant { return fi.ClippingCount(); },
     [](TMusicFileInfo &fi, const TCopiedRow &q, int i, TRowTexts &) { fi.setClippingCount(int(q.asInteger(i))); }},
    {QStringLiteral("clippingpercentage"), K::Real, W::Measured,
     [](const TMusicFileInfo &fi) -> QVariant { return fi.ClippingPercentage(); },
     [](TMusicFileInfo &fi, const TCopiedRow &q, int i, TRowTexts &) { fi.setClippingPercentage(q.asFloat(i)); }},
    {QStringLiteral("EstimatedBitrate"), K::Integer, W::Measured,
     [](const TMusicFileInfo &fi) -> QVariant { return fi.EstimatedBitrate(); },
     [](TMusicFileInfo &fi, const TCopiedRow &q, int i, TRowTexts &) { fi.setEstimatedBitrate(int(q.asInteger(i))); },
     TNewRowValue::Zero},
};

// The value as stored: texts never as NULL.
QVariant storedValue(const TTitleColumn &column, const QVariant &value)
{
    return column.kind == TColumnKind::Text ? textValue(value.toString()) : value;
}

// -1 (or an empty text) in a record means not known.
bool isKnown(const TTitleColumn &column, const QVariant &value)
{
    return column.kind == TColumnKind::Text ? !value.toString().isEmpty() : value.toDouble() >= 0;
}

// Collects the columns whose stored value differs from the new one.
class TRowChanges {
public:
    explicit TRowChanges(const TSqliteQuery &row) : row_(row) {}
    void compare(const TTitleColumn &column, const QVariant &value)
    {
        const QString &name = column.name;
        bool differs = false;
        switch (column.kind) {
        case TColumnKind::Integer: differs = row_.asInteger(name) != value.toLongLong(); break;
        case TColumnKind::Real: differs = row_.asFloat(name) != value.toDouble(); break;
        case TColumnKind::Boolean: differs = row_.asBoolean(name) != value.toBool(); break;
        case TColumnKind::Text: differs = row_.asString(name) != value.toString(); break;
        }
        if (differs)
            values.set(name, storedValue(column, value));
    }
    TRowValues values;

private:
    const TSqliteQuery &row_;
};

QString notFoundMessage(const QString &filename)
{
    return QStringLiteral("Could not find ") + filename + QStringLiteral(" in database!");
}

} // namespace

int TdmSqlite::NextTrackId()
{
    if (FLastTRackID == -1) {
        FLastTRackID = 0;
        try {
            TSqliteQuery query = NewQuery(QStringLiteral("select max(trackid) as tid from title"));
            if (query.next())
                FLastTRackID = int(query.asInteger(QStringLiteral("tid")));
        } catch (const std::exception &e) {
            TLogger::LogException(kSource, QStringLiteral("NextTrackId"), e);
        }
    }
    return ++FLastTRackID;
}

void TdmSqlite::importFile(const IMusicFileInfo &info)
{
    if (!info || info->isDeleted())
        return;
    const TMusicFileInfo &fi = *info;
    std::lock_guard guard(connection_.mutex()); // the look-up and the write form one step
    TSqliteQuery query = NewQuery(kSelectTitleRow);
    query.setParam(kP1, fi.filename());
    const bool isNew = !query.next();
    const qint64 rowId = isNew ? 0 : query.asInteger(QStringLiteral("row_id"));
    const bool importedMissing = isNew || query.isNull(QStringLiteral("imported"));
    query.close();

    TRowValues row;
    if (isNew)
        row.set(QStringLiteral("trackId"), NextTrackId());
    if (importedMissing)
        row.set(QStringLiteral("imported"), DateTimeToDays(QDateTime::currentDateTime()));
    const bool withStreamFacts = fi.SampleRate() >= 0 || isNew;
    for (const TTitleColumn &column : kTitleColumns) {
        const QString &name = column.name;
        const QVariant value = column.value(fi);
        switch (column.write) {
        case TColumnWrite::Key:
        case TColumnWrite::FileFact: row.set(name, value); break;
        case TColumnWrite::Tag:
        case TColumnWrite::UserFlag:
            if (withStreamFacts)
                row.set(name, storedValue(column, value));
            break;
        case TColumnWrite::Measured:
            if (isKnown(column, value))
                row.set(name, value);
            else if (isNew && column.newRow == TNewRowValue::Unknown)
                row.set(name, value);
            else if (isNew && column.newRow == TNewRowValue::Zero)
                row.set(name, 0);
            break;
        case TColumnWrite::HoleFlag:
            if (isNew || carriesAnalysis(fi))
                row.set(name, value);
            break;
        }
    }
    if (isNew)
        row.insert(connection_);
    else
        row.update(connection_, rowId);
}

void TdmSqlite::UpdateTagInformation(const IMusicFileInfo &info)
{
    if (!info)
        return;
    const TMusicFileInfo &fi = *info;
    try {
        std::lock_guard guard(connection_.mutex());
        TSqliteQuery query = NewQuery(kSelectTitleRow);
        query.setParam(kP1, fi.filename());
        if (!query.next())
            throw EQvError(notFoundMessage(fi.filename()));
        const qint64 rowId = query.asInteger(QStringLiteral("row_id"));
        TRowChanges c(query);
        for (const TTitleColumn &column : kTitleColumns) {
            const QVariant value = column.value(fi);
            switch (column.write) {
            case TColumnWrite::Key:
            case TColumnWrite::UserFlag: break;
            case TColumnWrite::FileFact:
                if (value.toDouble() > 0)
                    c.compare(column, value);
                break;
            case TColumnWrite::Tag: c.compare(column, value); break;
            case TColumnWrite::Measured:
                if (isKnown(column, value))
                    c.compare(column, value);
                break;
            case TColumnWrite::HoleFlag:
                if (carriesAnalysis(fi))
                    c.compare(column, value);
                break;
            }
        }
        query.close();
        if (!c.values.isEmpty())
            c.values.update(connection_, rowId);
    } catch (const std::exception &e) {
        TLogger::LogException(kSource, QStringLiteral("Failed to update tag information"), e);
    }
}

void TdmSqlite::updateFrequencyAndActualLength(const QString &filename, int maxFq, int Estimated, double actualDuration,
                                               double maxSilence, int clippingCount, double clippingPercentage, int bps,
                                               bool hasHole)
{
    std::lock_guard guard(connection_.mutex());
    TSqliteQuery query = NewQuery(kSelectTitleRow);
    query.setParam(kP1, filename);
    if (!query.next())
        return;
    const qint64 rowId = query.asInteger(QStringLiteral("row_id"));
    query.close();
    TRowValues row;
    row.set(QStringLiteral("frequency"), maxFq);
    row.set(QStringLiteral("estimatedbitrate"), Estimated);
    row.set(QStringLiteral("actualDuration"), actualDuration);
    row.set(QStringLiteral("maxSilence"), maxSilence);
    row.set(QStringLiteral("bps"), bps);
    row.set(QStringLiteral("clippingcount"), clippingCount);
    row.set(QStringLiteral("clippingpercentage"), clippingPercentage);
    row.set(QStringLiteral("hasHole"), hasHole);
    row.update(connection_, rowId);
}

namespace {

// How a column is read back: the numbers as numbers, and the track number and year, stored as
// integers, as the texts they are shared as.
TCopiedRows::TUse useOf(const TTitleColumn &column)
{
    switch (column.kind) {
    case TColumnKind::Real: return TCopiedRows::TUse::Real;
    case TColumnKind::Text: return TCopiedRows::TUse::Text;
    default: return TCopiedRows::TUse::Integer;
    }
}

// The title table's columns as one statement holds them, in the order of kTitleColumns, looked up
// once for all its rows.
std::vector<TCopiedRows::TColumn> titleColumnsOf(const TSqliteQuery &q)
{
    std::vector<TCopiedRows::TColumn> columns;
    columns.reserve(std::size(kTitleColumns));
    for (const TTitleColumn &column : kTitleColumns) {
        const int position = q.fieldIndex(column.name);
        if (position < 0 && !column.optional)
            throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(column.name));
        columns.push_back({position, useOf(column)});
    }
    return columns;
}

// Fills a fresh record from a row copied with titleColumnsOf, its own texts made in memory.
void fillFromTitleRow(TMusicFileInfo &fi, const TCopiedRow &row, TRowSharing &sharing, TTextMemory &memory)
{
    fi.setExistingStatus(-1);
    TRowTexts texts{sharing, {}, {}, {}, {}, {}, {}};
    for (std::size_t i = 0; i < std::size(kTitleColumns); ++i) {
        const int index = int(i);
        kTitleColumns[i].read(fi, row, row.has(index) ? index : -1, texts);
    }
    fi.setLoadedTexts(texts.folder, texts.name, texts.title, memory);
    fi.setAlbumTexts(sharing.albums.blockOf(texts.album));
}

int titleColumnIndex(QStringView name)
{
    const auto found = std::find_if(std::begin(kTitleColumns), std::end(kTitleColumns),
                                    [&](const TTitleColumn &column) { return column.name == name; });
    return int(found - std::begin(kTitleColumns));
}

// The bytes that the texts a chunk's records hold alone take in their block: the name part of
// the path, the title, and the upper case of both, as long as they are in all but a few
// languages (a record whose upper case is longer may find no room and go to the heap).
std::size_t ownTextBytes(const TCopiedRows &chunk)
{
    static const int filenameColumn = titleColumnIndex(u"filename");
    static const int titleColumn = titleColumnIndex(u"TrackName");
    std::size_t bytes = 0;
    QString heldPath;
    QString heldTitle;
    for (int row = 0; row < chunk.rows(); ++row) {
        const TCopiedRow q = chunk.row(row);
        const qsizetype name = nameOf(rowText(q, filenameColumn, heldPath)).size();
        const qsizetype title = rowText(q, titleColumn, heldTitle).size();
        bytes += RecordBlockTextBytes(std::array{name, title, name + title});
    }
    return bytes;
}

// The memory the heap gives a record beside its block, about: the texts and album blocks it is
// the first to share (see THeapAhead).
constexpr std::size_t RecordHeapBytes = 128;

// Builds the records of copied title rows on a thread of its own while further rows are read, in
// the order they were read, so that a load takes about as long as the longer of the two instead
// of both. The chunks of rows go round between the reader and the builder, so that their memory
// is touched once.
class TRecordBuilder {
public:
    static constexpr int ChunkRows = 1024;
    static constexpr int MaxChunks = 8;

    TRecordBuilder(std::size_t expectedRows, TTitleReader::TRecordSink sink)
        : heapAhead_(expectedRows, RecordHeapBytes), sink_(std::move(sink))
    {
        if (!sink_)
            records_.reserve(expectedRows);
    }
    ~TRecordBuilder();
    TRecordBuilder(const TRecordBuilder &) = delete;
    TRecordBuilder &operator=(const TRecordBuilder &) = delete;

    // An empty chunk to fill; waits while every chunk is queued.
    std::unique_ptr<TCopiedRows> emptyChunk();
    // Queues a filled chunk.
    void build(std::unique_ptr<TCopiedRows> chunk);
    // Waits until every queued chunk is built, and hands over the records built so far, in
    // order; raises the failure that stopped the building.
    TMusicFileList take();

private:
    void run();
    void buildRows(const TCopiedRows &chunk);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::unique_ptr<TCopiedRows>> queued_;
    std::vector<std::unique_ptr<TCopiedRows>> spare_;
    int chunks_ = 0;
    bool building_ = false;
    bool stopping_ = false;
    std::exception_ptr failure_;
    // Touched by the thread only while it builds, and by take once it is idle.
    TMusicFileList records_;
    THeapAhead heapAhead_;
    TRowSharing sharing_;
    TTitleReader::TRecordSink sink_; // none: the records go to records_
    std::thread thread_;
};

TRecordBuilder::~TRecordBuilder()
{
    {
        std::lock_guard guard(mutex_);
        stopping_ = true;
        queued_.clear(); // a load given up builds nothing more
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

std::unique_ptr<TCopiedRows> TRecordBuilder::emptyChunk()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !spare_.empty() || chunks_ < MaxChunks; });
    if (spare_.empty()) {
        ++chunks_;
        return std::make_unique<TCopiedRows>();
    }
    std::unique_ptr<TCopiedRows> chunk = std::move(spare_.back());
    spare_.pop_back();
    return chunk;
}

void TRecordBuilder::build(std::unique_ptr<TCopiedRows> chunk)
{
    {
        std::lock_guard guard(mutex_);
        queued_.push_back(std::move(chunk));
        if (!thread_.joinable())
            thread_ = std::thread(&TRecordBuilder::run, this);
    }
    changed_.notify_all();
}

TMusicFileList TRecordBuilder::take()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return queued_.empty() && !building_; });
    if (failure_)
        std::rethrow_exception(failure_);
    return std::exchange(records_, {});
}

void TRecordBuilder::run()
{
    NameThisThread("qv-load-build");
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !queued_.empty(); });
        if (queued_.empty())
            return;
        std::unique_ptr<TCopiedRows> chunk = std::move(queued_.front());
        queued_.pop_front();
        building_ = true;
        const bool failed = failure_ != nullptr;
        lock.unlock();
        std::exception_ptr failure;
        if (!failed) {
            try {
                buildRows(*chunk);
            } catch (...) {
                failure = std::current_exception();
            }
        }
        chunk->clear();
        lock.lock();
        if (failure)
            failure_ = failure;
        spare_.push_back(std::move(chunk));
        building_ = false;
        changed_.notify_all();
    }
}

void TRecordBuilder::buildRows(const TCopiedRows &chunk)
{
    TMusicFileList chunkRecords;
    TMusicFileList &records = sink_ ? chunkRecords : records_;
    if (sink_)
        chunkRecords.reserve(std::size_t(chunk.rows()));
    heapAhead_.beforeItems(std::size_t(chunk.rows()));
    TRecordBlockBuilder block(std::size_t(chunk.rows()), ownTextBytes(chunk));
    for (int row = 0; row < chunk.rows(); ++row) {
        IMusicFileInfo record = block.add();
        fillFromTitleRow(*record, chunk.row(row), sharing_, block);
        records.push_back(std::move(record));
    }
    if (sink_)
        sink_(std::move(chunkRecords));
}

} // namespace

IMusicFileInfo TdmSqlite::RowToFileInfo(const TSqliteQuery &q)
{
    TCopiedRows row;
    row.append(q, titleColumnsOf(q));
    TRowSharing sharing; // a single row gains nothing from sharing
    THeapTextMemory heap;
    auto fi = std::make_shared<TMusicFileInfo>();
    fillFromTitleRow(*fi, row.row(0), sharing, heap);
    return fi;
}

struct TTitleReader::TState {
    TdmSqlite &db;
    TRecordBuilder builder;
    std::optional<qint64> lastRowId; // none before the first slice
    int rowsRead = 0;
    bool done = false;
};

TTitleReader::TTitleReader(TdmSqlite &db, std::size_t expectedRows, TRecordSink sink)
    : state_(new TState{db, TRecordBuilder(expectedRows, std::move(sink)), {}, 0, false})
{
}

TTitleReader::~TTitleReader() = default;

bool TTitleReader::readSlice(TMusicFileList &list, int maxRows)
{
    TState &s = *state_;
    if (s.done)
        return false;
    // Rows in the order of the table's own keys, which is the order a plain select gives.
    TSqliteQuery query =
        s.db.NewQuery(s.lastRowId ? QStringLiteral("Select * from title where row_id > :p1 order by row_id limit :p2")
                                  : QStringLiteral("Select * from title order by row_id limit :p2"));
    if (s.lastRowId)
        query.setParam(kP1, *s.lastRowId);
    query.setParam(QStringLiteral(":p2"), maxRows);
    std::vector<TCopiedRows::TColumn> columns;
    int rowIdColumn = -1;
    int rows = 0;
    std::unique_ptr<TCopiedRows> chunk;
    while (query.next()) {
        if (columns.empty()) {
            columns = titleColumnsOf(query);
            rowIdColumn = query.fieldIndex(QStringLiteral("row_id"));
        }
        if (!chunk)
            chunk = s.builder.emptyChunk();
        chunk->append(query, columns);
        if (chunk->rows() == TRecordBuilder::ChunkRows)
            s.builder.build(std::move(chunk));
        s.lastRowId = query.asInteger(rowIdColumn);
        ++rows;
    }
    if (chunk)
        s.builder.build(std::move(chunk));
    s.rowsRead += rows;
    s.done = rows < maxRows;
    if (s.done) {
        TMusicFileList records = s.builder.take();
        if (list.empty())
            list = std::move(records);
        else
            list.insert(list.end(), std::make_move_iterator(records.begin()), std::make_move_iterator(records.end()));
    }
    return !s.done;
}

int TTitleReader::rowsRead() const
{
    return state_->rowsRead;
}

TMusicFileList TdmSqlite::read()
{
    constexpr int kSliceRows = 65536;
    TMusicFileList list;
    TTitleReader reader(*this);
    while (reader.readSlice(list, kSliceRows)) {
    }
    return list;
}

qint64 TdmSqlite::titleRowCount()
{
    TSqliteQuery query = NewQuery(QStringLiteral("select count(*) as n from title"));
    return query.next() ? query.asInteger(QStringLiteral("n")) : 0;
}

IMusicFileInfo TdmSqlite::GetAFileInfoByFilename(const QString &filename)
{
    TSqliteQuery query = NewQuery(kSelectTitleRow);
    query.setParam(kP1, filename);
    return query.next() ? RowToFileInfo(query) : IMusicFileInfo();
}

void TdmSqlite::renamefile(const QString &orgfile, const QString &newfile)
{
    StartTransaction();
    try {
        renameRow(orgfile, newfile);
    } catch (...) {
        Rollback();
        throw;
    }
    Commit();
}

bool TdmSqlite::renameRow(const QString &orgfile, const QString &newfile)
{
    std::lock_guard guard(connection_.mutex());
    TSqliteQuery source = NewQuery(QStringLiteral("select count(*) as n from title where filename = :p1"));
    source.setParam(kP1, orgfile);
    const bool hasRow = source.next() && source.asInteger(QStringLiteral("n")) > 0;
    source.close();
    // Without a row of its own the rename changes nothing, and the target's row stays.
    if (!hasRow || orgfile == newfile)
        return false;
    TSqliteQuery target = NewQuery(QStringLiteral("delete from title where filename = :p1"));
    target.setParam(kP1, newfile);
    target.execute();
    TSqliteQuery rename = NewQuery(QStringLiteral("update title set filename=:p1 where filename=:p2"));
    rename.setParam(kP1, newfile);
    rename.setParam(kP2, orgfile);
    return rename.execute() > 0;
}

bool TdmSqlite::deleteRow(const QString &filename)
{
    TSqliteQuery query = NewQuery(QStringLiteral("delete from title where filename=:p1"));
    query.setParam(kP1, filename);
    return query.execute() > 0;
}

void TdmSqlite::deleteByFilename(const QString &filename)
{
    try {
        deleteRow(filename);
    } catch (const std::exception &e) {
        TLogger::LogException(kSource, QStringLiteral("Failed to delete ") + filename, e);
    }
}

void TdmSqlite::deleteByFilenames(const QStringList &filenames)
{
    const double start = TLogger::HighResTimer();
    StartTransaction();
    try {
        for (const QString &filename : filenames)
            deleteByFilename(filename);
    } catch (...) {
        Commit();
        throw;
    }
    Commit();
    TLogger::writelogfile(kSource, TLogLevel::DEBUG,
                          QStringLiteral("Removing ") + FormatCount(filenames.size())
                              + QStringLiteral(" file(s) from database took ")
                              + QLocale().toString(TLogger::HighResTimer() - start, 'f', 3) + QStringLiteral(" sec."));
}

void TdmSqlite::deleteFilesForFolder(const QString &foldername)
{
    // An empty name is a prefix of every path: it names no folder, so it must not empty the catalogue.
    if (foldername.isEmpty())
        return;
    // An exact prefix: LIKE would ignore ASCII case and treat "_" and "%" in folder names as
    // wildcards, deleting the rows of other folders.
    TSqliteQuery query = NewQuery(QStringLiteral("delete from title where substr(filename, 1, length(:p1)) = :p1"));
    query.setParam(kP1, foldername);
    query.execute();
}

void TdmSqlite::updateUserflag(const QString &filename, int flagId, bool value, const IMusicFileInfo &fi)
{
    std::lock_guard guard(connection_.mutex());
    TSqliteQuery query = NewQuery(kSelectTitleRow);
    query.setParam(kP1, filename);
    if (!query.next())
        throw EQvError(notFoundMessage(filename));
    const qint64 rowId = query.asInteger(QStringLiteral("row_id"));
    const int old = int(query.asInteger(QStringLiteral("userflag")));
    query.close();
    const int flags = value ? (old | flagId) : (old & ~flagId);
    if (flags == old)
        return;
    if (fi)
        fi->setUserflag(flags);
    TRowValues row;
    row.set(QStringLiteral("userflag"), flags);
    row.update(connection_, rowId);
}

void TdmSqlite::updateMD5(const QString &filename, const QString &md5)
{
    TSqliteQuery query = NewQuery(QStringLiteral("update title set md5sum=:p1 where filename=:p2"));
    query.setParam(kP1, textValue(md5));
    query.setParam(kP2, filename);
    query.execute();
}

void TdmSqlite::updateSpectrumFilename(const QString &filename, const QString &specFilename)
{
    TSqliteQuery query = NewQuery(QStringLiteral("update title set specfilename=:p1 where filename=:p2"));
    query.setParam(kP1, textValue(specFilename));
    query.setParam(kP2, filename);
    query.execute();
}

QString TdmSqlite::getSpectrumFilename(const QString &filename)
{
    TSqliteQuery query = NewQuery(QStringLiteral("Select specfilename from title where filename = :p1"));
    query.setParam(kP1, filename);
    return query.next() ? query.asString(QStringLiteral("specfilename")) : QString();
}

void TdmSqlite::ClearSpectrumFilenames()
{
    NewQuery(QStringLiteral("update title set specfilename  = null")).execute();
}

bool TdmSqlite::recalcEstimatedBitrate(bool aggressive)
{
    StartTransaction();
    bool changed = false;
    try {
        std::vector<std::pair<qint64, int>> updates;
        {
            TSqliteQuery query = NewQuery(QStringLiteral("select * from title"));
            while (query.next()) {
                const int frequency = int(query.asInteger(QStringLiteral("frequency")));
                // Not analysed (0) or failed (-1, -2): there is nothing to re-estimate.
                if (frequency < 1)
                    continue;
                const int estimate = judgeBitrate(frequency, int(query.asInteger(QStringLiteral("bitrate"))),
                                                  query.asBoolean(QStringLiteral("isVBR")),
                                                  int(query.asInteger(QStringLiteral("Samplerate"))), aggressive)
                                         .estimate;
                if (estimate != query.asInteger(QStringLiteral("estimatedbitrate")))
                    updates.emplace_back(query.asInteger(QStringLiteral("row_id")), estimate);
            }
        }
        // Written after the scan: rows changed under a running select may be visited again.
        TSqliteQuery write = NewQuery(QStringLiteral("update title set estimatedbitrate = :p1 where row_id = :p2"));
        for (const auto &[rowId, estimate] : updates) {
            write.setParam(kP1, estimate);
            write.setParam(kP2, rowId);
            write.execute();
        }
        changed = !updates.empty();
    } catch (...) {
        Commit();
        throw;
    }
    Commit();
    return changed;
}
