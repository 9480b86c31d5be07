/*
 * Drives in-place editing in the real main window and checks that the file on disk, the grid cell
 * and the catalogue record agree afterwards. A test first calls startForm, which prepares the
 * files and loads the grid, then openEditor to get the line edit and commit to enter a text.
 * Message boxes are answered automatically and collected in answers, so a test can tell a silent
 * success from a reported error. Failures are provoked on disk, in the database and in the middle
 * of a save, and in each case the old artist must still be in all three places.
 */
#include "core/dm.h"
#include "core/uGridColumns.h"
#include "core/widgets/uWidgetUiServices.h"
#include "platform/files/FileStream.h"
#include "tests/core/DbTestSupport.h"
#include "tests/support/MutagenTags.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UnwritableFile.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/uFileGrid.h"
#include "ui/uFileGridModel.h"
#include "ui/uGridEditing.h"
#include "ui/uMainActions.h"
#include "ui/uMainForm.h"

#include <QAction>
#include <QDateTime>
#include <QFileInfo>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Seconds since the epoch, far enough back that a save which let the modification time move to the
// present would show.
constexpr qint64 OldTime = 1500000000;

// Members are built in the order they are declared and destroyed in reverse. The form is a local
// of the test body, so it is gone before the database, services and scratch folder are torn down.
class GridEditingTest : public ::testing::Test {
protected:
    // The program's window over a catalogue of real copies of an MP3, named as given, each
    // with the artist "Old Artist" in its tag and its record and a date in the past.
    std::unique_ptr<TMainForm> startForm(const QStringList &names)
    {
        // The records are imported after the form is constructed but before it is shown, so their
        // rows can be looked up once waitUntilLoaded returns.
        auto form = std::make_unique<TMainForm>();
        for (const QString &name : names) {
            const QString path = dir.copyIn(qvtest::fixture(QStringLiteral("mp3_128.mp3")), name);
            // Starts at a failing value, so a run that never sets it doesn't pass the check below.
            int code = -1;
            // The tag is written by mutagen rather than by the program's own code, so the starting
            // state doesn't depend on what is being tested. The path travels as an argument, so no
            // file name needs quoting inside the script.
            qvtest::runProgram(
                QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-c"),
                 QStringLiteral("import sys\nfrom mutagen.id3 import ID3, TPE1\n"
                                "t = ID3(); t.add(TPE1(encoding=3, text=['Old Artist'])); t.save(sys.argv[1])\n"),
                 path},
                &code);
            EXPECT_EQ(code, 0);
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::ReadWrite));
            // Set after the tag is written, because that write would move the time to now.
            EXPECT_TRUE(file.setFileTime(QDateTime::fromSecsSinceEpoch(OldTime), QFileDevice::FileModificationTime));
            IMusicFileInfo record = qvtest::makeRecord(path);
            record->setArtist(QStringLiteral("Old Artist"));
            dmSqlite->importFile(record);
        }
        form->show();
        EXPECT_TRUE(qvtest::waitUntilLoaded(*form));
        answers.questions.clear(); // the first start's disclaimer
        return form;
    }

    // Makes the cell current and opens its editor with F2, as the user does.
    static QLineEdit *openEditor(TMainForm &form, const QString &path, int columnId)
    {
        TFileGrid *grid = form.ListView();
        const TFileGridModel *model = grid->gridModel();
        // Row and column are looked up afresh on each call. The path must be the one the row has
        // now, and the column id is translated to the model's logical column.
        const QModelIndex index = model->index(model->rowOfFile(path), model->logicalColumnOf(columnId));
        grid->setCurrentIndex(index);
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_F2);
        // Returns null if no editor opened. The search takes whichever line edit it finds under
        // the grid, so an earlier editor must be gone by then, which commit waits for.
        return grid->findChild<QLineEdit *>();
    }

    // Types a new text into the open editor and commits it with Enter.
    static void commit(TMainForm &form, QLineEdit *editor, const QString &text)
    {
        // The editor must not be null here, since it is used without a check.
        editor->setText(text);
        QTest::keyClick(editor, Qt::Key_Return);
        // Qt deletes a closed editor later, from the event loop, so events must run before the
        // next step. After five seconds the test goes on regardless, and its own checks decide.
        qvtest::spinUntil([&] { return form.ListView()->findChild<QLineEdit *>() == nullptr; },
                          std::chrono::seconds(5));
    }

    static QString cellText(TMainForm &form, const QString &path, int columnId)
    {
        const TFileGridModel *model = form.ListView()->gridModel();
        return model->index(model->rowOfFile(path), model->logicalColumnOf(columnId)).data().toString();
    }

    qvtest::ScratchDir dir;
    qvtest::FreshProgramDatabase database;
    TScopedUiServices services{std::make_shared<TWidgetUiServices>()};
    // Each box is answered with OK and recorded as a pair of its text and its type.
    qvtest::ScopedDialogAnswer answers{mrOk};
};

} // namespace

TEST_F(GridEditingTest, ArtistEditWritesTheFileKeepsItsTimeAndUpdatesRowAndRecord)
{
    auto form = startForm({QStringLiteral("song.mp3")});
    const QString path = dir.file(QStringLiteral("song.mp3"));
    QAction *deleteAction = form->actions().acDelete;
    const QList<QKeySequence> deleteKeys = deleteAction->shortcuts();
    // With no keys to begin with, the check that they are parked would pass without proving
    // anything.
    ASSERT_FALSE(deleteKeys.isEmpty());

    QLineEdit *editor = openEditor(*form, path, gcArtist);
    ASSERT_NE(editor, nullptr);
    EXPECT_FALSE(editor->isReadOnly());
    EXPECT_EQ(editor->text(), QStringLiteral("Old Artist"));
    // Delete inside the editor edits text: the delete command's key is parked meanwhile.
    EXPECT_TRUE(deleteAction->shortcuts().isEmpty());
    EXPECT_TRUE(form->actions().acRemoveFromDB->shortcuts().isEmpty());

    commit(*form, editor, QStringLiteral("Ünïcode Artist"));
    EXPECT_TRUE(answers.questions.empty());
    // Read back with mutagen, so the non-ASCII text must be encoded in a way another reader
    // understands.
    EXPECT_EQ(qvtest::mutagenId3Text(path, QStringLiteral("TPE1")), QStringLiteral("Ünïcode Artist"));
    EXPECT_EQ(QFileInfo(path).lastModified().toSecsSinceEpoch(), OldTime);
    EXPECT_EQ(cellText(*form, path, gcArtist), QStringLiteral("Ünïcode Artist"));
    EXPECT_EQ(dmSqlite->GetAFileInfoByFilename(path)->artist(), QStringLiteral("Ünïcode Artist"));
    // The keys return once the editor has closed, in the same order as before.
    EXPECT_EQ(deleteAction->shortcuts(), deleteKeys);
    form->close();
}

TEST_F(GridEditingTest, FailedSaveLeavesFileRowAndRecordAndShowsTheError)
{
    auto form = startForm({QStringLiteral("locked.mp3")});
    const QString path = dir.file(QStringLiteral("locked.mp3"));
    const QByteArray before = qvtest::readAll(path);
    {
        // Kept to this block, so the file is an ordinary one again when it is read and removed
        // below.
        qvtest::UnwritableFile locked(path);
        if (!locked.active())
            GTEST_SKIP() << "the file system lets every write through";
        QLineEdit *editor = openEditor(*form, path, gcArtist);
        ASSERT_NE(editor, nullptr);
        commit(*form, editor, QStringLiteral("Never Stored"));
    }
    ASSERT_EQ(answers.questions.size(), 1u);
    EXPECT_EQ(answers.questions[0].second, mtError);
    EXPECT_TRUE(answers.questions[0].first.contains(path)) << answers.questions[0].first.toStdString();
    EXPECT_EQ(qvtest::readAll(path), before);
    EXPECT_EQ(cellText(*form, path, gcArtist), QStringLiteral("Old Artist"));
    EXPECT_EQ(dmSqlite->GetAFileInfoByFilename(path)->artist(), QStringLiteral("Old Artist"));

    // A file that vanished is reported, never re-created as a file holding only tags.
    QFile::remove(path);
    commit(*form, openEditor(*form, path, gcTitle), QStringLiteral("Ghost"));
    // The list wasn't cleared, so this counts the earlier error plus one for the vanished file.
    EXPECT_EQ(answers.questions.size(), 2u);
    EXPECT_FALSE(QFileInfo::exists(path));
    form->close();
}

// The file takes the new tag but the catalogue refuses the row (here SQLite's own refusal of
// every write): the file gets its old value back, and the user reads why in words.
TEST_F(GridEditingTest, RowThatCannotBeWrittenPutsTheOldTagBackIntoTheFile)
{
    auto form = startForm({QStringLiteral("song.mp3")});
    const QString path = dir.file(QStringLiteral("song.mp3"));
    // In this mode SQLite refuses writes on the connection but still answers reads. It is switched
    // off right after the commit, before the checks and the closing of the window.
    dmSqlite->Connection().execute(QStringLiteral("PRAGMA query_only = 1"));
    commit(*form, openEditor(*form, path, gcArtist), QStringLiteral("Never Stored"));
    dmSqlite->Connection().execute(QStringLiteral("PRAGMA query_only = 0"));

    ASSERT_EQ(answers.questions.size(), 1u);
    const QString told = answers.questions[0].first;
    EXPECT_EQ(answers.questions[0].second, mtError);
    EXPECT_TRUE(told.contains(dmSqlite->DatabasePath())) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("old value back"))) << told.toStdString();
    EXPECT_TRUE(told.contains(path)) << told.toStdString();
    EXPECT_FALSE(told.contains(QStringLiteral("Uncaught"))) << told.toStdString();
    EXPECT_EQ(qvtest::mutagenId3Text(path, QStringLiteral("TPE1")), QStringLiteral("Old Artist"));
    EXPECT_EQ(cellText(*form, path, gcArtist), QStringLiteral("Old Artist"));
    EXPECT_EQ(dmSqlite->GetAFileInfoByFilename(path)->artist(), QStringLiteral("Old Artist"));
    form->close();
}

// A save whose second tag fails (the ID3v2 tag and the ID3v1 tag behind the audio both change,
// and the second write fails): the error is shown, the file is as it was, and row and record
// show what the file holds.
TEST_F(GridEditingTest, FailedSaveOfTwoTagsLeavesFileRowAndRecordAsTheFileReads)
{
    auto form = startForm({QStringLiteral("both.mp3")});
    const QString path = dir.file(QStringLiteral("both.mp3"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        // An ID3v1 tag is 128 bytes: 3 for "TAG", 30 empty for the title, 30 for the padded
        // artist, 64 zeros and one last byte, so 3 + 30 + 30 + 64 + 1 = 128. The zero runs are
        // built as byte arrays because a plain string would end at the first zero.
        file.write("TAG" + QByteArray("Old Artist").leftJustified(30, '\0').prepend(QByteArray(30, '\0'))
                   + QByteArray(64, '\0') + "\x08");
    }
    const QByteArray before = qvtest::readAll(path);
    QLineEdit *editor = openEditor(*form, path, gcArtist);
    ASSERT_NE(editor, nullptr);
    // Armed only once the editor is open, so that the count covers the save alone, and reset to 0
    // straight afterwards so that later writes go through.
    TFileStream::InjectWriteFailure(2);
    commit(*form, editor, QStringLiteral("New Artist"));
    TFileStream::InjectWriteFailure(0);
    ASSERT_EQ(answers.questions.size(), 1u);
    EXPECT_EQ(answers.questions[0].second, mtError);
    EXPECT_TRUE(qvtest::readAll(path) == before) << "a failed save changed the file";
    const QString held = qvtest::mutagenId3Text(path, QStringLiteral("TPE1"));
    EXPECT_EQ(held, QStringLiteral("Old Artist"));
    EXPECT_EQ(cellText(*form, path, gcArtist), held);
    EXPECT_EQ(dmSqlite->GetAFileInfoByFilename(path)->artist(), held);
    form->close();
}

TEST_F(GridEditingTest, FileNameEditsRenameSafelyAndRefuseBadNames)
{
    auto form = startForm({QStringLiteral("a.mp3"), QStringLiteral("b.mp3")});
    const QString a = dir.file(QStringLiteral("a.mp3"));
    const QString b = dir.file(QStringLiteral("b.mp3"));
    {
        // The two files differ, so that a replaced one would show.
        QFile file(b);
        ASSERT_TRUE(file.open(QIODevice::Append));
        // The byte may sit in a buffer until the file closes at the end of this block, so the
        // contents are read after it.
        file.write("x");
    }
    const QByteArray contentA = qvtest::readAll(a);
    const QByteArray contentB = qvtest::readAll(b);

    // Unchanged: nothing happens, no box.
    commit(*form, openEditor(*form, a, gcFileName), QStringLiteral("a.mp3"));
    EXPECT_TRUE(answers.questions.empty());

    // Covers an empty name, the two dot names, names with a path separator and, last, a name
    // already taken by the other file.
    for (const QString &bad : {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("../a.mp3"),
                               QStringLiteral("sub/a.mp3"), QStringLiteral("b.mp3")}) {
        // Cleared on each round, so exactly one box must belong to this name.
        answers.questions.clear();
        commit(*form, openEditor(*form, a, gcFileName), bad);
        EXPECT_EQ(answers.questions.size(), 1u) << bad.toStdString();
        EXPECT_EQ(qvtest::readAll(a), contentA) << bad.toStdString();
        EXPECT_EQ(qvtest::readAll(b), contentB) << bad.toStdString();
        EXPECT_EQ(cellText(*form, a, gcFileName), QStringLiteral("a.mp3"));
    }
    // The box left from the last round is the one about b.mp3, so its text must show that target
    // name.
    EXPECT_TRUE(answers.questions.back().first.contains(QStringLiteral("\r\n--> \r\nb.mp3")));

    answers.questions.clear();
    commit(*form, openEditor(*form, a, gcFileName), QStringLiteral("renamed.mp3"));
    const QString renamed = dir.file(QStringLiteral("renamed.mp3"));
    EXPECT_TRUE(answers.questions.empty());
    EXPECT_FALSE(QFileInfo::exists(a));
    EXPECT_EQ(qvtest::readAll(renamed), contentA);
    // The record moves with the file: the old path finds nothing and the new one finds it.
    EXPECT_EQ(dmSqlite->GetAFileInfoByFilename(a), nullptr);
    ASSERT_NE(dmSqlite->GetAFileInfoByFilename(renamed), nullptr);
    EXPECT_EQ(cellText(*form, renamed, gcFileName), QStringLiteral("renamed.mp3"));
    form->close();
}

TEST_F(GridEditingTest, OtherColumnsOpenReadOnlyAndKeepTheDeleteKey)
{
    auto form = startForm({QStringLiteral("song.mp3")});
    const QString path = dir.file(QStringLiteral("song.mp3"));
    const QByteArray before = qvtest::readAll(path);
    const QList<QKeySequence> deleteKeys = form->actions().acDelete->shortcuts();
    QLineEdit *viewer = openEditor(*form, path, gcFullName);
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->isReadOnly());
    EXPECT_EQ(viewer->text(), path);
    QTest::keyClicks(viewer, QStringLiteral("xyz"));
    EXPECT_EQ(viewer->text(), path);
    // A read-only viewer has no text to delete, so the delete command keeps its keys, unlike with
    // an editable cell.
    EXPECT_EQ(form->actions().acDelete->shortcuts(), deleteKeys);
    QTest::keyClick(viewer, Qt::Key_Return);
    EXPECT_TRUE(answers.questions.empty());
    EXPECT_EQ(qvtest::readAll(path), before);

    EXPECT_TRUE(IsEditableColumn(gcBpm));
    EXPECT_FALSE(IsEditableColumn(gcFolder));
    EXPECT_EQ(EditableColumnTagName(gcTrackNumber), QStringLiteral("TRACKNUMBER"));
    // The file name can be edited but renames the file, so it has no tag name.
    EXPECT_EQ(EditableColumnTagName(gcFileName), QString());
    form->close();
}
