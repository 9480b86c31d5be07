// The window over a catalogue that cannot take writes (a read-only file): it says so once at
// start, the commands that would change a file or a row are refused with the catalogue and
// the reason named, so that no file changes while its row cannot follow; at close it says what
// it could not store.

#include "core/QVS.Dialogs.h"
#include "core/dm.h"
#include "core/uGridColumns.h"
#include "core/widgets/uWidgetUiServices.h"
#include "tests/core/DbTestSupport.h"
#include "tests/support/UnwritableFile.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/uFileGrid.h"
#include "ui/uFileGridModel.h"
#include "ui/uMainActions.h"
#include "ui/uMainForm.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class CatalogueReadOnlyTest : public ::testing::Test {
protected:
    // A catalogue with a row for each of two real files, as an earlier session left it.
    void SetUp() override
    {
        TdmSqlite db;
        for (const QString &name : {QStringLiteral("a.mp3"), QStringLiteral("b.mp3")}) {
            const QString path = dir.file(name);
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("audio");
            files.append(path);
            db.importFile(qvtest::makeRecord(path));
        }
    }
    // The messages that name the catalogue and say it cannot be changed.
    int catalogueMessages() const
    {
        int count = 0;
        for (const auto &[text, kind] : answers.questions)
            count += kind == mtError && text.contains(QDir::toNativeSeparators(qvtest::FreshProgramDatabase::path()))
                             && text.contains(QStringLiteral("read-only"))
                         ? 1
                         : 0;
        return count;
    }
    // The window over the catalogue, loaded, once it has said at start that the catalogue
    // takes no changes; it has the keyboard.
    void showWindow(TMainForm &form) const
    {
        form.show();
        ASSERT_TRUE(qvtest::waitUntilLoaded(form));
        ASSERT_TRUE(qvtest::spinUntil([&] { return catalogueMessages() == 1; }, std::chrono::seconds(5)));
        QApplication::setActiveWindow(&form);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }
    void expectFilesAndRowsAsBefore() const
    {
        for (const QString &name : files) {
            EXPECT_TRUE(QFile::exists(name)) << name.toStdString();
            EXPECT_TRUE(dmSqlite->GetAFileInfoByFilename(name)) << name.toStdString();
        }
    }

    qvtest::FreshProgramDatabase database;
    TScopedUiServices services{std::make_shared<TWidgetUiServices>()};
    qvtest::ScopedDialogAnswer answers{mrYes};
    qvtest::ScratchDir dir;
    QStringList files;
};

TEST_F(CatalogueReadOnlyTest, SaidOnceAtStartAndEveryChangingCommandIsRefused)
{
    qvtest::UnwritableFile locked(qvtest::FreshProgramDatabase::path());
    if (!locked.active())
        GTEST_SKIP() << "the file system lets every write through";
    TMainForm form;
    ASSERT_NO_FATAL_FAILURE(showWindow(form));
    EXPECT_FALSE(dmSqlite->WriteRefusal().isEmpty());
    ASSERT_EQ(form.ListView()->gridModel()->rowCount(), 2);

    form.ListView()->setFocus();
    form.ListView()->selectAllRows();
    TMainActions &a = form.actions();
    const std::size_t atStart = answers.questions.size(); // with the first start's notice
    int expected = 1;
    for (QAction *command : {a.acDelete, a.acRemoveFromDB, a.acMoveToDirectory, a.acAppendFakeToEnd}) {
        SCOPED_TRACE(command->objectName().toStdString());
        ASSERT_TRUE(a.changesCatalogue(command));
        command->trigger();
        EXPECT_EQ(catalogueMessages(), ++expected);
        expectFilesAndRowsAsBefore();
    }
    // Nothing but these messages: no question of the commands, no error of a half-done step.
    EXPECT_EQ(answers.questions.size(), atStart + std::size_t(expected - 1));
    // At close the user reads what could not be stored, and the window still closes cleanly.
    form.close();
    ASSERT_EQ(answers.questions.size(), atStart + std::size_t(expected));
    const QString atClose = answers.questions.back().first;
    EXPECT_TRUE(atClose.contains(QStringLiteral("window layout"))) << atClose.toStdString();
    EXPECT_TRUE(atClose.contains(QDir::toNativeSeparators(qvtest::FreshProgramDatabase::path())))
        << atClose.toStdString();
}

// F2 on a cell that would change the file is refused before any editor opens, with the message
// every changing command gives; a cell that only shows its text still opens to be copied.
TEST_F(CatalogueReadOnlyTest, F2OnAnEditableCellIsRefusedBeforeTheEditorOpens)
{
    qvtest::UnwritableFile locked(qvtest::FreshProgramDatabase::path());
    if (!locked.active())
        GTEST_SKIP() << "the file system lets every write through";
    TMainForm form;
    ASSERT_NO_FATAL_FAILURE(showWindow(form));
    TFileGrid *grid = form.ListView();
    TFileGridModel *model = grid->gridModel();
    grid->setFocus();

    grid->setCurrentIndex(model->index(0, model->logicalColumnOf(gcTitle)));
    QTest::keyClick(form.windowHandle(), Qt::Key_F2);
    EXPECT_EQ(catalogueMessages(), 2);
    EXPECT_FALSE(grid->findChild<QLineEdit *>(QStringLiteral("CellEditor")));
    EXPECT_EQ(QApplication::focusWidget(), grid);

    grid->setCurrentIndex(model->index(0, model->logicalColumnOf(gcSampleRate)));
    QTest::keyClick(form.windowHandle(), Qt::Key_F2);
    auto *viewer = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->objectName(), QStringLiteral("CellViewer"));
    EXPECT_TRUE(viewer->isReadOnly());
    EXPECT_EQ(catalogueMessages(), 2);
    expectFilesAndRowsAsBefore();
    form.close();
}

} // namespace
