// The window's start over a catalogue damaged outside its free list (a title leaf whose cell
// lies outside its page, an index page likewise), after a clean close: the file is byte for byte
// as it was damaged when the start first asks the user anything, and stays so after No.

#include "core/QVS.Dialogs.h"
#include "core/dm.h"
#include "core/uRegistry.h"
#include "core/widgets/uWidgetUiServices.h"
#include "tests/core/DbTestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/uMainForm.h"

#include <QFile>
#include <QScopeGuard>
#include <gtest/gtest.h>

#include <optional>

namespace {

constexpr int kRows = 3000;
constexpr int kPageSize = 4096;

// A catalogue made by the program with settings stored, closed cleanly.
void makeCatalogue(const QString &path)
{
    TdmSqlite db(path);
    dmSqlite = &db;
    db.StartTransaction();
    for (int i = 0; i < kRows; ++i)
        db.importFile(qvtest::makeRecord(QStringLiteral("/music/album %1/track %2.mp3").arg(i / 12).arg(i)));
    db.Commit();
    // A user who started the program before: no first-start boxes stand before the load.
    TRegistryEx::WriteBoolean(QStringLiteral("Settings"), QStringLiteral("AutoShowDisclaimer"), false);
    TRegistryEx::WriteBoolean(QStringLiteral("Settings"), QStringLiteral("AutoShowDialog"), false);
    db.DataModuleDestroy();
    dmSqlite = nullptr;
}

// Points the first cell of a leaf page past the page's end: SQLite meets it only where it reads
// that page's rows.
void misplaceFirstCell(const QString &path, qint64 page)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek((page - 1) * kPageSize + 8));
    const char outside[2] = {char(0xff), char(0xf0)};
    ASSERT_EQ(file.write(outside, 2), 2);
}

} // namespace

TEST(DamagedCatalogueAtStart, NothingIsWrittenBeforeTheUserIsAsked)
{
    const struct {
        const char *what;
        const char *pages;
    } cases[] = {
        {"a title leaf", "select pageno from dbstat where name = 'title' and pagetype = 'leaf' order by pageno"},
        {"an index leaf",
         "select pageno from dbstat where name = 'idx_title_filename' and pagetype = 'leaf' order by pageno"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        qvtest::FreshProgramDatabase database;
        TScopedUiServices services{std::make_shared<TWidgetUiServices>()};
        const QString path = qvtest::FreshProgramDatabase::path();
        makeCatalogue(path);
        ASSERT_TRUE(QFile::exists(path + QStringLiteral(".closed")));
        const QList<qint64> leaves = qvtest::DbstatPages(path, QString::fromLatin1(c.pages));
        ASSERT_GT(leaves.size(), 4);
        misplaceFirstCell(path, leaves[leaves.size() / 2]);
        const QByteArray damaged = qvtest::readAll(path);

        // Whether the file was still as damaged when the start first asked or told anything.
        std::optional<bool> unchangedWhenAsked;
        SetMessageDialogResponder([&](const QString &, TMsgDlgType) {
            if (!unchangedWhenAsked)
                unchangedWhenAsked = qvtest::readAll(path) == damaged;
            return int(mrNo);
        });
        const auto noResponder = qScopeGuard([] { SetMessageDialogResponder({}); });
        try {
            // Where the start does not ask at once, the load's meeting the damage tells it.
            TMainForm form;
            form.show();
            qvtest::spinUntil([&] { return unchangedWhenAsked.has_value(); }, std::chrono::seconds(30));
        } catch (const EDatabaseAbandoned &) {
        } catch (const std::exception &e) {
            ADD_FAILURE() << "the start failed: " << e.what();
        }
        EXPECT_TRUE(unchangedWhenAsked.has_value()) << "the damage was never told";
        EXPECT_TRUE(unchangedWhenAsked.value_or(true)) << "the catalogue was written before the user was asked";
        EXPECT_TRUE(qvtest::readAll(path) == damaged) << "the catalogue was written";
    }
}
