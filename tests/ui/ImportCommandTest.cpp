// Imports through the window: the dialog, the footer while the jobs run, cancel, the statistics
// at the end and the refresh of rows whose files were removed or changed, all on real files,
// the real job managers and the program's own database file.
#include "core/ResStrings.h"
#include "core/dm.h"
#include "core/uFormat.h"
#include "core/uLogger.h"
#include "core/uRegistry.h"
#include "core/uSettings.h"
#include "core/widgets/uWidgetUiServices.h"
#include "engine/uImporter.h"
#include "tests/core/DbTestSupport.h"
#include "tests/support/RawNamedFile.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/fImportOptionsFM.h"
#include "ui/uFileGrid.h"
#include "ui/uFileGridModel.h"
#include "ui/uFolderTreePanel.h"
#include "ui/uGridVerdicts.h"
#include "ui/uImportCommand.h"
#include "ui/uMainActions.h"
#include "ui/uMainForm.h"
#include "ui/uProgressFooter.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

class ImportCommandTest : public ::testing::Test {
protected:
    std::unique_ptr<TMainForm> startForm()
    {
        auto form = std::make_unique<TMainForm>();
        form->show();
        EXPECT_TRUE(qvtest::waitUntilLoaded(*form));
        answers.questions.clear(); // the first start's disclaimer
        return form;
    }

    // Answers the import dialog when it shows: the folder typed in, then OK.
    static void answerImportDialog(const QString &folder, const std::function<void(TImportOptionsForm &)> &more = {})
    {
        auto *poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, poll, [poll, folder, more] {
            auto *dialog = qobject_cast<TImportOptionsForm *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            poll->deleteLater();
            dialog->folderBox()->setEditText(folder);
            if (more)
                more(*dialog);
            dialog->accept();
        });
        poll->start(10);
    }

    static bool waitForEnd(TMainForm &form)
    {
        // The import ends with a reload of the catalogue, after which the statistics show.
        return qvtest::spinUntil([&] { return !form.importCommand().isRunning(); }, 120s)
               && qvtest::waitUntilLoaded(form);
    }

    QStringList statisticsBoxes() const
    {
        QStringList boxes;
        const QString stats =
            TResourceManager::LoadString(QStringLiteral("MSG_STATS_N")).section(QLatin1Char('%'), 0, 0);
        for (const auto &[text, kind] : answers.questions)
            if (text.startsWith(stats))
                boxes << text;
        return boxes;
    }

    static QStringList rowNames(TMainForm &form)
    {
        QStringList result;
        for (const IMusicFileInfo &fi : form.ListView()->gridModel()->rows())
            result << fi->filename();
        result.sort();
        return result;
    }

    qvtest::FreshProgramDatabase database;
    TScopedUiServices services{std::make_shared<TWidgetUiServices>()};
    qvtest::ScopedDialogAnswer answers{mrOk};
    qvtest::ScratchDir dir;
};

} // namespace

TEST_F(ImportCommandTest, DialogImportEndsWithStatisticsAndTheRefreshedGrid)
{
    QDir().mkpath(dir.file(QStringLiteral("sub")));
    const QString good = dir.copyIn(qvtest::fixture(QStringLiteral("mp3_320.mp3")));
    const QString sub = dir.copyIn(qvtest::fixture(QStringLiteral("play_440.mp3")), QStringLiteral("sub/440.mp3"));
    dir.copyIn(qvtest::fixture(QStringLiteral("flac_16.flac")));
    auto form = startForm();
    TMainActions &a = form->actions();
    ASSERT_TRUE(a.acImport->isEnabled());

    answerImportDialog(dir.path(), [](TImportOptionsForm &dialog) {
        dialog.recurseBox()->setChecked(true);
        dialog.SetLimitFileTypes(true);
        dialog.maskBox()->setEditText(QStringLiteral("*.mp3"));
    });
    a.acImport->trigger();
    // The footer shows while it runs; a second import and the refresh are refused meanwhile.
    ASSERT_TRUE(form->importCommand().isRunning());
    EXPECT_TRUE(form->Footer()->isVisible());
    EXPECT_FALSE(a.acImport->isEnabled());
    EXPECT_FALSE(a.acRefreshSelected->isEnabled());
    EXPECT_FALSE(form->importCommand().StartImport(dir.path(), {}, true, false));
    EXPECT_FALSE(form->importCommand().ImportFiles({good}, false));
    ASSERT_TRUE(waitForEnd(*form));

    EXPECT_FALSE(form->Footer()->isVisible());
    EXPECT_TRUE(a.acImport->isEnabled());
    EXPECT_EQ(rowNames(*form), QStringList({good, sub})); // the mask kept the FLAC out
    ASSERT_EQ(statisticsBoxes().size(), 1);
    EXPECT_TRUE(statisticsBoxes()[0].contains(QStringLiteral("2"))) << statisticsBoxes()[0].toStdString();
    // The dialog remembered the folder, the masks and their switch.
    EXPECT_EQ(TRegistryEx::ReadStringDefault(QStringLiteral("Settings"), QStringLiteral("ImportFolder"), {}),
              dir.path());
    EXPECT_TRUE(TRegistryEx::ReadBooleanDefault(QStringLiteral("Settings"), QStringLiteral("LimitFileTypes"), false));

    // Importing the same folder again finds nothing new, ends at once and still counts the
    // whole catalogue.
    answers.questions.clear();
    form->importCommand().StartImport(dir.path(), {}, true, false);
    ASSERT_TRUE(waitForEnd(*form));
    EXPECT_EQ(form->GetAllFiles().size(), 3u);
    ASSERT_EQ(statisticsBoxes().size(), 1);
    form->close();
}

// Names that are not valid UTF-8 cannot be kept by the catalogue's texts: they are not imported
// but named, their bytes escaped, in the import's report and the log; the rest is imported.
TEST_F(ImportCommandTest, NamesThatAreNotUtf8AreReportedAndTheRestImported)
{
    const QByteArray audio = qvtest::readAll(qvtest::fixture(QStringLiteral("mp3_128.mp3")));
    const QString good = dir.copyIn(qvtest::fixture(QStringLiteral("mp3_320.mp3")), QStringLiteral("good.mp3"));
    const qvtest::RawNamedFile latin1(dir.path(), "caf\xe9.mp3", audio);
    const qvtest::RawNamedFile folder(dir.path(), "Stra\xdf"
                                                  "e/");
    const qvtest::RawNamedFile backslash(dir.path(), "a\\b\xff.mp3", audio);
    auto form = startForm();
    Settings->ShowStats = false; // the names are told all the same

    ASSERT_TRUE(form->importCommand().StartImport(dir.path(), {}, true, false));
    ASSERT_TRUE(waitForEnd(*form));

    EXPECT_EQ(rowNames(*form), QStringList({good}));
    ASSERT_EQ(answers.questions.size(), 1u);
    const QString report = answers.questions[0].first;
    const QString log = TLogger::getLastLogMessagesText(0, 0);
    EXPECT_TRUE(report.startsWith(
        FormatText(TResourceManager::LoadString(QStringLiteral("MSG_SKIPPED_NAME_N")), {QStringLiteral("3")})))
        << report.toStdString();
    for (const QString &escaped :
         {QStringLiteral("/caf\\xE9.mp3"), QStringLiteral("/Stra\\xDFe/"), QStringLiteral("/a\\\\b\\xFF.mp3")}) {
        EXPECT_TRUE(report.contains(dir.path() + escaped + QStringLiteral("\r\n"))) << report.toStdString();
        EXPECT_TRUE(log.contains(dir.path() + escaped)) << escaped.toStdString();
    }
    form->close();
}

TEST_F(ImportCommandTest, ImportDialogMasksAndFolderList)
{
    auto form = startForm();
    {
        TRegistryEx::WriteString(QStringLiteral("Settings"), QStringLiteral("FileTypes"), QStringLiteral("*.ogg"));
        TImportOptionsForm dialog(form.get());
        // No folder yet: OK waits for one; blanks are no folder.
        auto *ok = dialog.findChild<QDialogButtonBox *>()->buttons().first();
        ASSERT_EQ(ok->text(), TResourceManager::LoadString(QStringLiteral("MSG_OK")));
        EXPECT_FALSE(ok->isEnabled());
        dialog.folderBox()->setEditText(QStringLiteral("  "));
        EXPECT_FALSE(ok->isEnabled());
        dialog.folderBox()->setEditText(dir.path());
        EXPECT_TRUE(ok->isEnabled());
        EXPECT_FALSE(dialog.limitBox()->isChecked());
        EXPECT_FALSE(dialog.maskBox()->isEnabled());
        EXPECT_EQ(dialog.maskBox()->currentText(), TResourceManager::LoadString(QStringLiteral("MSG_ALL_MUSICFILES")));
        EXPECT_TRUE(dialog.FileTypes().isEmpty());
        dialog.SetLimitFileTypes(true);
        EXPECT_EQ(dialog.FileTypes(), QStringLiteral("*.ogg"));
        dialog.maskBox()->setEditText(QStringLiteral("*.flac"));
        dialog.SetLimitFileTypes(false);
        dialog.SetLimitFileTypes(true);
        EXPECT_EQ(dialog.FileTypes(), QStringLiteral("*.flac")); // the masks last typed come back
        EXPECT_EQ(dialog.maskBox()->count(), TImportOptionsForm::MaskPresets().size());

        // A folder that is not there keeps the dialog open and stores nothing.
        dialog.folderBox()->setEditText(dir.file(QStringLiteral("missing")));
        answers.questions.clear();
        dialog.accept();
        EXPECT_EQ(answers.questions.size(), 1u);
        EXPECT_EQ(dialog.result(), 0);
        EXPECT_TRUE(
            TRegistryEx::ReadStringDefault(QStringLiteral("Settings"), QStringLiteral("ImportFolder"), {}).isEmpty());
        dialog.ChooseFolder(dir.path());
        dialog.ChooseFolder(QStringLiteral("/second"));
    }
    TImportOptionsForm again(form.get());
    ASSERT_EQ(again.folderBox()->count(), 2);
    EXPECT_EQ(again.folderBox()->itemText(0), QStringLiteral("/second"));
    EXPECT_EQ(again.folderBox()->itemText(1), dir.path());
    form->close();
}

TEST_F(ImportCommandTest, CancelMidwayLeavesAConsistentCatalogueAndAWorkingWindow)
{
    for (int i = 0; i < 40; ++i)
        dir.copyIn(qvtest::fixture(QStringLiteral("long_5min.mp3")), QStringLiteral("f%1.mp3").arg(i));
    auto form = startForm();
    ASSERT_TRUE(form->importCommand().StartImport(dir.path(), {}, true, false));
    // Cancel once the analyses run and the footer shows their progress.
    ASSERT_TRUE(qvtest::spinUntil([&] { return form->Footer()->progressShown(); }, 60s));
    EXPECT_EQ(form->Footer()->progressBar()->maximum(), 40);
    form->Footer()->cancelButton()->click();
    EXPECT_FALSE(form->Footer()->cancelButton()->isEnabled());
    EXPECT_EQ(form->Footer()->statusLabel()->text(),
              TResourceManager::LoadString(QStringLiteral("MSG_WAIT_FOR_BACKGROUND_PROCESSES")));
    ASSERT_TRUE(waitForEnd(*form));

    // Every row names a real file once, the grid shows exactly the stored rows.
    const TMusicFileList stored = dmSqlite->read();
    QStringList storedNames;
    for (const IMusicFileInfo &fi : stored) {
        EXPECT_TRUE(QFile::exists(fi->filename()));
        storedNames << fi->filename();
    }
    storedNames.sort();
    EXPECT_EQ(storedNames.removeDuplicates(), 0);
    EXPECT_EQ(rowNames(*form), storedNames);
    EXPECT_LT(std::count_if(stored.begin(), stored.end(), [](const IMusicFileInfo &fi) { return fi->isProcessed(); }),
              40);

    // The window works: the next import ends normally with every file analysed.
    ASSERT_TRUE(form->actions().acImport->isEnabled());
    ASSERT_TRUE(form->importCommand().StartImport(dir.path(), {}, true, false));
    ASSERT_TRUE(waitForEnd(*form));
    EXPECT_EQ(form->GetAllFiles().size(), 40u);
    for (const IMusicFileInfo &fi : form->GetAllFiles())
        EXPECT_TRUE(fi->isProcessed()) << fi->filename().toStdString();
    form->close();
}

TEST_F(ImportCommandTest, RefreshOfRowsForgetsRemovedFilesAndRereadsChangedOnes)
{
    const QString kept = dir.copyIn(qvtest::fixture(QStringLiteral("mp3_320.mp3")), QStringLiteral("kept.mp3"));
    const QString removed = dir.copyIn(qvtest::fixture(QStringLiteral("mp3_128.mp3")), QStringLiteral("removed.mp3"));
    const QString changed = dir.copyIn(qvtest::fixture(QStringLiteral("mp3_128.mp3")), QStringLiteral("changed.mp3"));
    auto form = startForm();
    ASSERT_TRUE(form->importCommand().StartImport(dir.path(), {}, true, false));
    ASSERT_TRUE(waitForEnd(*form));
    ASSERT_EQ(form->GetAllFiles().size(), 3u);
    EXPECT_EQ(dmSqlite->GetAFileInfoByFilename(changed)->Bitrate(), 128);

    ASSERT_TRUE(QFile::remove(removed));
    ASSERT_TRUE(QFile::remove(changed));
    ASSERT_TRUE(QFile::copy(qvtest::fixture(QStringLiteral("mp3_320.mp3")), changed));
    form->ListView()->selectAllRows();
    answers.questions.clear();
    form->importCommand().acRefreshFolderExecute();
    ASSERT_TRUE(waitForEnd(*form));

    EXPECT_EQ(rowNames(*form), QStringList({changed, kept}));
    EXPECT_EQ(dmSqlite->GetAFileInfoByFilename(changed)->Bitrate(), 320);
    EXPECT_EQ(dmSqlite->GetAFileInfoByFilename(removed), nullptr);
    form->close();
}

TEST_F(ImportCommandTest, RefreshOfATreeFolderForgetsOnlyItsGoneFilesAfterTheListing)
{
    QDir().mkpath(dir.file(QStringLiteral("a")));
    QDir().mkpath(dir.file(QStringLiteral("ab")));
    const QString kept = dir.copyIn(qvtest::fixture(QStringLiteral("mp3_320.mp3")), QStringLiteral("a/kept.mp3"));
    const QString removed = dir.copyIn(qvtest::fixture(QStringLiteral("mp3_128.mp3")), QStringLiteral("a/removed.mp3"));
    const QString changed = dir.copyIn(qvtest::fixture(QStringLiteral("mp3_128.mp3")), QStringLiteral("a/changed.mp3"));
    // A sibling whose name merely begins like the folder's, with a file that is gone too.
    const QString sibling = dir.copyIn(qvtest::fixture(QStringLiteral("mp3_128.mp3")), QStringLiteral("ab/other.mp3"));
    auto form = startForm();
    ASSERT_TRUE(form->importCommand().StartImport(dir.path(), {}, true, false));
    ASSERT_TRUE(waitForEnd(*form));
    ASSERT_EQ(form->GetAllFiles().size(), 4u);
    // The tree shows the imported folder, selected.
    ASSERT_NE(form->TreeView()->nodeOf(dir.path()), nullptr);
    EXPECT_EQ(form->TreeView()->GetSelectedDirectoryInfo()->fullpath(), dir.path());

    ASSERT_TRUE(QFile::remove(removed));
    ASSERT_TRUE(QFile::remove(sibling));
    ASSERT_TRUE(QFile::remove(changed));
    ASSERT_TRUE(QFile::copy(qvtest::fixture(QStringLiteral("mp3_320.mp3")), changed));
    ASSERT_TRUE(
        form->TreeView()->SelectFolderInTree(form->TreeView()->rootNode(), dir.file(QStringLiteral("a")), true));
    form->TreeView()->setFocus();
    ASSERT_TRUE(form->TreeView()->hasFocus());
    form->importCommand().acRefreshFolderExecute();
    ASSERT_TRUE(form->importCommand().isRunning());
    ASSERT_TRUE(waitForEnd(*form));

    EXPECT_EQ(dmSqlite->GetAFileInfoByFilename(removed), nullptr);
    EXPECT_NE(dmSqlite->GetAFileInfoByFilename(kept), nullptr);
    EXPECT_EQ(dmSqlite->GetAFileInfoByFilename(changed)->Bitrate(), 320);
    EXPECT_NE(dmSqlite->GetAFileInfoByFilename(sibling), nullptr); // outside the refreshed folder
    // The folder selected before the refresh is selected again.
    EXPECT_EQ(form->TreeView()->GetSelectedDirectoryInfo()->fullpath(), dir.file(QStringLiteral("a")));
    form->close();
}

TEST_F(ImportCommandTest, TheTreeShowsEachImportedFolderUnlessTheSelectedOneHoldsIt)
{
    for (const char *name : {"first", "first 2", "second", "second/inner"})
        QDir().mkpath(dir.file(QString::fromLatin1(name)));
    dir.copyIn(qvtest::fixture(QStringLiteral("mp3_320.mp3")), QStringLiteral("first/a.mp3"));
    dir.copyIn(qvtest::fixture(QStringLiteral("flac_16.flac")), QStringLiteral("first 2/d.flac"));
    dir.copyIn(qvtest::fixture(QStringLiteral("mp3_128.mp3")), QStringLiteral("second/b.mp3"));
    dir.copyIn(qvtest::fixture(QStringLiteral("play_440.mp3")), QStringLiteral("second/inner/c.mp3"));
    auto form = startForm();
    const auto selected = [&] {
        const IDirectoryInfo folder = form->TreeView()->GetSelectedDirectoryInfo();
        return folder ? folder->fullpath() : QString();
    };
    const auto importFolder = [&](const QString &folder) {
        answerImportDialog(folder);
        form->actions().acImport->trigger();
        ASSERT_TRUE(waitForEnd(*form));
    };
    importFolder(dir.file(QStringLiteral("first")));
    EXPECT_EQ(selected(), dir.file(QStringLiteral("first")));
    // A sibling whose name begins like the selected folder's is no folder inside it.
    importFolder(dir.file(QStringLiteral("first 2")));
    EXPECT_EQ(selected(), dir.file(QStringLiteral("first 2")));
    // Another folder: the tree moves to it and the grid shows its files.
    importFolder(dir.file(QStringLiteral("second")));
    EXPECT_EQ(selected(), dir.file(QStringLiteral("second")));
    EXPECT_EQ(rowNames(*form),
              QStringList({dir.file(QStringLiteral("second/b.mp3")), dir.file(QStringLiteral("second/inner/c.mp3"))}));
    // A folder inside the selected one keeps the selection.
    importFolder(dir.file(QStringLiteral("second/inner")));
    EXPECT_EQ(selected(), dir.file(QStringLiteral("second")));
    form->close();
}

TEST_F(ImportCommandTest, AFileWithoutAnAudibleSampleIsCorruptedWhileSilenceIsReported)
{
    const QString silent = dir.copyIn(qvtest::fixture(QStringLiteral("silent_60s.flac")));
    auto form = startForm();
    ASSERT_TRUE(form->importCommand().StartImport(dir.path(), {}, true, false));
    ASSERT_TRUE(waitForEnd(*form));
    const TMusicFileList rows = form->ListView()->gridModel()->rows();
    ASSERT_EQ(rows.size(), 1u);
    TMusicFileInfo &fi = *rows[0];
    ASSERT_EQ(fi.filename(), silent);
    EXPECT_NEAR(fi.maxSilenceSec(), 60.0, 0.5) << "its whole length is its silence";

    Settings->MaxSilenceMS = 2000; // "Report silence" on
    EXPECT_TRUE(fi.isCorruptedSilence());
    EXPECT_TRUE(fi.isCorrupted());
    EXPECT_NE(GetStatusImageIndex(fi, false), siOk);
    Settings->MaxSilenceMS = -2000; // off
    EXPECT_FALSE(fi.isCorruptedSilence());
    form->close();
}

TEST_F(ImportCommandTest, CancelledRefreshForgetsNothing)
{
    for (int i = 0; i < 12; ++i)
        dir.copyIn(qvtest::fixture(QStringLiteral("long_5min.mp3")), QStringLiteral("f%1.mp3").arg(i));
    auto form = startForm();
    ASSERT_TRUE(form->importCommand().StartImport(dir.path(), {}, true, false));
    ASSERT_TRUE(waitForEnd(*form));
    const QString gone = dir.file(QStringLiteral("f0.mp3"));
    ASSERT_TRUE(QFile::remove(gone));
    ASSERT_TRUE(form->TreeView()->SelectFolderInTree(form->TreeView()->rootNode(), dir.path(), true));
    form->TreeView()->setFocus();
    form->importCommand().acRefreshFolderExecute();
    // Cancelled in the listing (its first folder event): the rows stay as they were.
    form->Footer()->cancelButton()->click();
    ASSERT_TRUE(waitForEnd(*form));
    EXPECT_NE(dmSqlite->GetAFileInfoByFilename(gone), nullptr);
    EXPECT_EQ(form->GetAllFiles().size(), 12u);
    form->close();
}

TEST_F(ImportCommandTest, ClosingTheWindowInsideTheFolderEventEndsCleanly)
{
    for (int i = 0; i < 3; ++i)
        dir.copyIn(qvtest::fixture(QStringLiteral("mp3_128.mp3")), QStringLiteral("f%1.mp3").arg(i));
    auto form = startForm();
    // The folder event lets the event loop run: the close arrives in the middle of it.
    QTimer::singleShot(0, form.get(), [&form] { form->close(); });
    EXPECT_TRUE(form->importCommand().StartImport(dir.path(), {}, true, false));
    EXPECT_FALSE(form->isVisible());
    QTest::qWait(200);
    form.reset();
}
