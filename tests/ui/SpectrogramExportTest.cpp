// The spectrogram export: image names of the three target modes, its options dialog, and
// exports through the window on real audio with the real image workers.
#include "core/ResStrings.h"
#include "core/dm.h"
#include "core/uManagedThread.h"
#include "core/uRegistry.h"
#include "core/widgets/uWidgetUiServices.h"
#include "operations/fSpectrogramOptionsFM.h"
#include "platform/files/FileStream.h"
#include "tests/core/DbTestSupport.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/uImportCommand.h"
#include "ui/uMainActions.h"
#include "ui/uMainForm.h"
#include "ui/uProgressFooter.h"
#include "ui/uSpectrogramExport.h"
#include "ui/uSpectrogramTargets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(SpectrogramTargets, CommonFolderOfTheFiles)
{
    // The length includes the closing slash: "/m/x/a.mp3" alone gives 5 for "/m/x/", and together
    // with "/m/y/z/b.mp3" it gives 3 for "/m/". No files give 0.
    const struct {
        QStringList files;
        int length;
    } cases[] = {
        {{}, 0},
        {{"/m/x/a.mp3"}, 5},
        {{"/m/x/a.mp3", "/m/y/z/b.mp3"}, 3},
        {{"/m/x/a.mp3", "/m/xy/b.mp3"}, 3}, // "/m/x" is no folder of "/m/xy"
        {{"/m/X/a.mp3", "/m/x/b.mp3"}, 3},  // names compare with exact case
        {{"/a/a.mp3", "/b/b.mp3"}, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(GetCommonPathLength(c.files), c.length) << c.files.join(QLatin1Char(' ')).toStdString();
}

TEST(SpectrogramTargets, NamesOfTheModesAndTheirDuplicates)
{
    qvtest::ScratchDir dir;
    const QString out = dir.file(QStringLiteral("out"));
    // The callback names the image an audio file already has; an empty string means it has none.
    const auto noOwnImage = [](const QString &) { return QString(); };

    // The image name keeps the audio extension, so a.mp3 and a.flac in one folder would not
    // collide.
    TSpectrogramTargets same(TSpectrogramTargets::SameFolder, {}, 0, false, noOwnImage);
    EXPECT_EQ(same.Next(QStringLiteral("/m/x/a.mp3")), QStringLiteral("/m/x/a.mp3.png"));

    TSpectrogramTargets one(TSpectrogramTargets::SpecificFolder, out, 0, false, noOwnImage);
    // No image is written between these calls, so the numbers -1 and -2 come from names the object
    // remembers having given out, not from files on disk.
    EXPECT_EQ(one.Next(QStringLiteral("/m/x/a.mp3")), out + QStringLiteral("/a.mp3.png"));
    EXPECT_EQ(one.Next(QStringLiteral("/m/y/a.mp3")), out + QStringLiteral("/a.mp3-1.png"));
    EXPECT_EQ(one.Next(QStringLiteral("/m/z/a.mp3")), out + QStringLiteral("/a.mp3-2.png"));

    const QStringList files{QStringLiteral("/m/x/a.mp3"), QStringLiteral("/m/y/z/b.mp3")};
    // The common part "/m/" is 3 characters long. Cutting it from "/m/y/z/b.mp3" leaves
    // "y/z/b.mp3", which is then placed below the target folder.
    TSpectrogramTargets mirrored(TSpectrogramTargets::MirroredFolders, out, GetCommonPathLength(files), false,
                                 noOwnImage);
    EXPECT_EQ(mirrored.Next(files[0]), out + QStringLiteral("/x/a.mp3.png"));
    EXPECT_EQ(mirrored.Next(files[1]), out + QStringLiteral("/y/z/b.mp3.png"));
    // Next has already created the folders, so a writer can open the returned path directly.
    EXPECT_TRUE(QFileInfo(out + QStringLiteral("/y/z")).isDir());

    // A file on disk that is not the audio file's own image is never a target; its own is.
    QDir().mkpath(out);
    for (const char *name : {"/c.mp3.png", "/d.mp3-overlay.png"}) {
        QFile file(out + QString::fromLatin1(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // Only a path ending in "own/c.mp3" owns c.mp3.png. "/m/c.mp3" does not, so it has to move on
    // to the number 1 although its plain name has not been given out by this object.
    TSpectrogramTargets careful(TSpectrogramTargets::SpecificFolder, out, 0, true, [&](const QString &audio) {
        return audio.endsWith(QStringLiteral("own/c.mp3")) ? out + QStringLiteral("/c.mp3.png") : QString();
    });
    EXPECT_EQ(careful.Next(QStringLiteral("/m/c.mp3")), out + QStringLiteral("/c.mp3-1.png"));
    EXPECT_EQ(careful.Next(QStringLiteral("/m/d.mp3")),
              out + QStringLiteral("/d.mp3-1.png")); // its overlay name is taken
    // Here the existing file is the audio file's own image, so the name is used again without a
    // number.
    TSpectrogramTargets again(TSpectrogramTargets::SpecificFolder, out, 0, true,
                              [&](const QString &) { return out + QStringLiteral("/c.mp3.png"); });
    EXPECT_EQ(again.Next(QStringLiteral("/m/own/c.mp3")), out + QStringLiteral("/c.mp3.png"));
}

namespace {

class SpectrogramExportTest : public ::testing::Test {
protected:
    std::unique_ptr<TMainForm> startForm()
    {
        auto form = std::make_unique<TMainForm>();
        form->show();
        EXPECT_TRUE(qvtest::waitUntilLoaded(*form));
        // Forgets what was asked during the start, so that successBoxes counts only boxes that
        // come later.
        answers.questions.clear();
        return form;
    }

    // A copy of a fixture (a short one by default) with its row in the catalogue.
    QString audio(const QString &relativeName, const QString &fixture = QStringLiteral("play_440.mp3"))
    {
        // The relative name may hold folders, as in "m/y/z/a.mp3", so they are made before the
        // copy.
        QDir().mkpath(QFileInfo(dir.file(relativeName)).absolutePath());
        const QString path = dir.copyIn(qvtest::fixture(fixture), relativeName);
        // The export stores the image name in the file's row, which the tests read back with
        // getSpectrumFilename.
        dmSqlite->importFile(qvtest::makeRecord(path));
        return path;
    }

    static bool waitForEnd(TMainForm &form)
    {
        return qvtest::spinUntil([&] { return !form.spectrogramExport().isRunning(); }, 120s);
    }

    // Counts recorded questions whose text is the success message. The count adds up from
    // startForm on, so a test with several exports sees 1, 2, 3 and not 1 each time.
    int successBoxes()
    {
        QTest::qWait(20); // the box follows the last image
        const QString success = TResourceManager::LoadString(QStringLiteral("MSG_SUCCESS"));
        return int(std::count_if(answers.questions.begin(), answers.questions.end(),
                                 [&](const auto &q) { return q.first == success; }));
    }

    static bool isPng(const QString &path)
    {
        QImage image;
        // Naming the format makes a file of any other kind fail to load, and the width rules out
        // an empty or tiny picture.
        return image.load(path, "PNG") && image.width() > 100;
    }

    qvtest::FreshProgramDatabase database;
    TScopedUiServices services{std::make_shared<TWidgetUiServices>()};
    // Answers dialogs with OK, so that no modal box halts a test, and keeps the questions for
    // successBoxes.
    qvtest::ScopedDialogAnswer answers{mrOk};
    qvtest::ScratchDir dir;
};

} // namespace

TEST_F(SpectrogramExportTest, ThreeModesWriteTheirImagesAndNameThemInTheRows)
{
    auto form = startForm();
    TSpectrogramExport &exporter = form->spectrogramExport();
    const QString a = audio(QStringLiteral("m/x/a.mp3"));
    const QString otherA = audio(QStringLiteral("m/y/z/a.mp3"));

    exporter.Start({a}, true, TSpectrogramTargets::SameFolder, {});
    EXPECT_TRUE(exporter.isRunning());
    EXPECT_FALSE(form->actions().acImport->isEnabled()); // the footer is the export's now
    // The disabled action covers only the way through the window; the direct call has to be
    // refused as well.
    EXPECT_FALSE(form->importCommand().StartImport(dir.path(), {}, true, false));
    ASSERT_TRUE(waitForEnd(*form));
    EXPECT_TRUE(isPng(a + QStringLiteral(".png")));
    EXPECT_EQ(dmSqlite->getSpectrumFilename(a), a + QStringLiteral(".png"));
    EXPECT_EQ(successBoxes(), 1);
    EXPECT_TRUE(form->actions().acImport->isEnabled());
    EXPECT_FALSE(form->Footer()->isVisible());

    const QString flat = dir.file(QStringLiteral("flat"));
    // Both files are called a.mp3 and now share one folder, so the second in the list gets "-1",
    // and its row must name exactly that file.
    exporter.Start({a, otherA}, true, TSpectrogramTargets::SpecificFolder, flat);
    ASSERT_TRUE(waitForEnd(*form));
    EXPECT_TRUE(isPng(flat + QStringLiteral("/a.mp3.png")));
    EXPECT_TRUE(isPng(flat + QStringLiteral("/a.mp3-1.png")));
    EXPECT_EQ(dmSqlite->getSpectrumFilename(otherA), flat + QStringLiteral("/a.mp3-1.png"));

    const QString tree = dir.file(QStringLiteral("tree"));
    // The common folder is "m/", so "x" and "y/z" are rebuilt below the tree and neither image
    // needs a number.
    exporter.Start({a, otherA}, false, TSpectrogramTargets::MirroredFolders, tree);
    ASSERT_TRUE(waitForEnd(*form));
    EXPECT_TRUE(isPng(tree + QStringLiteral("/x/a.mp3.png")));
    EXPECT_TRUE(isPng(tree + QStringLiteral("/y/z/a.mp3.png")));
    EXPECT_TRUE(QFile::exists(tree + QStringLiteral("/y/z/a.mp3-overlay.png"))); // not unified: a separate overlay
    EXPECT_EQ(dmSqlite->getSpectrumFilename(otherA), tree + QStringLiteral("/y/z/a.mp3.png"));
    // One box for each of the three exports, not one for each image.
    EXPECT_EQ(successBoxes(), 3);
    form->close();
}

TEST_F(SpectrogramExportTest, AUsersFileIsKeptAndAFailedWriteLeavesTheOldImage)
{
    auto form = startForm();
    const QString a = audio(QStringLiteral("a.mp3"));
    QFile users(a + QStringLiteral(".png"));
    ASSERT_TRUE(users.open(QIODevice::WriteOnly));
    // The row names no image yet, so this file counts as someone else's, and the export has to go
    // to "a.mp3-1.png" instead.
    users.write("the user's own picture");
    users.close();

    form->spectrogramExport().Start({a}, true, TSpectrogramTargets::SameFolder, {});
    ASSERT_TRUE(waitForEnd(*form));
    EXPECT_EQ(qvtest::readAll(a + QStringLiteral(".png")), QByteArray("the user's own picture"));
    const QString own = a + QStringLiteral("-1.png");
    ASSERT_TRUE(isPng(own));
    EXPECT_EQ(dmSqlite->getSpectrumFilename(a), own);

    // Its own image is written again; a write that fails midway leaves the previous one whole.
    QFile previous(own);
    // A known text replaces the image, so that the check below can tell an untouched file from a
    // rewritten one.
    ASSERT_TRUE(previous.open(QIODevice::WriteOnly));
    previous.write("previous image");
    previous.close();
    // Stays in force until it is set back to 0, which has to happen before the export that is
    // meant to succeed.
    TFileStream::InjectWriteFailure(1);
    form->spectrogramExport().Start({a}, true, TSpectrogramTargets::SameFolder, {});
    ASSERT_TRUE(waitForEnd(*form));
    TFileStream::InjectWriteFailure(0);
    EXPECT_EQ(qvtest::readAll(own), QByteArray("previous image"));
    // The three are a.mp3, a.mp3.png and a.mp3-1.png. Hidden files are counted too, so a leftover
    // under a hidden name would show.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3); // no temporary file left
    // The row still names the image after the failed write, so this run overwrites it and does not
    // go on to "-2".
    form->spectrogramExport().Start({a}, true, TSpectrogramTargets::SameFolder, {});
    ASSERT_TRUE(waitForEnd(*form));
    EXPECT_TRUE(isPng(own));
    form->close();
}

TEST_F(SpectrogramExportTest, CancelStopsFurtherImagesWithoutTheSuccessBox)
{
    auto form = startForm();
    QStringList files;
    for (int i = 0; i < 12; ++i)
        files << audio(QStringLiteral("f%1.mp3").arg(i));
    form->spectrogramExport().Start(files, true, TSpectrogramTargets::SameFolder, {});
    ASSERT_TRUE(form->Footer()->isVisible());
    form->Footer()->cancelButton()->click();
    // Checked right after the click without waiting: the export is over for the window at once,
    // even if workers are still leaving their drawing.
    EXPECT_FALSE(form->spectrogramExport().isRunning());
    EXPECT_FALSE(form->Footer()->isVisible());
    EXPECT_TRUE(form->actions().acImport->isEnabled());
    // Gives a late result the time to bring up the box by mistake.
    QTest::qWait(300);
    EXPECT_EQ(successBoxes(), 0);
    int written = 0;
    for (const QString &file : files)
        written += QFile::exists(file + QStringLiteral(".png")) ? 1 : 0;
    // Images finished before the click may stay, so the exact number is open; it just must not
    // reach all twelve.
    EXPECT_LT(written, 12);
    // The images being drawn when the cancel came stop at their next step.
    EXPECT_TRUE(qvtest::spinUntil([] { return TManagedThread::AllEnded(); }, 60s));
    form->close();
}

// Closing the window while images are drawn: by the time the close returns no worker runs any
// more, so the process can exit without one drawing into what exit() takes down.
TEST_F(SpectrogramExportTest, ClosingWhileImagesAreDrawnLeavesNoWorkerRunning)
{
    auto form = startForm();
    QStringList files;
    // The five-minute fixture keeps the drawing busy long enough for the close to fall into it.
    for (int i = 0; i < 4; ++i)
        files << audio(QStringLiteral("long%1.mp3").arg(i), QStringLiteral("long_5min.mp3"));
    for (int round = 0; round < 3; ++round) {
        // The first round uses the form made above; later rounds need a new one because each round
        // ends by destroying its form.
        if (!form)
            form = startForm();
        form->spectrogramExport().Start(files, true, TSpectrogramTargets::SameFolder, {});
        ASSERT_TRUE(form->spectrogramExport().isRunning());
        // Waits 0, 20 and 40 ms in the three rounds.
        QTest::qWait(20 * round); // the close comes at different steps of the drawing
        form->close();
        // There is no waiting before this check, so the close itself must have seen the workers
        // out.
        EXPECT_TRUE(TManagedThread::AllEnded()) << "round " << round;
        form.reset();
        EXPECT_EQ(successBoxes(), 0);
    }
}

TEST_F(SpectrogramExportTest, OptionsDialogDefaultsFolderCheckAndRecentFolders)
{
    auto form = startForm();
    {
        // The inner block destroys this dialog before the second one is built, so what the second
        // shows can come only from stored values.
        TSpectogramOptionsForm dialog(form.get());
        EXPECT_TRUE(dialog.overlayBox()->isChecked());
        EXPECT_TRUE(dialog.sameFolderButton()->isChecked());
        EXPECT_FALSE(dialog.folderBox()->isEnabled());
        EXPECT_FALSE(dialog.subfoldersBox()->isEnabled());
        // The single entry is the empty one for a folder not yet stored.
        EXPECT_EQ(dialog.folderBox()->count(), 1);
        EXPECT_TRUE(dialog.folderBox()->currentText().isEmpty());
        EXPECT_EQ(dialog.TargetMode(), TSpectogramOptionsForm::SameFolder);

        dialog.specificFolderButton()->setChecked(true);
        EXPECT_TRUE(dialog.folderBox()->isEnabled());
        // A folder that cannot be created keeps the dialog open and stores nothing.
        QFile blocker(dir.file(QStringLiteral("file")));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        dialog.folderBox()->setEditText(dir.file(QStringLiteral("file/sub")));
        dialog.accept();
        EXPECT_EQ(answers.questions.size(), 1u);
        // Still 0, neither accepted nor rejected: accept returned after its one message without
        // closing the dialog.
        EXPECT_EQ(dialog.result(), 0);
        // A missing folder is created with its parents.
        const QString created = dir.file(QStringLiteral("new/deeper"));
        dialog.folderBox()->setEditText(created);
        dialog.subfoldersBox()->setChecked(true);
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_TRUE(QFileInfo(created).isDir());
        EXPECT_EQ(dialog.TargetMode(), TSpectogramOptionsForm::MirroredFolders);
        // Comes after accept, so it adds to the recent folders but no longer changes the stored
        // folder. The second dialog therefore lists "new/deeper" first and "/chosen" below it.
        dialog.ChooseFolder(QStringLiteral("/chosen"));
    }
    TSpectogramOptionsForm again(form.get());
    EXPECT_TRUE(again.specificFolderButton()->isChecked());
    EXPECT_TRUE(again.subfoldersBox()->isChecked());
    // The typed folder is the stored one at the top; only the chosen one is a recent folder.
    ASSERT_EQ(again.folderBox()->count(), 2);
    EXPECT_EQ(again.folderBox()->itemText(0), dir.file(QStringLiteral("new/deeper")));
    EXPECT_EQ(again.folderBox()->itemText(1), QStringLiteral("/chosen"));
    form->close();
}
