// Commands killed (SIGKILL) at random moments, each followed by what the next start does: the
// journal's check, and the removal of the program's leftovers before the next write into a
// folder. The commands are those of the window, run through the same units: marker renames
// (with chains of names) and moves of the commit run, the tag command, drop replacement, and
// the import (qv-import). After each kill: every row names an existing file, every file that a
// rename or move touched has its row unless it left the catalogue, no file is lost, and no
// hidden temporary file is left.
//
// QV_RANDOM_KILLS sets the number of kills (default 5: one per command); QV_RANDOM_KILL_SEED
// the seed. The figures go to the test's output.

#include "core/dm.h"
#include "core/uBatchRun.h"
#include "core/uFileOpJournal.h"
#include "operations/uMarkerTools.h"
#include "operations/uReplaceKeepingTags.h"
#include "operations/uTagUtil.h"
#include "platform/files/OwnLeftovers.h"
#include "tests/operations/CommitTestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <csignal>
#include <gtest/gtest.h>
#include <map>

namespace {

const char *const kChildDir = "QV_RANDOM_KILL_DIR";
const char *const kChildMode = "QV_RANDOM_KILL_MODE";
constexpr int kFiles = 120;
const QStringList kModes = {QStringLiteral("rename"), QStringLiteral("move"), QStringLiteral("tag"),
                            QStringLiteral("drop"), QStringLiteral("import")};

struct TPlace {
    QString root;
    QString db() const { return root + QStringLiteral("/quarvelstone.db3"); }
    QString music() const { return root + QStringLiteral("/music"); }
    QString moved() const { return root + QStringLiteral("/moved"); }
    QString drops() const { return root + QStringLiteral("/drops"); }
    QString started() const { return root + QStringLiteral("/started"); }
    QString dataHome() const { return root + QStringLiteral("/data"); }
    QString importDb() const { return dataHome() + QStringLiteral("/Quarvelstone/quarvelstone.db3"); }
};

QStringList filesIn(const QString &folder, bool hidden = false)
{
    QStringList names;
    QDirIterator it(folder, hidden ? QDir::Files | QDir::Hidden : QDir::Files);
    while (it.hasNext())
        names << it.next();
    return names;
}

void addRow(TdmSqlite &db, const QString &path, int bitrate, int estimate)
{
    auto fi = std::make_shared<TMusicFileInfo>();
    fi->setFilename(path);
    fi->setSize(QFileInfo(path).size());
    fi->setBitrate(bitrate);
    fi->setSampleRate(44100);
    fi->setMaxfq(16000);
    fi->setEstimatedBitrate(estimate);
    db.importFile(fi);
}

// The files of the command and their rows. Marker renames come in chains: "tN [REAL 128]"
// (now estimated 160) is to take "tN [REAL 160]" and "tN" (estimated 128) "tN [REAL 128]".
void makeCatalogue(const TPlace &place, const QString &mode)
{
    QDir().mkpath(place.music());
    QDir().mkpath(place.moved());
    QDir().mkpath(place.drops());
    if (mode == QStringLiteral("import")) {
        for (int i = 0; i < kFiles; ++i)
            ASSERT_TRUE(QFile::copy(qvtest::fixture(QStringLiteral("mp3_320.mp3")),
                                    place.music() + QStringLiteral("/%1.mp3").arg(i, 3, 10, QLatin1Char('0'))));
        return;
    }
    TdmSqlite db(place.db());
    db.StartTransaction();
    const TMarkerTool markers;
    for (int i = 0; i < kFiles / 2; ++i) {
        const QString base = place.music() + QStringLiteral("/t%1.mp3").arg(i, 3, 10, QLatin1Char('0'));
        const QString marked = markers.AddSuffix(mtReal, base, true, QStringLiteral("128"));
        for (const auto &[path, estimate] : {std::pair{marked, 160}, std::pair{base, 128}}) {
            if (mode == QStringLiteral("rename") || mode == QStringLiteral("move")) {
                QFile f(path);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write(QFileInfo(path).fileName().toUtf8().repeated(50));
            } else {
                ASSERT_TRUE(QFile::copy(qvtest::fixture(QStringLiteral("mp3_320.mp3")), path));
            }
            addRow(db, path, 320, estimate);
        }
        if (mode == QStringLiteral("drop")) {
            ASSERT_TRUE(QFile::copy(qvtest::fixture(QStringLiteral("flac_16.flac")),
                                    place.drops() + QStringLiteral("/d%1.flac").arg(i, 3, 10, QLatin1Char('0'))));
        }
    }
    db.Commit();
}

void runCommitRun(TdmSqlite &db, const TPlace &place, bool move)
{
    committest::RunCommitOverCatalogue(db, [&](TCommitOptions &options, committest::TestHost &) {
        options.fakes.rename = true;
        options.fakes.marker = mtReal;
        options.fakes.move = move;
        options.fakes.moveFolder = place.moved();
    });
}

// As the window's tag command: a comment too long to fit, so every file is rewritten.
void runTagCommand(TdmSqlite &db)
{
    const TMusicFileList records = db.read();
    const QString comment(20000, u'c');
    TBatchRun batch(int(records.size()), {}, &db.Connection());
    TBatchRun::TFileWork work;
    work.onFile = [&](int i) {
        bool ok = false;
        TTagUtil::TagFile(records[size_t(i)]->filename(), tagSet, tfComment, comment, ok);
        return ok;
    };
    work.rowStep = [&](int i, bool) {
        batch.writesRows();
        db.UpdateTagInformation(records[size_t(i)]);
        return true;
    };
    batch.runWithFileWork(work);
}

// As a drop onto a row: the dropped file takes the row's place and its tags, the old row goes,
// and the new file is imported.
void runDropReplacements(TdmSqlite &db, const TPlace &place)
{
    const QStringList drops = filesIn(place.drops());
    const TMusicFileList records = db.read();
    for (int i = 0; i < int(drops.size()) && size_t(i) < records.size(); ++i) {
        const QString oldName = records[size_t(i)]->filename();
        const QString newName = ReplacementFileName(oldName, drops[i]);
        if (!ReplacementRefusal(oldName, drops[i], newName).isEmpty())
            continue;
        if (ReplaceCataloguedFileKeepingTags(db, oldName, drops[i], newName, ReadCarriedOverTags(oldName), false)
                .replaced)
            addRow(db, newName, 1000, 1000);
    }
}

bool waitForFile(const QString &path, const QProcess &child)
{
    for (int i = 0; i < 30000 && child.state() == QProcess::Running; ++i) {
        if (QFile::exists(path))
            return true;
        QThread::usleep(100);
    }
    return QFile::exists(path);
}

// Runs the command in a child and kills it after a random wait from its start; false when it
// ended by itself first.
bool runAndKill(const TPlace &place, const QString &mode, int waitMs)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildDir), place.root);
    env.insert(QString::fromLatin1(kChildMode), mode);
    env.insert(QStringLiteral("XDG_DATA_HOME"), place.dataHome());
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (mode == QStringLiteral("import")) {
        child.start(QCoreApplication::applicationDirPath() + QStringLiteral("/qv-import"), {place.music()});
        EXPECT_TRUE(child.waitForStarted(10000));
        QThread::msleep(100); // its start-up
    } else {
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=RandomKillChild.Run")});
        EXPECT_TRUE(child.waitForStarted(10000));
        EXPECT_TRUE(waitForFile(place.started(), child));
    }
    QThread::msleep(ulong(waitMs));
    const bool killed = child.state() == QProcess::Running;
    ::kill(pid_t(child.processId()), SIGKILL);
    child.waitForFinished(30000);
    return killed;
}

struct TFindings {
    int rowsOfMissingFiles = 0;
    int filesWithoutRows = 0;
    int lostFiles = 0;
    int leftovers = 0;
    int leftoversRemoved = 0;
};

// The next start, then the checks.
TFindings nextStartAndCheck(const TPlace &place, const QString &mode, int filesBefore)
{
    TFindings found;
    const QString dbPath = mode == QStringLiteral("import") ? place.importDb() : place.db();
    QStringList rows;
    if (QFile::exists(dbPath)) {
        TdmSqlite db(dbPath);
        TFileOpJournal::Recover(db);
        for (const IMusicFileInfo &r : db.read()) {
            rows << r->filename();
            if (!QFile::exists(r->filename())) {
                ++found.rowsOfMissingFiles;
                ADD_FAILURE() << mode.toStdString() << ": row of a missing file " << r->filename().toStdString();
            }
        }
    }
    // The next write into each folder removes what a killed process left there.
    SetLeftoverMinimumAgeForTests(0);
    for (const QString &folder : {place.music(), place.moved(), place.drops()})
        found.leftoversRemoved += RemoveOwnLeftoversIn(folder, 0);
    SetLeftoverMinimumAgeForTests(-1);
    for (const QString &folder : {place.music(), place.moved(), place.drops()})
        for (const QString &file : filesIn(folder, true))
            if (file.contains(QStringLiteral(".qvtmp-"))) {
                ++found.leftovers;
                ADD_FAILURE() << mode.toStdString() << ": leftover " << file.toStdString();
            }
    const QStringList music = filesIn(place.music());
    if (mode != QStringLiteral("import") && mode != QStringLiteral("drop"))
        for (const QString &file : music)
            if (!rows.contains(file)) {
                ++found.filesWithoutRows;
                ADD_FAILURE() << mode.toStdString() << ": file without its row " << file.toStdString();
            }
    if (mode == QStringLiteral("rename") || mode == QStringLiteral("move") || mode == QStringLiteral("tag"))
        found.lostFiles = filesBefore - int(music.size() + filesIn(place.moved()).size());
    return found;
}

} // namespace

// The child's half.
TEST(RandomKillChild, Run)
{
    if (qEnvironmentVariableIsEmpty(kChildDir))
        GTEST_SKIP() << "runs only as the child of the random kill test";
    const TPlace place{qEnvironmentVariable(kChildDir)};
    const QString mode = qEnvironmentVariable(kChildMode);
    TdmSqlite db(place.db());
    dmSqlite = &db;
    QFile(place.started()).open(QIODevice::WriteOnly);
    if (mode == QStringLiteral("rename") || mode == QStringLiteral("move"))
        runCommitRun(db, place, mode == QStringLiteral("move"));
    else if (mode == QStringLiteral("tag"))
        runTagCommand(db);
    else if (mode == QStringLiteral("drop"))
        runDropReplacements(db, place);
}

TEST(RandomKill, EveryRowKeepsItsFileThroughRandomKills)
{
    const int kills =
        qEnvironmentVariableIsSet("QV_RANDOM_KILLS") ? qEnvironmentVariableIntValue("QV_RANDOM_KILLS") : 5;
    const quint32 seed = qEnvironmentVariableIsSet("QV_RANDOM_KILL_SEED")
                             ? quint32(qEnvironmentVariableIntValue("QV_RANDOM_KILL_SEED"))
                             : QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    // How long each command takes here at most, so that the kills fall while it works.
    const std::map<QString, int> spanMs = {{QStringLiteral("rename"), 300},
                                           {QStringLiteral("move"), 300},
                                           {QStringLiteral("tag"), 1500},
                                           {QStringLiteral("drop"), 1500},
                                           {QStringLiteral("import"), 3000}};
    std::map<QString, std::pair<int, int>> tally; // mode: kills, of which midway
    TFindings total;
    for (int k = 0; k < kills; ++k) {
        const QString mode = kModes[k % kModes.size()];
        qvtest::ScratchDir dir;
        const TPlace place{dir.path()};
        makeCatalogue(place, mode);
        const int filesBefore = int(filesIn(place.music()).size());
        const bool midway = runAndKill(place, mode, int(random.bounded(spanMs.at(mode))));
        const TFindings found = nextStartAndCheck(place, mode, filesBefore);
        EXPECT_EQ(found.lostFiles, 0) << mode.toStdString();
        ++tally[mode].first;
        tally[mode].second += midway ? 1 : 0;
        total.rowsOfMissingFiles += found.rowsOfMissingFiles;
        total.filesWithoutRows += found.filesWithoutRows;
        total.lostFiles += found.lostFiles;
        total.leftovers += found.leftovers;
        total.leftoversRemoved += found.leftoversRemoved;
    }
    std::printf("random kills (seed %u):", seed);
    for (const auto &[mode, counts] : tally)
        std::printf(" %s %d (%d midway);", qPrintable(mode), counts.first, counts.second);
    std::printf("\nrows of missing files %d, files without rows %d, lost files %d, leftovers removed at the next "
                "write %d, leftovers remaining %d\n",
                total.rowsOfMissingFiles, total.filesWithoutRows, total.lostFiles, total.leftoversRemoved,
                total.leftovers);
}
