// Files dropped onto the window's grid, as real drop events on real files: a single file dropped
// onto a row replaces that row's file (not the current one) after a question naming both, keeps
// its tags and imports the new file; everything else is imported; unsafe drops are refused.

#include "core/QVS.Dialogs.h"
#include "core/dm.h"
#include "core/uSettings.h"
#include "core/widgets/uWidgetUiServices.h"
#include "operations/uTagUtil.h"
#include "tags/formats2/TagsLibrary.h"
#include "tests/core/DbTestSupport.h"
#include "tests/support/MutagenTags.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/uFileDrop.h"
#include "ui/uFileGrid.h"
#include "ui/uFileGridModel.h"
#include "ui/uFolderTreePanel.h"
#include "ui/uImportCommand.h"
#include "ui/uMainActions.h"
#include "ui/uMainForm.h"

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QWindow>
#include <QMimeData>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Fixture for the drop tests. Its base answers the program's dialogs with the value in answer and
// notes each one in questions as a pair of text and kind, so no test stops at a real box. The
// order of calls matters: catalogued() only puts files on disk and lists them, startForm() imports
// what is listed by then, and dropOnto() and waitForImport() need the form that startForm()
// returns.
class FileDropTest : public ::testing::Test, protected qvtest::ScopedDialogAnswer {
protected:
    // Dialogs are answered Yes unless a test changes answer. The folder "music" holds the
    // catalogued files and "in" most of the files to be dropped, so a dropped file starts outside
    // the folder of the row it lands on.
    FileDropTest() : ScopedDialogAnswer(mrYes)
    {
        QDir().mkpath(dir.file(QStringLiteral("music")));
        QDir().mkpath(dir.file(QStringLiteral("in")));
    }

    // Copies the 128 fixture into "music" and gives it tags that the tests can recognise later.
    // The title is the whole file name, extension and markers included, so a title found after a
    // replacement tells which old file it came from. Nothing reaches the database until
    // startForm().
    QString catalogued(const QString &name)
    {
        const QString path =
            dir.copyIn(qvtest::fixture(QStringLiteral("mp3_128.mp3")), QStringLiteral("music/") + name);
        // An empty result counts as success. The check is an EXPECT because an ASSERT returns
        // without a value and would not compile in a function that returns a string.
        EXPECT_TRUE(TTagUtil::WriteTags(path, [&](TTags &tags) {
                        tags.SetTag(QStringLiteral("ARTIST"), QStringLiteral("Old Artist"));
                        tags.SetTag(QStringLiteral("TITLE"), name);
                        tags.SetTag(QStringLiteral("YEAR"), QStringLiteral("1999"));
                    }).isEmpty());
        files << path;
        return path;
    }

    // Builds the window over the files catalogued so far and brings it to a known state: root node
    // selected, first row current, no dialogs counted. The caller owns the form and, as a local of
    // the test, it is destroyed before the fixture's folder and database.
    std::unique_ptr<TMainForm> startForm(bool allowOverwrite)
    {
        auto form = std::make_unique<TMainForm>();
        for (const QString &name : std::as_const(files))
            dmSqlite->importFile(qvtest::makeRecord(name));
        form->show();
        EXPECT_TRUE(qvtest::waitUntilLoaded(*form));
        qvtest::reloadAndWait(*form);
        form->TreeView()->setCurrentItem(form->TreeView()->rootNode());
        EXPECT_TRUE(form->TreeView()->GetSelectedDirectoryInfo());
        // Settings outlives the form, so the value has to be set at each start: one test below
        // starts a form with false and then another with true.
        Settings->allowOverwriteFiles = allowOverwrite;
        Settings->ShowStats = false;
        // The first row becomes current, so a target on a later row differs from the current file
        // and a mix-up of the two shows.
        form->ListView()->setCurrentRowQuietly(0);
        // Dialogs that came up during the start must not count, since the tests compare
        // questions.size() with exact numbers.
        questions.clear();
        return form;
    }

    // Builds the payload of a drag. A name with "://" in it is taken as a complete URL, and the
    // rest as local paths: "/tmp/a.mp3" becomes a file URL.
    static std::unique_ptr<QMimeData> uris(const QStringList &names)
    {
        auto data = std::make_unique<QMimeData>();
        QList<QUrl> urls;
        for (const QString &name : names)
            urls << (name.contains(QStringLiteral("://")) ? QUrl(name) : QUrl::fromLocalFile(name));
        data->setUrls(urls);
        return data;
    }

    // Drags the names over the middle of the file's row and drops them there, through the
    // window as the platform delivers a drag from a file manager that offers these actions;
    // whether the drop was taken.
    static bool dropOnto(TMainForm &form, const QString &file, const QStringList &names,
                         Qt::KeyboardModifiers keys = Qt::NoModifier,
                         Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction)
    {
        // An import reveals its folder in the tree: every file is to be shown again.
        form.TreeView()->setCurrentItem(form.TreeView()->rootNode());
        TFileGrid *grid = form.ListView();
        // A file that the grid does not show gives an invalid index. The check reports that here,
        // as the point worked out below would then be meaningless.
        const QModelIndex index = grid->gridModel()->index(grid->gridModel()->rowOfFile(file), 0);
        EXPECT_TRUE(index.isValid());
        // visualRect() is in the viewport's coordinates, but the events go to the window, so the
        // point is mapped to the form first.
        const QPoint point = grid->viewport()->mapTo(&form, grid->visualRect(index).center());
        // The drag events hold a bare pointer to this data and do not own it, so it has to live
        // until the last of them has been handled.
        const auto data = uris(names);
        // The native window exists only because startForm() has shown the form; before that
        // windowHandle() may be null. Sending to the window and not to the grid leaves it to Qt to
        // find the widget under the point.
        QWindow *window = form.windowHandle();
        // The drag enters first and moves on: the drop goes only where it was taken.
        QDragEnterEvent enter(point, offered, data.get(), Qt::LeftButton, keys);
        QCoreApplication::sendEvent(window, &enter);
        QDragMoveEvent move(point, offered, data.get(), Qt::LeftButton, keys);
        // The move starts with the answer given to the enter, so a target that leaves the move
        // event untouched keeps its earlier action and acceptance.
        move.setDropAction(enter.dropAction());
        move.setAccepted(enter.isAccepted());
        QCoreApplication::sendEvent(window, &move);
        // A refused drag ends with a leave and no drop, so the window is not left in the middle of
        // a drag when the test goes on.
        if (!enter.isAccepted() || !move.isAccepted()) {
            QDragLeaveEvent leave;
            QCoreApplication::sendEvent(window, &leave);
            return false;
        }
        // Never a move where a copy is offered: the file manager would delete what it dragged.
        EXPECT_EQ(move.dropAction(), offered.testFlag(Qt::CopyAction) ? Qt::CopyAction : Qt::MoveAction);
        QDropEvent drop(point, offered, data.get(), Qt::LeftButton, keys);
        QCoreApplication::sendEvent(window, &drop);
        QCoreApplication::processEvents(); // the drop's work runs once the drag has ended
        // True says only that the drop was accepted, not that a file was replaced or imported: a
        // replacement refused with a message also returns true.
        return drop.isAccepted();
    }

    // Waits for the command first and the grid second. It relies on dropOnto() having processed
    // the queued work; otherwise isRunning() could still be false here and the wait would end
    // before the import began. Where no import was started, the first wait ends at once.
    static void waitForImport(TMainForm &form)
    {
        EXPECT_TRUE(qvtest::spinUntil([&] { return !form.importCommand().isRunning(); }));
        EXPECT_TRUE(qvtest::waitUntilLoaded(form)); // an import ends with a reload
    }

    // Members are destroyed in reverse order, so the scratch folder goes last, after the database
    // and the services.
    qvtest::ScratchDir dir;
    qvtest::FreshProgramDatabase database;
    TScopedUiServices services{std::make_shared<TWidgetUiServices>()};
    QStringList files;
};

} // namespace

TEST(FileDrop, OnlyLocalFilesAreTakenFromADrop)
{
    QMimeData data;
    // Two of the four URLs are remote and must be left out. The others keep their order, and the
    // space in "d e.flac" must come back as a space and not in its encoded form.
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/music/a.mp3")),
                  QUrl(QStringLiteral("https://example.org/b.mp3")), QUrl(QStringLiteral("smb://server/c.mp3")),
                  QUrl::fromLocalFile(QStringLiteral("/music/d e.flac"))});
    EXPECT_EQ(LocalFilesOfDrop(&data), (QStringList{"/music/a.mp3", "/music/d e.flac"}));
    // Text that looks like a path is not a dropped file: with an empty URL list the result is
    // empty. A null pointer gives an empty list as well.
    data.setText(QStringLiteral("/music/a.mp3"));
    data.setUrls({});
    EXPECT_TRUE(LocalFilesOfDrop(&data).isEmpty());
    EXPECT_TRUE(LocalFilesOfDrop(nullptr).isEmpty());
}

TEST_F(FileDropTest, AFileDroppedOntoARowReplacesThatRowsFileAndKeepsItsTags)
{
    const QString current = catalogued(QStringLiteral("A current.mp3"));
    const QString target = catalogued(QStringLiteral("B [FAKE 128].mp3"));
    // Another fixture than the one under the row, so the digest of the decoded audio tells whose
    // sound ends up in the replaced file. It is compared instead of the bytes because the old tags
    // are written into the new file.
    const QString dropped = dir.copyIn(qvtest::fixture(QStringLiteral("mp3_320.mp3")), QStringLiteral("in/better.mp3"));
    const QString droppedAudio = qvtest::decodedAudioDigest(dropped);
    const QByteArray currentBytes = qvtest::readAll(current);
    auto form = startForm(true);
    // Makes sure that the row dropped on is not the current one; without this the test could not
    // tell which of the two the drop acted on.
    ASSERT_EQ(form->GetCurrentFileInfo()->filename(), current);

    EXPECT_TRUE(dropOnto(*form, target, {dropped}));
    waitForImport(*form);
    // The replacement loses the marker from its name: "B [FAKE 128].mp3" becomes "B.mp3". The
    // question has to name this path too, besides the old and the dropped file.
    const QString replaced = dir.file(QStringLiteral("music/B.mp3"));
    // An ASSERT, since front() on an empty list is undefined.
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_TRUE(questions.front().first.contains(target));
    EXPECT_TRUE(questions.front().first.contains(dropped));
    EXPECT_TRUE(questions.front().first.contains(replaced));
    // The old name is gone because the new file has another one, while the dropped file stays
    // where it was: the replacement is a copy.
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_TRUE(QFile::exists(dropped));
    EXPECT_EQ(qvtest::decodedAudioDigest(replaced), droppedAudio);
    EXPECT_EQ(qvtest::mutagenId3Text(replaced, QStringLiteral("TPE1")), QStringLiteral("Old Artist"));
    // The title still carries the marker that the file name has lost, which shows that the tags
    // came from the old file and were not made from the new name.
    EXPECT_EQ(qvtest::mutagenId3Text(replaced, QStringLiteral("TIT2")), QStringLiteral("B [FAKE 128].mp3"));
    EXPECT_EQ(qvtest::readAll(current), currentBytes);
    EXPECT_EQ(dmSqlite->GetAFileInfoByFilename(target), nullptr);
    EXPECT_NE(dmSqlite->GetAFileInfoByFilename(replaced), nullptr);
    EXPECT_NE(dmSqlite->GetAFileInfoByFilename(current), nullptr);
    form->close();
}

TEST_F(FileDropTest, UnsafeReplacementsAreRefusedAndLoseNothing)
{
    // "Song.mp3" dropped onto "Song [FAKE 128].mp3" of the same folder would be copied onto itself.
    const QString fake = catalogued(QStringLiteral("Song [FAKE 128].mp3"));
    const QString clean = catalogued(QStringLiteral("Song.mp3"));
    const QByteArray fakeBytes = qvtest::readAll(fake);
    const QByteArray cleanBytes = qvtest::readAll(clean);
    auto form = startForm(true);
    // The drop is accepted, yet what follows is a notice of kind mtInformation and no question.
    // Both files must keep every byte, and no import may start in place of the replacement.
    EXPECT_TRUE(dropOnto(*form, fake, {clean}));
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions.front().second, mtInformation);
    EXPECT_TRUE(questions.front().first.contains(clean));
    EXPECT_EQ(qvtest::readAll(fake), fakeBytes);
    EXPECT_EQ(qvtest::readAll(clean), cleanBytes);
    EXPECT_FALSE(form->importCommand().isRunning());

    // A drop while an import runs is refused outright.
    questions.clear();
    const QString dropped = dir.copyIn(qvtest::fixture(QStringLiteral("mp3_320.mp3")), QStringLiteral("in/x.mp3"));
    ASSERT_TRUE(form->importCommand().ImportFiles({clean}, false));
    // The refusal comes at the enter or the move, so no drop is sent. The file is neither used as
    // a replacement nor imported, and no dialog appears.
    EXPECT_FALSE(dropOnto(*form, fake, {dropped}));
    waitForImport(*form);
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(qvtest::readAll(fake), fakeBytes);
    EXPECT_EQ(dmSqlite->GetAFileInfoByFilename(dropped), nullptr);
    form->close();
}

TEST_F(FileDropTest, DropsThatReplaceNothingAreImported)
{
    const QString target = catalogued(QStringLiteral("B.mp3"));
    const QByteArray targetBytes = qvtest::readAll(target);
    const QString first = dir.copyIn(qvtest::fixture(QStringLiteral("mp3_320.mp3")), QStringLiteral("in/one.mp3"));
    const QString second = dir.copyIn(qvtest::fixture(QStringLiteral("mp3_v0.mp3")), QStringLiteral("in/two.mp3"));

    // Overwriting not allowed: imported, never replaced.
    {
        // This form lives in its own block, so it is closed and destroyed before the next one
        // starts with overwriting allowed.
        auto form = startForm(false);
        EXPECT_TRUE(dropOnto(*form, target, {first}));
        waitForImport(*form);
        EXPECT_TRUE(questions.empty());
        EXPECT_NE(dmSqlite->GetAFileInfoByFilename(first), nullptr);
        form->close();
    }
    // Two files, the row's own file, and No to the question: all imported, the old file kept.
    auto form = startForm(true);
    // Two names are never a replacement, even though one of them is the row's own file.
    EXPECT_TRUE(dropOnto(*form, target, {second, target}));
    waitForImport(*form);
    EXPECT_NE(dmSqlite->GetAFileInfoByFilename(second), nullptr);
    EXPECT_TRUE(dropOnto(*form, target, {target}));
    waitForImport(*form);
    // Covers both drops above: had either been treated as a replacement, it would have left a
    // question here. Only then is the answer changed to No.
    EXPECT_TRUE(questions.empty());
    answer = mrNo;
    const QString third = dir.copyIn(qvtest::fixture(QStringLiteral("mp3_128.mp3")), QStringLiteral("in/three.mp3"));
    EXPECT_TRUE(dropOnto(*form, target, {third}));
    waitForImport(*form);
    // Exactly one question, from the third drop. The No turns the replacement into an import of
    // the dropped file from its own place.
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_NE(dmSqlite->GetAFileInfoByFilename(third), nullptr);
    EXPECT_EQ(qvtest::readAll(target), targetBytes);
    EXPECT_NE(dmSqlite->GetAFileInfoByFilename(target), nullptr);
    form->close();
}

TEST_F(FileDropTest, AShiftDropIsTakenWhateverActionsTheSourceOffers)
{
    const QString target = catalogued(QStringLiteral("Old.mp3"));
    auto form = startForm(true);
    // Neighbouring rounds use different fixtures, so the audio expected in one round differs from
    // what the round before left in the target. With the same fixture twice, a drop that did
    // nothing would pass.
    const std::vector<std::pair<Qt::DropActions, const char *>> offers{{Qt::CopyAction | Qt::MoveAction, "mp3_320.mp3"},
                                                                       {Qt::MoveAction, "mp3_v0.mp3"},
                                                                       {Qt::CopyAction, "mp3_320.mp3"}};
    int n = 0;
    for (const auto &[offered, fixture] : offers) {
        const QString dropped =
            dir.copyIn(qvtest::fixture(QString::fromLatin1(fixture)), QStringLiteral("in/new%1.mp3").arg(n++));
        const QString audio = qvtest::decodedAudioDigest(dropped);
        // The target has no marker in its name, so its path stays the same and all three rounds
        // can drop onto it.
        EXPECT_TRUE(dropOnto(*form, target, {dropped}, Qt::ShiftModifier, offered)) << int(offered);
        waitForImport(*form);
        EXPECT_TRUE(questions.empty());
        EXPECT_EQ(qvtest::decodedAudioDigest(target), audio) << int(offered);
        EXPECT_EQ(qvtest::mutagenId3Text(target, QStringLiteral("TPE1")), QStringLiteral("Old Artist"));
        // Holds for the source that offers only a move as well: the dropped file is still there
        // afterwards.
        EXPECT_TRUE(QFile::exists(dropped));
    }
    form->close();
}

// A drop records its roots (a dropped file's folder, a dropped folder): deleting the files later
// removes the folders they leave empty below those roots, never a root or what lies above it.
TEST_F(FileDropTest, DeletingDroppedFilesKeepsTheFoldersTheyWereDroppedFrom)
{
    const QString target = catalogued(QStringLiteral("B.mp3"));
    // Sets up both kinds of root: "in/deep/Album" is the folder of a file dropped by itself, while
    // "in/Dropped" is dropped as a folder and has its file one level down, in "sub".
    QDir().mkpath(dir.file(QStringLiteral("in/deep/Album")));
    QDir().mkpath(dir.file(QStringLiteral("in/Dropped/sub")));
    const QString one =
        dir.copyIn(qvtest::fixture(QStringLiteral("mp3_320.mp3")), QStringLiteral("in/deep/Album/one.mp3"));
    const QString two =
        dir.copyIn(qvtest::fixture(QStringLiteral("mp3_v0.mp3")), QStringLiteral("in/Dropped/sub/two.mp3"));
    auto form = startForm(false);
    ASSERT_TRUE(dropOnto(*form, target, {one, dir.file(QStringLiteral("in/Dropped"))}));
    waitForImport(*form);
    ASSERT_NE(dmSqlite->GetAFileInfoByFilename(one), nullptr);
    ASSERT_NE(dmSqlite->GetAFileInfoByFilename(two), nullptr);

    // Every file in the grid again, then the two dropped ones chosen.
    form->TreeView()->setCurrentItem(form->TreeView()->rootNode());
    ASSERT_TRUE(qvtest::waitUntilLoaded(*form));
    TFileGridModel *model = form->ListView()->gridModel();
    // Both files must have a row before the numbers are used to select, or the delete below would
    // act on the wrong rows.
    ASSERT_GE(model->rowOfFile(one), 0);
    ASSERT_GE(model->rowOfFile(two), 0);
    // selectOnly() drops the earlier selection; the range of one row then adds the second file to
    // it.
    model->selectOnly(model->rowOfFile(one));
    model->selectRange(model->rowOfFile(two), model->rowOfFile(two));
    QApplication::setActiveWindow(form.get());
    form->ListView()->setFocus();
    // The answer is still Yes, so a question asked before the deletion is agreed to.
    form->actions().acDelete->trigger();
    ASSERT_TRUE(qvtest::waitUntilLoaded(*form));

    EXPECT_FALSE(QFileInfo::exists(one));
    EXPECT_FALSE(QFileInfo::exists(two));
    // "Album" and "Dropped" end up without files but are roots, so they stay. "sub" is just as
    // empty but lies below a root, so it goes.
    EXPECT_TRUE(QDir(dir.file(QStringLiteral("in/deep/Album"))).exists());
    EXPECT_TRUE(QDir(dir.file(QStringLiteral("in/Dropped"))).exists());
    EXPECT_FALSE(QDir(dir.file(QStringLiteral("in/Dropped/sub"))).exists());
    form->close();
}

TEST_F(FileDropTest, ShiftReplacesWithoutAskingAndAFolderOnARowIsImported)
{
    const QString target = catalogued(QStringLiteral("Old.mp3"));
    const QString dropped = dir.copyIn(qvtest::fixture(QStringLiteral("mp3_320.mp3")), QStringLiteral("in/new.mp3"));
    const QString droppedAudio = qvtest::decodedAudioDigest(dropped);
    auto form = startForm(true);

    EXPECT_TRUE(dropOnto(*form, target, {dropped}, Qt::ShiftModifier));
    waitForImport(*form);
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(qvtest::decodedAudioDigest(target), droppedAudio);
    EXPECT_EQ(qvtest::mutagenId3Text(target, QStringLiteral("TPE1")), QStringLiteral("Old Artist"));
    EXPECT_TRUE(QFile::exists(dropped));

    // A folder is no replacement: its files join the catalogue and the row's file stays.
    QDir().mkpath(dir.file(QStringLiteral("album")));
    const QString inFolder = dir.copyIn(qvtest::fixture(QStringLiteral("mp3_v0.mp3")), QStringLiteral("album/one.mp3"));
    // Read after the Shift drop, so the bytes to be kept are those of the replaced file and not of
    // the first copy.
    const QByteArray targetBytes = qvtest::readAll(target);
    // One name onto one row, with overwriting allowed and Yes as the answer: only its being a
    // folder keeps this from being a replacement.
    EXPECT_TRUE(dropOnto(*form, target, {dir.file(QStringLiteral("album"))}));
    waitForImport(*form);
    EXPECT_TRUE(questions.empty());
    EXPECT_NE(dmSqlite->GetAFileInfoByFilename(inFolder), nullptr);
    EXPECT_EQ(qvtest::readAll(target), targetBytes);
    form->close();
}
