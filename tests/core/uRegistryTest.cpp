// The settings store on a real database, and the window-position rules.
#include "core/uRegistry.h"
#include "tests/core/DbTestSupport.h"

#include <gtest/gtest.h>

namespace {

// A default QVariant stands for SQL NULL, so a test can tell a column that was never written from
// one that holds 0 or an empty text. The flag separates a missing row from a row whose three value
// columns are all NULL.
struct StoredRow {
    bool exists = false;
    QVariant i, s, f;
};

// The raw row of a key, as the table holds it.
StoredRow row(const QString &key)
{
    // Reads the table directly, past TRegistryEx, so the tests see which column was filled and not
    // what a reader makes of it. It needs dmSqlite, so the calling test must hold a
    // ScopedDatabase.
    TSqliteQuery query = dmSqlite->NewQuery(QStringLiteral("select * from settings where key = :p1"));
    query.setParam(QStringLiteral(":p1"), key);
    StoredRow result;
    if (!query.next())
        return result;
    result.exists = true;
    // The typed reads give 0 or an empty text for NULL, so without this check an unwritten column
    // would look like a stored zero.
    const auto value = [&](const char *column, QVariant v) {
        return query.isNull(QLatin1String(column)) ? QVariant() : v;
    };
    result.i = value("value_i", query.asInteger(QStringLiteral("value_i")));
    result.s = value("value_s", query.asString(QStringLiteral("value_s")));
    result.f = value("value_f", query.asFloat(QStringLiteral("value_f")));
    EXPECT_FALSE(query.next()) << "two rows for " << key.toStdString();
    return result;
}

int rowCount()
{
    // An aggregate without GROUP BY gives exactly one row, even for an empty table, so the result
    // of next() needs no check.
    TSqliteQuery query = dmSqlite->NewQuery(QStringLiteral("select count(*) as n from settings"));
    query.next();
    return int(query.asInteger(QStringLiteral("n")));
}

} // namespace

TEST(TRegistryEx, ReadsDefaultsWithoutCreatingRows)
{
    qvtest::ScopedDatabase db;
    // Comparing with a count taken first keeps the test independent of what a new database already
    // holds.
    const int before = rowCount();
    EXPECT_EQ(TRegistryEx::ReadIntegerDefault(QStringLiteral("Settings"), QStringLiteral("Nothing"), 42), 42);
    EXPECT_TRUE(TRegistryEx::ReadBooleanDefault(QStringLiteral("Settings"), QStringLiteral("Nothing"), true));
    EXPECT_FALSE(TRegistryEx::ReadBooleanDefault(QStringLiteral("Settings"), QStringLiteral("Nothing"), false));
    EXPECT_EQ(
        TRegistryEx::ReadStringDefault(QStringLiteral("Settings"), QStringLiteral("Nothing"), QStringLiteral("d")),
        QStringLiteral("d"));
    // The float calls take the whole key, with section and name already joined by a colon, where
    // the static functions take the two parts.
    EXPECT_DOUBLE_EQ(db.db().GetRegValueF(QStringLiteral("Settings:Nothing"), 2.5), 2.5);
    EXPECT_EQ(rowCount(), before);
}

TEST(TRegistryEx, EachKindHasItsOwnColumnInOneRow)
{
    qvtest::ScopedDatabase db;
    TRegistryEx::WriteInteger(QStringLiteral("Settings"), QStringLiteral("Mixed"), 5);
    // The second write to the same key must replace the first: 6 is expected below, and row()
    // fails the test if a second row was inserted instead.
    TRegistryEx::WriteInteger(QStringLiteral("Settings"), QStringLiteral("Mixed"), 6);
    TRegistryEx::WriteString(QStringLiteral("Settings"), QStringLiteral("Mixed"), QStringLiteral("text ä€"));
    db.db().SetRegValueF(QStringLiteral("Settings:Mixed"), 1.25);

    const StoredRow mixed = row(QStringLiteral("Settings:Mixed"));
    EXPECT_EQ(mixed.i.toInt(), 6);
    EXPECT_EQ(mixed.s.toString(), QStringLiteral("text ä€"));
    EXPECT_DOUBLE_EQ(mixed.f.toDouble(), 1.25);
    EXPECT_EQ(TRegistryEx::ReadIntegerDefault(QStringLiteral("Settings"), QStringLiteral("Mixed"), 0), 6);
    EXPECT_EQ(TRegistryEx::ReadStringDefault(QStringLiteral("Settings"), QStringLiteral("Mixed"), {}),
              QStringLiteral("text ä€"));

    // A row that holds another kind reads as 0 or empty, not as the default.
    TRegistryEx::WriteString(QStringLiteral("Settings"), QStringLiteral("TextOnly"), QStringLiteral("x"));
    TRegistryEx::WriteInteger(QStringLiteral("Settings"), QStringLiteral("IntOnly"), 3);
    EXPECT_EQ(TRegistryEx::ReadIntegerDefault(QStringLiteral("Settings"), QStringLiteral("TextOnly"), 9), 0);
    EXPECT_EQ(
        TRegistryEx::ReadStringDefault(QStringLiteral("Settings"), QStringLiteral("IntOnly"), QStringLiteral("d")),
        QString());
    // The text column is NULL here, so the empty string read above stands for a missing text and
    // not for a stored empty one.
    EXPECT_FALSE(row(QStringLiteral("Settings:IntOnly")).s.isValid());

    // Keys compare exactly.
    EXPECT_EQ(TRegistryEx::ReadIntegerDefault(QStringLiteral("settings"), QStringLiteral("mixed"), -7), -7);
}

TEST(TRegistryEx, BooleansAreMinusOneAndZero)
{
    qvtest::ScopedDatabase db;
    TRegistryEx::WriteBoolean(QStringLiteral("Settings"), QStringLiteral("On"), true);
    TRegistryEx::WriteBoolean(QStringLiteral("Settings"), QStringLiteral("Off"), false);
    EXPECT_EQ(row(QStringLiteral("Settings:On")).i.toInt(), -1);
    EXPECT_EQ(row(QStringLiteral("Settings:Off")).i.toInt(), 0);

    // The default passed in is the opposite of the expected answer, so a read that ignored the
    // stored value would fail. The 1 shows that true is not limited to the -1 that WriteBoolean
    // stores.
    for (const auto &[stored, expected] : {std::pair{-1, true}, std::pair{1, true}, std::pair{0, false}}) {
        TRegistryEx::WriteInteger(QStringLiteral("Settings"), QStringLiteral("Flag"), stored);
        EXPECT_EQ(TRegistryEx::ReadBooleanDefault(QStringLiteral("Settings"), QStringLiteral("Flag"), !expected),
                  expected)
            << stored;
    }
}

TEST(TRegistryEx, EmptySectionKeysBeginWithAColon)
{
    qvtest::ScopedDatabase db;
    // The colon is written even when there is no section, so this name is stored as ":LogLevel"
    // and not as "LogLevel".
    TRegistryEx::WriteInteger(QString(), QStringLiteral("LogLevel"), 2);
    EXPECT_EQ(row(QStringLiteral(":LogLevel")).i.toInt(), 2);
}

TEST(TRegistryEx, DeletingAndListingWorkByPrefix)
{
    qvtest::ScopedDatabase db;
    const QString urls = QStringLiteral("Settings\\UserDefinedUrl");
    TRegistryEx::WriteInteger(urls, QStringLiteral("count"), 11);
    // The names are chosen for their prefixes: "url1" also begins "url10" and "url11", but not
    // "url2".
    for (const char *name : {"url1", "url10", "url11", "url2", "caption1"})
        TRegistryEx::WriteString(urls, QLatin1String(name), QStringLiteral("v"));
    TRegistryEx::WriteInteger(QStringLiteral("Settings"), QStringLiteral("CutoffLevl"), 1);
    TRegistryEx::WriteInteger(QStringLiteral("Other"), QStringLiteral("Kept"), 1);

    // Names come back without their section and in the order they were written; sorted, "caption1"
    // would come first.
    EXPECT_EQ(db.db().GetRegNamesFromKey(urls), QStringList({"count", "url1", "url10", "url11", "url2", "caption1"}));

    // Deleting a value removes every name that begins with the given text, so "url10" and "url11"
    // go along with "url1".
    TRegistryEx::DeleteValue(urls, QStringLiteral("url1"));
    EXPECT_EQ(db.db().GetRegNamesFromKey(urls), QStringList({"count", "url2", "caption1"}));

    TRegistryEx::DeleteKey(QStringLiteral("Settings"));
    EXPECT_TRUE(db.db().GetRegNamesFromKey(QStringLiteral("Settings")).isEmpty());
    EXPECT_EQ(TRegistryEx::ReadIntegerDefault(QStringLiteral("Other"), QStringLiteral("Kept"), 0), 1);
}

TEST(TRegistryEx, FailsClearlyWithoutADatabase)
{
    // This test holds no ScopedDatabase, and it means nothing if a database is still open, so it
    // stops here in that case. The read must raise and not return its default, or a missing
    // database would pass for a missing value.
    ASSERT_EQ(dmSqlite, nullptr);
    EXPECT_THROW(TRegistryEx::ReadIntegerDefault(QStringLiteral("Settings"), QStringLiteral("X"), 0), EDatabaseError);
    // Saving a window position only logs the failure.
    EXPECT_NO_THROW(TRegistryEx::saveFormPos(QStringLiteral("TMainForm"), TFormPos{}));
}

// One placement to fit and the four numbers expected from it. The name becomes part of the test's
// name, so it must be unique and made of letters, digits or underscores.
struct FitCase {
    const char *name;
    TFormPos stored;
    QRect desktop;
    int left, top, width, height;
};

class FormPlacement : public ::testing::TestWithParam<FitCase> {};

TEST_P(FormPlacement, FitsTheDesktop)
{
    const FitCase &c = GetParam();
    const TFormPos fitted = TRegistryEx::FitToDesktop(c.stored, c.desktop);
    EXPECT_EQ(fitted.left, c.left);
    EXPECT_EQ(fitted.top, c.top);
    EXPECT_EQ(fitted.clientWidth, c.width);
    EXPECT_EQ(fitted.clientHeight, c.height);
}

namespace {
// A limit of 0 means that none is set: an 800 wide window with a maximum of 0 stays 800 wide. The
// state keeps its default.
TFormPos pos(int left, int top, int width, int height, int minW = 0, int minH = 0, int maxW = 0, int maxH = 0)
{
    TFormPos p;
    p.left = left;
    p.top = top;
    p.clientWidth = width;
    p.clientHeight = height;
    p.minWidth = minW;
    p.minHeight = minH;
    p.maxWidth = maxW;
    p.maxHeight = maxH;
    return p;
}
// The right edge counts as 1920, although QRect::right() would give 1919: a 400 wide window pushed
// back from beyond the edge lands at 1920 - 400 = 1520.
const QRect kDesktop(0, 0, 1920, 1080);
} // namespace

// Without constraints, 150 x 50 grows to the built-in floor of 200 x 100; a minimum of 300 x 120
// takes it further. Too far right and down, a window moves to 1920 - 400 = 1520 and 1080 - 300 =
// 780. An x of -1000 is kept when the desktop itself starts at -1280.
INSTANTIATE_TEST_SUITE_P(
    TRegistryEx, FormPlacement,
    ::testing::Values(FitCase{"Inside", pos(100, 50, 800, 600), kDesktop, 100, 50, 800, 600},
                      FitCase{"LeftOfTheDesktop", pos(-3000, -20, 800, 600), kDesktop, 0, 0, 800, 600},
                      // The right-edge rule runs after the left-edge rule.
                      FitCase{"WiderThanTheDesktop", pos(10, 10, 5000, 600), kDesktop, 1920 - 5000, 10, 5000, 600},
                      FitCase{"BeyondTheBottomRight", pos(1800, 1000, 400, 300), kDesktop, 1520, 780, 400, 300},
                      FitCase{"TooSmall", pos(10, 10, 150, 50), kDesktop, 10, 10, 200, 100},
                      FitCase{"MinimumConstraintWins", pos(10, 10, 150, 50, 300, 120), kDesktop, 10, 10, 300, 120},
                      FitCase{"MaximumConstraint", pos(10, 10, 900, 700, 0, 0, 640, 480), kDesktop, 10, 10, 640, 480},
                      FitCase{"SecondMonitorOnTheLeft", pos(-1000, 0, 800, 600), QRect(-1280, 0, 3200, 1080), -1000, 0,
                              800, 600}),
    [](const auto &testCase) { return std::string(testCase.param.name); });

TEST(TRegistryEx, MaximizedWindowKeepsItsNormalPlacement)
{
    qvtest::ScopedDatabase db;
    const QString form = QStringLiteral("TMainForm");
    TFormPos normal = pos(120, 80, 1000, 700);
    TRegistryEx::saveFormPos(form, normal);
    TFormPos maximized = pos(0, 0, 1920, 1050);
    maximized.state = TFormPos::Maximized;
    // Saving a maximized window updates the state but leaves the stored placement alone, so the
    // 1000 from the first save survives the 1920 passed here. Otherwise restoring the window would
    // have no normal size to go back to.
    TRegistryEx::saveFormPos(form, maximized);

    EXPECT_EQ(row(QStringLiteral("FormPos\\TMainForm:State")).i.toInt(), 2);
    EXPECT_EQ(row(QStringLiteral("FormPos\\TMainForm:Width")).i.toInt(), 1000);

    // Every number differs from the saved placement, so a value wrongly taken from the design
    // would show in the checks below.
    TFormPos designed = pos(300, 300, 640, 480);
    const TFormPos loaded = TRegistryEx::loadFormPos(form, designed, kDesktop);
    EXPECT_EQ(loaded.left, 120);
    EXPECT_EQ(loaded.top, 80);
    EXPECT_EQ(loaded.clientWidth, 1000);
    EXPECT_EQ(loaded.clientHeight, 700);
    EXPECT_EQ(loaded.state, TFormPos::Maximized);

    // A window with nothing stored keeps its designed placement.
    const TFormPos fresh = TRegistryEx::loadFormPos(QStringLiteral("TOtherForm"), designed, kDesktop);
    EXPECT_EQ(fresh.left, 300);
    EXPECT_EQ(fresh.clientWidth, 640);
    EXPECT_EQ(fresh.state, TFormPos::Normal);
}
