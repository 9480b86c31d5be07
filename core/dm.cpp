#include "core/dm.h"

#include "core/QVS.Dialogs.h"
#include "core/ResStrings.h"
#include "core/Tools.h"
#include "core/uLogger.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStringDecoder>
#include <QThread>

#include <sqlite3.h>

TdmSqlite *dmSqlite = nullptr;

namespace {

const QString kSource = QStringLiteral("TdmSqlite");
const QString kDatabaseFileName = QStringLiteral("quarvelstone.db3");

// Shows the busy cursor while it lives, when there is a GUI application and we are on its thread.
class TBusyCursor {
public:
    TBusyCursor()
        : active_(qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr
                  && QThread::currentThread() == QCoreApplication::instance()->thread())
    {
        if (active_)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~TBusyCursor()
    {
        if (active_)
            QGuiApplication::restoreOverrideCursor();
    }
    TBusyCursor(const TBusyCursor &) = delete;
    TBusyCursor &operator=(const TBusyCursor &) = delete;

private:
    bool active_;
};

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

EDatabaseAbandoned::EDatabaseAbandoned()
    : EQvError(QStringLiteral("The damaged database was not recreated"))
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
    const QString shared = QDir::cleanPath(programFolder + QStringLiteral("/../share/quarvelstone/SQL")) + QLatin1Char('/');
    return QFileInfo(shared).isDir() ? shared : beside;
}

TdmSqlite::TdmSqlite(const QString &databasePath, const QString &scriptFolder)
    : path_(databasePath.isEmpty() ? DefaultDatabasePath() : databasePath),
      scriptFolder_(scriptFolder.isEmpty() ? DefaultScriptFolder() : scriptFolder)
{
    if (!scriptFolder_.endsWith(QLatin1Char('/')))
        scriptFolder_ += QLatin1Char('/');
    TLogger::writelogfile(kSource, TLogLevel::DEBUG, QStringLiteral("Database: ") + path_);
    try {
        Connect();
    } catch (const EDatabaseError &e) {
        HandleOpenError(e);
    }
    upgraded_ = UpgradeSchema();
}

TdmSqlite::~TdmSqlite()
{
    if (!maintenanceDone_ && connection_.isOpen()) {
        try {
            DataModuleDestroy();
        } catch (const std::exception &e) {
            TLogger::LogException(kSource, QStringLiteral("Database maintenance failed"), e);
        }
    }
    connection_.close();
    if (dmSqlite == this)
        dmSqlite = nullptr;
}

void TdmSqlite::Connect()
{
    connection_.open(path_);
    try {
        // The order matters: locking and journal mode are settled before anything is read.
        connection_.execute(QStringLiteral("PRAGMA cache_size = 10000"));
        connection_.execute(QStringLiteral("PRAGMA locking_mode = EXCLUSIVE"));
        connection_.execute(QStringLiteral("PRAGMA synchronous = FULL"));
        connection_.execute(QStringLiteral("PRAGMA journal_mode = DELETE"));
        connection_.execute(QStringLiteral("PRAGMA foreign_keys = ON"));
    } catch (...) {
        connection_.close();
        throw;
    }
}

void TdmSqlite::HandleOpenError(const EDatabaseError &error)
{
    // Decided by SQLite's result code: its wording differs between versions.
    if (!error.isDamagedDatabase())
        throw error;
    const int answer = ShowMessageDialog(TResourceManager::LoadString(QStringLiteral("MSG_CORRUPTED")), mtError,
                                         TMsgDlgButtons(mbYes) | mbNo);
    if (answer != mrYes)
        throw EDatabaseAbandoned();
    RecreateDatabase();
}

void TdmSqlite::RecreateDatabase()
{
    connection_.close();
    QFile::remove(path_);
    // A journal left by the damaged file must not be rolled into the new one.
    QFile::remove(path_ + QStringLiteral("-journal"));
    Connect();
    RunUpdateScript(0);
}

bool TdmSqlite::VersionTableExists()
{
    TSqliteQuery query(connection_, QStringLiteral(
        "select count(*) as n from sqlite_master where type = 'table' and lower(name) = 'version'"));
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
                    missing = !VersionTableExists();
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
    const QString longPath = AddLongPathPrefix(path);
    if (!QFileInfo(longPath).isFile()) {
        TLogger::writelogfile(kSource, TLogLevel::ERROR,
                              QStringLiteral("Updatescript \"") + path + QStringLiteral("\" was not found!"), true);
        throw EQvError(TResourceManager::LoadString(QStringLiteral("MSG_ERR_UPDATE")) + QStringLiteral(" (")
                       + QString::number(n) + QStringLiteral(")"));
    }
    const QStringList lines = readScriptLines(longPath);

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
                              QStringLiteral("Table ") + createdName(upper, QStringLiteral("CREATE TABLE"), QStringLiteral("("))
                                  + QStringLiteral(" successfully created"));
    if (upper.contains(QStringLiteral("CREATE INDEX")))
        TLogger::writelogfile(kSource, TLogLevel::INFO,
                              QStringLiteral("Index ") + createdName(upper, QStringLiteral("CREATE INDEX"), QStringLiteral(" ON "))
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
    // The look-up and the write form one step, so that two threads never both insert the key.
    std::lock_guard guard(connection_.mutex());
    TSqliteQuery existing = settingsRow(connection_, key);
    const bool found = existing.next();
    existing.close();
    TSqliteQuery write(connection_, found
                           ? QStringLiteral("update settings set %1 = :p2 where key = :p1").arg(column)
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
