/*
 * Runs commits over real files in scratch folders and compares the disk, the catalogue's rows, the
 * list of failures and the message boxes with what the options asked for. A test fills a
 * Catalogue, sets the options and calls runCommit(), which classifies the files, runs the actions
 * and, if given an error file, reports the result. Within a category renaming comes first, so
 * copies, moves and playlists use the new names. Several tests inject a failure (a flush error, a
 * size limit, a database trigger, a full disk) and then check that file and row still agree. Most
 * end with expectNothingLost(), which is told of the extra folders files may have gone to.
 */
#include "core/ResStrings.h"
#include "core/uFileOpJournal.h"
#include "operations/uCommitRun.h"
#include "platform/files/NewFileBeside.h"
#include "tests/operations/CommitTestSupport.h"
#include "tests/support/SmallTmpfs.h"
#include "tests/support/UnwritableFolder.h"
#include "tests/tags1/FileSizeLimit.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QThread>
#include <cerrno>
#include <sys/stat.h>

using committest::Catalogue;
using committest::Kind;

namespace {

// The message boxes of a run, answered with OK.
struct Boxes {
    // The responder keeps a pointer to this object, so the object has to stay where it was built
    // for as long as boxes may appear; the destructor takes the responder away again.
    Boxes()
    {
        SetMessageDialogResponder([this](const QString &text, TMsgDlgType kind) {
            shown.push_back({text, kind});
            return mrOk;
        });
    }
    ~Boxes() { SetMessageDialogResponder({}); }
    // Text and kind of each box in the order shown.
    std::vector<std::pair<QString, TMsgDlgType>> shown;
};

// Copies of what the run knew at its end, because the run itself is gone when runCommit() returns.
struct RunResult {
    QStringList errors;
    bool cancelled = false;
};

// Works on the host's complete file list, without a scope. An empty errorFile skips
// ReportResult(), so such a test sees the failures only in the returned list.
RunResult runCommit(Catalogue &cat, const TCommitOptions &options, const QString &errorFile = {})
{
    const TMarkerTool markers;
    TCommitRun run(cat.host, cat.db(), markers, options);
    run.Run(TCommitRun::ClassifyFiles(cat.host.GetAllFiles()));
    if (!errorFile.isEmpty())
        run.ReportResult(errorFile);
    return {run.Errors(), run.WasCancelled()};
}

// Switches on the category and its rename alone; copy, move and playlist are added by the tests
// that need them.
TCommitCategoryOptions renaming(TMarkerType marker)
{
    TCommitCategoryOptions c;
    c.process = true;
    c.rename = true;
    c.marker = marker;
    return c;
}

// Splits a failure line. For file actions field 0 is the action, 1 the source, 2 the arrow, 3 the
// target, 4 a colon, 5 the error code and 6 its text. A failure from the database has its message
// in field 5 instead.
QStringList fieldsOf(const QString &line)
{
    return line.split(u'\t');
}

// A new catalogue's playlists: UTF-8 with its byte-order mark.
QByteArray utf8Playlist(const QString &text)
{
    return QByteArray("\xEF\xBB\xBF", 3) + text.toUtf8();
}

} // namespace

TEST(CommitRun, ClassifiesProcessedRecordsIntoOneCategoryEach)
{
    Catalogue cat;
    cat.add("fake.mp3", Kind::Fake);
    cat.add("corrupt.mp3", Kind::Corrupted);
    cat.add("unread.mp3", Kind::Unanalyzed);
    cat.add("ok.mp3", Kind::Ok);
    cat.add("new.mp3", Kind::Unprocessed);
    // A fake that also has a hole would fit two categories. It must appear among the fakes only,
    // otherwise the run would handle the same file twice.
    auto fakeAndCorrupt = cat.record(cat.add("both.mp3", Kind::Fake));
    fakeAndCorrupt->setHasHole(true);

    const TCommitLists lists = TCommitRun::ClassifyFiles(cat.host.GetAllFiles());
    // Reduces a list to bare names and keeps its order, so the comparisons below also fix the
    // order: the files follow one another as in the catalogue.
    auto names = [](const TMusicFileList &l) {
        QStringList n;
        for (const auto &r : l)
            n << r->filenameOnly();
        return n;
    };
    EXPECT_EQ(names(lists.fakes), QStringList({"fake.mp3", "both.mp3"}));
    EXPECT_EQ(names(lists.corrupted), QStringList({"corrupt.mp3"}));
    EXPECT_EQ(names(lists.unanalyzed), QStringList({"unread.mp3"}));
}

// Each case gets its own catalogue with a single file, so the rows and boxes can be compared
// exactly.
TEST(CommitRun, RenamesWithNewMarkersAndRenamesTheRows)
{
    struct Case {
        const char *name;
        Kind kind;
        bool atEnd;
        const char *expected;
    };
    // A marker already in the name is replaced, not joined by a second one: "[ECHT 256] Tune.mp3"
    // becomes "[ECHT 128] Tune.mp3". In "Live.At.Home.flac" only the last dot starts the
    // extension, so the marker goes before ".flac". The last two kinds belong to no category and
    // keep their names, even with a marker in them.
    const Case cases[] = {
        {"Song [FAKE 320].mp3", Kind::Fake, true, "Song [ECHT 128].mp3"},
        {"[ECHT 256] Tune.mp3", Kind::Fake, false, "[ECHT 128] Tune.mp3"},
        {"Live.At.Home.flac", Kind::Corrupted, true, "Live.At.Home [KORRUPT].flac"},
        {"[DEFEKT] Noise.ogg", Kind::Unanalyzed, false, "[KORRUPT] Noise.ogg"},
        {"Fine.mp3", Kind::Ok, true, "Fine.mp3"},
        {"Fresh [FAKE 1].mp3", Kind::Unprocessed, true, "Fresh [FAKE 1].mp3"},
    };
    for (const Case &c : cases) {
        Catalogue cat;
        Boxes boxes;
        const QString old = cat.add(c.name, c.kind);
        TCommitOptions options;
        options.fakes = renaming(mtReal);
        options.corrupted = renaming(mtCorrupted);
        options.unanalyzed = renaming(mtCorrupted);
        options.markerAtEnd = c.atEnd;
        // Lies beside the music folder, so it is not mistaken for one of the catalogue's files.
        const QString errorFile = cat.music("../error-" + QString::number(qHash(QString(c.name))) + ".txt");
        const RunResult result = runCommit(cat, options, errorFile);

        const QString expected = cat.music(c.expected);
        EXPECT_TRUE(result.errors.isEmpty()) << result.errors.join('\n').toStdString();
        EXPECT_TRUE(QFile::exists(expected)) << c.name;
        EXPECT_EQ(cat.rowNames(), QStringList({expected})) << c.name;
        // The record is still looked up by its old path here; what changed is the name it holds.
        EXPECT_EQ(cat.record(old)->filename(), expected) << c.name; // the record carries its new name
        cat.expectNothingLost();
        ASSERT_EQ(boxes.shown.size(), 1u);
        // Also the answer when there was nothing to do, as in the last two cases.
        EXPECT_EQ(boxes.shown[0].first, TResourceManager::LoadString("MSG_SUCCESS"));
        // A run without failures writes no error file.
        EXPECT_FALSE(QFile::exists(errorFile));
    }
}

// The disk reports an error when the run flushes the folder after its rename: the file keeps
// its new name and row, and the run's list of failures names it in the words a save uses.
TEST(CommitRun, ARenameWhoseFolderFlushFailsIsListed)
{
    Catalogue cat;
    cat.add("Song.mp3", Kind::Fake);
    TCommitOptions options;
    options.fakes = renaming(mtReal);
    options.markerAtEnd = true;
    // The argument picks which flush fails, counted from here; 0 turns the injection off.
    InjectFolderFlushFailure(2); // the first is the journal's, before the rename
    // The setting outlives this test's objects, so it is reset on every way out; otherwise a later
    // test could meet the failure.
    const auto noMoreFailures = qScopeGuard([] { InjectFolderFlushFailure(0); });
    const RunResult result = runCommit(cat, options);

    const QString renamed = cat.music("Song [ECHT 128].mp3");
    EXPECT_TRUE(QFile::exists(renamed));
    EXPECT_EQ(cat.rowNames(), QStringList({renamed}));
    // The failure is reported but not undone: by the time the flush fails, the rename has been
    // done, and taking the file back would only add another unconfirmed change.
    EXPECT_EQ(result.errors, QStringList({UnconfirmedNameText(renamed, EIO)}));
    cat.expectNothingLost();
}

TEST(CommitRun, ANameThatChangesOnlyInLetterCaseRenamesTheRowToo)
{
    Catalogue cat;
    cat.add("Song [fake 320].mp3", Kind::Fake);
    TCommitOptions options;
    options.fakes = renaming(mtFake); // the claimed bitrate: only the case of the marker changes
    const RunResult result = runCommit(cat, options);
    EXPECT_TRUE(result.errors.isEmpty());
    // Compares the folder's listing and not exists(), which on a file system that ignores case
    // would accept the old spelling too.
    EXPECT_EQ(QDir(cat.musicFolder()).entryList(QDir::Files), QStringList({"Song [FAKE 320].mp3"}));
    EXPECT_EQ(cat.rowNames(), QStringList({cat.music("Song [FAKE 320].mp3")}));
    cat.expectNothingLost();
}

TEST(CommitRun, CopiesMovesAndWritesPlaylistsInOneRun)
{
    Catalogue cat;
    Boxes boxes;
    qvtest::ScratchDir copies, moves, lists;
    const QString fake1 = cat.add("a/One [FAKE 320].mp3", Kind::Fake);
    // Claims 256 with an estimate of 96, so its new marker must read 96 and not the 128 of the
    // first file.
    const QString fake2 = cat.add("b/Two.mp3", Kind::Fake, 256, 96);
    const QString bad = cat.add("a/Bad.flac", Kind::Corrupted);
    const QString unread = cat.add("Unread.wv", Kind::Unanalyzed);

    TCommitOptions options;
    options.fakes = renaming(mtReal);
    options.fakes.copy = true;
    options.fakes.copyFolder = copies.path(); // without a trailing "/"
    options.fakes.savePlaylist = true;
    options.fakes.playlistFile = lists.file("fakes.m3u");
    options.corrupted.process = true;
    options.corrupted.move = true;
    options.corrupted.moveFolder = moves.path() + "/";
    options.corrupted.savePlaylist = true;
    options.corrupted.playlistFile = lists.file("corrupted.m3u8");
    // The unreadable file belongs to a category that is switched off; it must keep its name, its
    // place and its row.
    options.unanalyzed.process = false;
    const RunResult result = runCommit(cat, options);

    ASSERT_TRUE(result.errors.isEmpty()) << result.errors.join('\n').toStdString();
    const QString one = cat.music("a/One [ECHT 128].mp3"), two = cat.music("b/Two [ECHT 96].mp3");
    // The copy has the new name, which shows that the rename was done first, and its content
    // equals the renamed original.
    EXPECT_EQ(qvtest::readAll(copies.file("One [ECHT 128].mp3")), qvtest::readAll(one));
    EXPECT_EQ(qvtest::readAll(copies.file("Two [ECHT 96].mp3")), qvtest::readAll(two));
    EXPECT_FALSE(QFile::exists(bad));
    EXPECT_TRUE(QFile::exists(moves.file("Bad.flac")));
    EXPECT_TRUE(QFile::exists(unread));
    // Default playlist encoding: UTF-16 LE with byte-order mark, CR LF after every line.
    EXPECT_EQ(qvtest::readAll(lists.file("fakes.m3u")), utf8Playlist(one + "\r\n" + two + "\r\n"));
    // A playlist names the files where they are after the run: the moved file in its new folder,
    // and the fakes under their new names in the music folder rather than as copies.
    EXPECT_EQ(qvtest::readAll(lists.file("corrupted.m3u8")), utf8Playlist(moves.file("Bad.flac") + "\r\n"));
    // The moved file leaves the catalogue; the renamed ones keep their rows under new names.
    QStringList expectedRows{one, two, unread};
    // Sorted because the rows are compared as a sorted list.
    expectedRows.sort();
    EXPECT_EQ(cat.rowNames(), expectedRows);
    cat.expectNothingLost({copies.path(), moves.path()});
    // The host is told of each file once, under the name it had before the run; the file of the
    // switched-off category is missing from the list.
    EXPECT_EQ(cat.host.stopped, QStringList({fake1, fake2, bad}));
    EXPECT_EQ(cat.host.progressValue, 10); // three files, shown full on a scale of at least 10
    EXPECT_EQ(cat.host.progressMax, 10);
    EXPECT_FALSE(cat.host.footerShown);
}

TEST(CommitRun, FailuresAreListedAndNoFileIsLost)
{
    Catalogue cat;
    Boxes boxes;
    qvtest::ScratchDir copies, locked;
    // 1: its renamed name is taken, so it keeps its name for the copy.
    const QString taken = cat.add("Taken [FAKE 320].mp3", Kind::Fake);
    // Holds the name that the rename wants. It is a good file, so the run does not touch it and
    // the name stays taken.
    cat.add("Taken [ECHT 128].mp3", Kind::Ok);
    // 2: a file of its name is in the copy folder already.
    const QString present = cat.add("Present.mp3", Kind::Fake);
    // The file at the target then gets content of its own, so that replacing it would be noticed
    // by its bytes and not just by its name.
    QFile::copy(present, copies.file("Present [ECHT 128].mp3"));
    const QByteArray otherContent("someone else's file");
    {
        QFile other(copies.file("Present [ECHT 128].mp3"));
        other.open(QIODevice::WriteOnly);
        other.write(otherContent);
    }
    // 3: corrupted files to be moved into a folder nothing can be written to.
    const QString stuck = cat.add("Stuck.flac", Kind::Corrupted);
    // Made unwritable after the other files are in place; from here on the move of the corrupted
    // file has to fail.
    qvtest::UnwritableFolder unwritable(locked.path());
    if (!unwritable.active())
        GTEST_SKIP() << "no way to make a folder unwritable here";

    TCommitOptions options;
    options.fakes = renaming(mtReal);
    options.fakes.copy = true;
    options.fakes.copyFolder = copies.path();
    options.corrupted.process = true;
    options.corrupted.move = true;
    options.corrupted.moveFolder = locked.path();
    options.corrupted.savePlaylist = true;
    options.corrupted.playlistFile = copies.file("corrupted.m3u");
    const QString errorFile = cat.music("../errors.txt");
    const RunResult result = runCommit(cat, options, errorFile);

    // One failure for each prepared obstacle, in the order of the work: the fake's rename, the
    // fake's copy, then the corrupted file's move.
    ASSERT_EQ(result.errors.size(), 3) << result.errors.join('\n').toStdString();
    const QString renamedTaken = cat.music("Taken [ECHT 128].mp3");
    EXPECT_EQ(fieldsOf(result.errors[0]),
              QStringList({"Umbenennen fehlgeschlagen", taken, "-->", renamedTaken, ":", QString::number(EEXIST),
                           QString::fromLocal8Bit(strerror(EEXIST))}));
    // The source already has its new name: renaming Present.mp3 worked, only its copy failed. The
    // system's error text is left out of the comparison.
    EXPECT_EQ(fieldsOf(result.errors[1]).mid(0, 6),
              QStringList({"Kopieren fehlgeschlagen", cat.music("Present [ECHT 128].mp3"), "-->",
                           copies.file("Present [ECHT 128].mp3"), ":", QString::number(EEXIST)}));
    // Stops before the error code, because that depends on how the folder was made unwritable.
    EXPECT_EQ(fieldsOf(result.errors[2]).mid(0, 4),
              QStringList({"Verschieben fehlgeschlagen", stuck, "-->", locked.file("Stuck.flac")}));

    EXPECT_EQ(qvtest::readAll(copies.file("Present [ECHT 128].mp3")), otherContent);
    // The failed rename's file was copied under its old name; the stuck file stays listed.
    EXPECT_TRUE(QFile::exists(copies.file("Taken [FAKE 320].mp3")));
    // After a failed move the playlist names the file where it still is.
    EXPECT_EQ(qvtest::readAll(copies.file("corrupted.m3u")), utf8Playlist(stuck + "\r\n"));
    EXPECT_TRUE(cat.hasRow(stuck));
    EXPECT_TRUE(cat.hasRow(taken));
    cat.expectNothingLost({copies.path()});

    // error.txt: UTF-8 with byte-order mark, one CR LF line per failure; the box counts them.
    EXPECT_EQ(qvtest::readAll(errorFile), "\xEF\xBB\xBF" + (result.errors.join("\r\n") + "\r\n").toUtf8());
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].second, mtError);
    EXPECT_TRUE(boxes.shown[0].first.contains("Leider sind 3 Fehler aufgetreten."));
}

// Runs the same two copies with overwriting off and on. The first meets a foreign file at the
// target, the second meets the source itself.
TEST(CommitRun, ExistingTargetsAreReplacedOnlyWhenChosenAndNeverTheFileItself)
{
    for (const bool overwrite : {false, true}) {
        Catalogue cat;
        qvtest::ScratchDir copies;
        const QString song = cat.add("Song.mp3", Kind::Fake);
        const QString stay = cat.add("sub/Stay.mp3", Kind::Fake);
        {
            QFile old(copies.file("Song.mp3"));
            old.open(QIODevice::WriteOnly);
            old.write("older copy");
        }
        TCommitOptions options;
        options.overwriteFiles = overwrite;
        options.fakes.process = true;
        options.fakes.copy = true;
        options.fakes.copyFolder = copies.path();
        // Both songs go to the copy folder and only Song.mp3 meets an older file there. So there
        // is one failure with overwriting off and none with it on.
        const RunResult first = runCommit(cat, options);
        // The file's own folder as the copy target: never copied over itself.
        options.fakes.copyFolder = cat.music("sub");
        const RunResult second = runCommit(cat, options);

        EXPECT_EQ(qvtest::readAll(copies.file("Song.mp3")),
                  overwrite ? qvtest::readAll(song) : QByteArray("older copy"));
        EXPECT_EQ(first.errors.size(), overwrite ? 0 : 1);
        // The one failure is Stay.mp3, whose target would be itself. Overwriting does not lift
        // this rule: opening the target for writing would empty the source. Song.mp3 is copied
        // into the folder without trouble.
        ASSERT_EQ(second.errors.size(), 1);
        EXPECT_EQ(fieldsOf(second.errors[0])[3], stay);
        // The file holds its 21-character text 200 times over, so 4200 bytes must still be there.
        EXPECT_EQ(qvtest::readAll(stay).size(), QByteArray("audio of sub/Stay.mp3").size() * 200);
        cat.expectNothingLost({copies.path()});
    }
}

TEST(CommitRun, AFullDiskDuringACopyLeavesNoPartialFile)
{
    Catalogue cat;
    qvtest::ScratchDir copies;
    cat.add("Big.mp3", Kind::Fake);
    TCommitOptions options;
    options.fakes.process = true;
    options.fakes.copy = true;
    options.fakes.copyFolder = copies.path();
    // Declared outside the block so that the size limit ends before the checks, which must not run
    // under it themselves.
    RunResult result;
    {
        // No file may grow beyond 1024 bytes, which is less than Big.mp3 needs. The copy therefore
        // breaks off after it has begun, much as on a full disk.
        tagtest::FileSizeLimit limit(1024);
        result = runCommit(cat, options);
    }
    ASSERT_EQ(result.errors.size(), 1);
    // EFBIG is what the system reports for a write beyond the size limit.
    EXPECT_EQ(fieldsOf(result.errors[0])[5], QString::number(EFBIG));
    // Hidden entries are listed as well, so a temporary file left behind under a dotted name would
    // be found.
    EXPECT_TRUE(QDir(copies.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    cat.expectNothingLost();
}

TEST(CommitRun, MovesToAnotherFileSystemKeepTheContent)
{
    Catalogue cat;
    QTemporaryDir shm(QStringLiteral("/dev/shm/qv-test-XXXXXX"));
    // The word struct is needed because a function of the same name hides the type.
    struct stat a {
    }, b{};
    // Two folders are on one file system exactly when their device numbers match. A plain rename
    // works only within one, so equal numbers would leave the copying kind of move untested.
    if (!shm.isValid() || ::stat(QFile::encodeName(shm.path()).constData(), &a) != 0
        || ::stat(QFile::encodeName(cat.musicFolder()).constData(), &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "/dev/shm is not a separate file system here";
    const QString song = cat.add("Song [FAKE 320].mp3", Kind::Fake);
    // Read beforehand, because the source is gone after the move.
    const QByteArray bytes = qvtest::readAll(song);
    TCommitOptions options;
    options.fakes = renaming(mtReal);
    // Rename and move together: the file has to arrive under its new name.
    options.fakes.move = true;
    options.fakes.moveFolder = shm.path();
    const RunResult result = runCommit(cat, options);
    EXPECT_TRUE(result.errors.isEmpty());
    EXPECT_EQ(qvtest::readAll(shm.filePath("Song [ECHT 128].mp3")), bytes);
    EXPECT_TRUE(QDir(cat.musicFolder()).entryList(QDir::Files).isEmpty());
    // A moved file leaves the catalogue, so no row remains, neither under the old name nor under
    // the new one.
    EXPECT_TRUE(cat.rowNames().isEmpty());
    cat.expectNothingLost({shm.path()});
}

TEST(CommitRun, ADatabaseOrPlaylistFailureIsListedAndTheRunGoesOn)
{
    Catalogue cat;
    Boxes boxes;
    const QString first = cat.add("One.mp3", Kind::Fake);
    const QString second = cat.add("Two.mp3", Kind::Fake);
    // Refuses the new name for the row of One.mp3 only. The file's rename on disk succeeds first,
    // so the run has to take it back, while Two.mp3 shows that the other row is still updated.
    cat.db()
        .NewQuery("create trigger refuse_rename before update of filename on title "
                  "when old.filename like '%One.mp3' begin select raise(abort, 'injected failure'); end")
        .execute();
    TCommitOptions options;
    options.fakes = renaming(mtReal);
    options.fakes.savePlaylist = true;
    // The folder does not exist, so the playlist cannot be created. This comes on top of the
    // database failure, and both must be listed.
    options.fakes.playlistFile = cat.music("missing-folder/fakes.m3u");
    const QString errorFile = cat.music("../errors.txt");
    const RunResult result = runCommit(cat, options, errorFile);

    ASSERT_EQ(result.errors.size(), 2) << result.errors.join('\n').toStdString();
    EXPECT_EQ(fieldsOf(result.errors[0]).mid(0, 5),
              QStringList({"Umbenennen fehlgeschlagen", first, "-->", cat.music("One [ECHT 128].mp3"), ":"}));
    // The database's own message stands where a file error would have its number.
    EXPECT_TRUE(fieldsOf(result.errors[0])[5].contains("injected failure"));
    EXPECT_EQ(fieldsOf(result.errors[1])[0], "Wiedergabeliste fehlgeschlagen");
    EXPECT_EQ(fieldsOf(result.errors[1])[3], options.fakes.playlistFile);
    // The first file went back to the name its row keeps; the second was renamed with its row.
    EXPECT_TRUE(QFile::exists(first));
    // File and row agree on the old name. Had the file kept its new one, the row would point to
    // nothing.
    EXPECT_TRUE(cat.hasRow(first));
    EXPECT_TRUE(cat.hasRow(cat.music("Two [ECHT 128].mp3")));
    EXPECT_FALSE(cat.hasRow(second));
    cat.expectNothingLost();
    EXPECT_TRUE(QFile::exists(errorFile));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].second, mtError);
}

TEST(CommitRun, AnAnsiPlaylistReportsNamesItCannotHold)
{
    Catalogue cat;
    const QString latin = cat.add("Café.mp3", Kind::Fake);
    const QString japanese = cat.add("日本.mp3", Kind::Fake);
    // The format comes from the program's settings and not from the options, so it is set before
    // the run.
    cat.settings().PlaylistFormat = pfANSI;
    TCommitOptions options;
    options.fakes.process = true;
    options.fakes.savePlaylist = true;
    options.fakes.playlistFile = cat.music("../fakes.m3u");
    const RunResult result = runCommit(cat, options);
    ASSERT_EQ(result.errors.size(), 1);
    // The file that cannot be written in this encoding is the source of the failure line.
    EXPECT_EQ(fieldsOf(result.errors[0])[1], japanese);
    // The other name is still written: one byte per character, no byte-order mark, and no line for
    // the refused file.
    EXPECT_EQ(qvtest::readAll(options.fakes.playlistFile), latin.toLatin1() + "\r\n");
    cat.expectNothingLost();
}

TEST(CommitRun, ARenameThatWouldLeaveNoBaseNameIsRefused)
{
    Catalogue cat;
    const QString song = cat.add("[KORRUPT].mp3", Kind::Corrupted);
    const TMarkerTool markers;
    // Calls the rename step directly with default options. The marker tool is not asked for a
    // name, so the refusal comes from RenameFileTo() itself.
    TCommitRun run(cat.host, cat.db(), markers, {});
    // With the marker taken away nothing is left before the extension; ".mp3" would be a hidden
    // file without a base name.
    EXPECT_FALSE(run.RenameFileTo(song, cat.music(".mp3")));
    ASSERT_EQ(run.Errors().size(), 1);
    EXPECT_EQ(fieldsOf(run.Errors()[0])[3], cat.music(".mp3"));
    EXPECT_FALSE(QFile::exists(cat.music(".mp3")));
    cat.expectNothingLost();
}

// The cancel flag is set by a queued event, and nothing but the run itself handles events here.
// The test passes only if the run does so between files.
TEST(CommitRun, CancelBetweenFilesIsHeardWhileTheRunGoesOn)
{
    Catalogue cat;
    Boxes boxes;
    for (int i = 0; i < 12; ++i)
        cat.add(QStringLiteral("Song %1.mp3").arg(i, 2, 10, QLatin1Char('0')), Kind::Fake);
    // The cancel button's click arrives as an event; each file takes a while.
    QTimer::singleShot(0, [&cat] { cat.host.cancelled = true; });
    // Twelve files of 40 ms make about half a second, long enough for the run to look at its
    // events before it is through.
    cat.host.onStop = [](const QString &) { QThread::msleep(40); };
    TCommitOptions options;
    options.fakes = renaming(mtReal);
    const RunResult result = runCommit(cat, options, cat.music("../errors.txt"));

    EXPECT_TRUE(result.cancelled);
    EXPECT_GE(cat.host.stopped.size(), 1); // the first slice may end after its first file
    EXPECT_LT(cat.host.stopped.size(), 12);
    // Counts the files that have their new name. It equals the number of files begun, so a cancel
    // does not leave the current file half done.
    const int renamed = int(QDir(cat.musicFolder()).entryList({"*ECHT*"}, QDir::Files).size());
    EXPECT_EQ(renamed, cat.host.stopped.size());
    cat.expectNothingLost();
    ASSERT_EQ(boxes.shown.size(), 1u);
    // A cancelled run has its own message, not the one for success.
    EXPECT_EQ(boxes.shown[0].first, TResourceManager::LoadString("MSG_COMMIT_CANCELLED"));
}

TEST(CommitRun, TwoFilesOfOneNameNeverReplaceEachOtherInOneRun)
{
    // Overwriting is on: it is meant for files that were there before the run, not for the
    // first of two "Song.mp3" that this very run has just moved there.
    Catalogue cat;
    Boxes boxes;
    qvtest::ScratchDir target;
    const QString first = cat.add("a/Song.mp3", Kind::Fake);
    const QString second = cat.add("b/Song.mp3", Kind::Fake);
    // Kept from before the run: the two songs differ in content, so the bytes at the target tell
    // which of them is there.
    const QByteArray firstAudio = qvtest::readAll(first);
    TCommitOptions options;
    options.overwriteFiles = true;
    options.fakes.process = true;
    options.fakes.move = true;
    options.fakes.moveFolder = target.path();
    const RunResult result = runCommit(cat, options);

    // The second move is refused although overwriting is on, and the second file stays where it
    // was, with its row.
    ASSERT_EQ(result.errors.size(), 1);
    EXPECT_EQ(fieldsOf(result.errors[0])[1], second);
    EXPECT_EQ(qvtest::readAll(target.file("Song.mp3")), firstAudio);
    EXPECT_TRUE(QFile::exists(second));
    EXPECT_TRUE(cat.hasRow(second));
    cat.expectNothingLost({target.path()});
}

TEST(CommitRun, ACancelledRunLeavesTheExistingPlaylistAlone)
{
    Catalogue cat;
    Boxes boxes;
    for (int i = 0; i < 12; ++i)
        cat.add(QStringLiteral("Song %1.mp3").arg(i, 2, 10, QLatin1Char('0')), Kind::Fake);
    // Lies outside the music folder and exists before the run, as a list saved earlier would.
    const QString playlist = cat.music("../fakes.m3u");
    {
        QFile old(playlist);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the user's complete playlist\r\n");
    }
    // Queued now but delivered only when the run handles events, so some files are renamed before
    // the cancel is seen.
    QTimer::singleShot(0, [&cat] { cat.host.cancelled = true; });
    cat.host.onStop = [](const QString &) { QThread::msleep(40); };
    TCommitOptions options;
    options.fakes = renaming(mtReal);
    options.fakes.savePlaylist = true;
    options.fakes.playlistFile = playlist;
    const RunResult result = runCommit(cat, options);

    EXPECT_TRUE(result.cancelled);
    EXPECT_LT(cat.host.stopped.size(), 12);
    // Saving was asked for, but a list of only the files done so far would have replaced the
    // complete one.
    EXPECT_EQ(qvtest::readAll(playlist), QByteArray("the user's complete playlist\r\n"));
}

// A run stopped by a full disk under the catalogue keeps its journal: the rows of the files it
// renamed were not stored. The next run of the same program, once the user has made room,
// replays that journal before it plans its own, so that those files get their rows too.
TEST(CommitRun, TheRunAfterOneStoppedByAFullDiskReplaysItsJournalFirst)
{
    // 4 MiB, small enough to fill quickly. Music and database both live on it, so filling it also
    // takes the room the database needs to commit.
    qvtest::SmallTmpfs disk(4 << 20);
    if (!disk.mounted())
        GTEST_SKIP() << "needs root to mount a small tmpfs that fills up";
    const QString music = disk.file(QStringLiteral("music"));
    QDir().mkpath(music);
    TdmSqlite db(disk.file(QStringLiteral("quarvelstone.db3")));
    dmSqlite = &db; // the settings' store; the module clears it itself
    // Enough renames to longer names that the catalogue grows: its commit then needs room.
    constexpr int kFakes = 300;
    for (int i = 0; i < kFakes; ++i)
        committest::AddFileWithRow(db, music + QStringLiteral("/fake %1.mp3").arg(i));
    // The last argument makes this file corrupted. The first run leaves it alone; it is the work
    // for the second.
    committest::AddFileWithRow(db, music + QStringLiteral("/broken.mp3"), true);
    const QString journal = TFileOpJournal(db.DatabasePath()).path();

    // Counts the files the first run has begun, so that the disk can be filled at a chosen one.
    int stops = 0;
    committest::RunCommitOverCatalogue(db, [&](TCommitOptions &options, committest::TestHost &host) {
        options.fakes.rename = true;
        options.fakes.marker = mtFake;
        host.onStop = [&](const QString &) { // the disk fills up before the last file
            // At the 300th stop the earlier files of the run have been handled, but this one's
            // rename is still to come.
            if (++stops == kFakes) {
                ASSERT_TRUE(disk.fillLeaving(0));
            }
        };
    });
    // Without a journal left over, the second run would have nothing to replay and the checks
    // below would prove nothing.
    ASSERT_TRUE(QFile::exists(journal)) << "the first run was to stop with rows it could not store";
    // Frees the space taken by the filling, as a user would before trying again.
    disk.empty();
    committest::RunCommitOverCatalogue(db, [](TCommitOptions &options, committest::TestHost &) {
        // The fakes are left out of the second run, so their rows can get the new names only from
        // the replayed journal.
        options.fakes.process = false;
        options.corrupted = renaming(mtCorrupted);
    });

    // Once its entries are in the database the journal has to go, and the second run must not
    // leave one of its own.
    EXPECT_FALSE(QFile::exists(journal));
    QStringList rows;
    for (const IMusicFileInfo &r : db.read())
        rows << r->filename();
    rows.sort();
    QStringList files;
    // Hidden files are included, so a leftover under a dotted name would show up as a file without
    // a row.
    for (const QString &name : QDir(music).entryList(QDir::Files | QDir::Hidden, QDir::Name))
        files << music + u'/' + name;
    files.sort();
    // Equal in both directions: no row without a file and no file without a row.
    EXPECT_EQ(rows, files);
    // The filter minds the case, so an original name such as "fake 12.mp3" does not count, only
    // names with the new marker. All 300 have it, whichever run completed them.
    EXPECT_EQ(files.filter(QStringLiteral("FAKE")).size(), kFakes);
    EXPECT_FALSE(files.contains(music + QStringLiteral("/broken.mp3"))) << "the second run renamed nothing";
}
