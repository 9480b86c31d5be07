// The text export of the grid (fields, quoting, encodings), the column chooser's reordering
// rules, the export dialog's stored choice and its recent files.

#include "core/QVS.Dialogs.h"
#include "core/uFormat.h"
#include "core/uGridColumns.h"
#include "core/uRegistry.h"
#include "core/uSettings.h"
#include "operations/fSelectColumnsForExportFM.h"
#include "operations/uColumnChoices.h"
#include "operations/uRecentList.h"
#include "operations/uTextExport.h"
#include "tests/core/DbTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPushButton>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Only these five fields are set; the others keep what a new TMusicFileInfo holds, which is why
// the Status column exports as "?".
IMusicFileInfo makeFile(const QString &name, const QString &artist, const QString &title, const QString &comment,
                        const QString &year)
{
    auto file = std::make_shared<TMusicFileInfo>();
    file->setFilename(name);
    file->setArtist(artist);
    file->setTitle(title);
    file->setComment(comment);
    file->setYear(year);
    return file;
}

// The exporter takes its encoding from the global Settings, so the fixture points that at its own
// settings_ and a test can change the format directly. TearDown clears the pointer before the
// member it points to is destroyed.
class TextExport : public ::testing::Test {
protected:
    void SetUp() override { Settings = &settings_; }
    void TearDown() override { Settings = nullptr; }
    qvtest::ScopedDatabase database_;
    TSettings settings_;
};

TEST_F(TextExport, FieldsAreQuotedOnlyWhereTheyMustBe)
{
    // The first record has a separator, double quotes and a CR LF pair; the second has a lone line
    // feed, which is treated differently from the pair. Year "0" stands beside a real year because
    // it must come out empty.
    const TMusicFileList files = {
        makeFile(QStringLiteral("/m/a.mp3"), QStringLiteral("Simon; Garfunkel"), QStringLiteral("The \"Boxer\""),
                 QStringLiteral("line one\r\nline two"), QStringLiteral("0")),
        makeFile(QStringLiteral("/m/b.mp3"), QStringLiteral("Plain"), QStringLiteral("Two\nlines"), QString(),
                 QStringLiteral("1999")),
    };
    const TExportColumns columns = {{QStringLiteral("Status"), gcStatus}, {QStringLiteral("Artist"), gcArtist},
                                    {QStringLiteral("Title"), gcTitle},   {QStringLiteral("Comment"), gcComment},
                                    {QStringLiteral("Year"), gcYear},     {QStringLiteral("Ext"), gcExtension}};
    // With true the separator is a semicolon, so "Simon; Garfunkel" needs quotes. Inner quotes are
    // doubled. CR LF in the comment turns into "/" and then needs no quoting, while the lone line
    // feed stays and forces quotes. Each row, the header included, ends with a separator before
    // its CR LF.
    EXPECT_EQ(ExportText(files, columns, true),
              QStringLiteral("Status;Artist;Title;Comment;Year;Ext;\r\n"
                             "?;\"Simon; Garfunkel\";\"The \"\"Boxer\"\"\";line one/line two;;.mp3;\r\n"
                             "?;Plain;\"Two\nlines\";;1999;.mp3;\r\n"));
    // With tabs the semicolon is ordinary text, so the artist loses its quotes; the title keeps
    // them because of its own quote characters.
    EXPECT_EQ(ExportText(files, columns, false),
              QStringLiteral("Status\tArtist\tTitle\tComment\tYear\tExt\t\r\n"
                             "?\tSimon; Garfunkel\t\"The \"\"Boxer\"\"\"\tline one/line two\t\t.mp3\t\r\n"
                             "?\tPlain\t\"Two\nlines\"\t\t1999\t.mp3\t\r\n"));
}

TEST_F(TextExport, FileStartsWithTheByteOrderMarkOfTheEncoding)
{
    qvtest::ScratchDir dir;
    const TMusicFileList files = {makeFile(QStringLiteral("/m/ä.mp3"), QStringLiteral("Ä"), QString(), QString(), {})};
    const TExportColumns columns = {{QStringLiteral("Artist"), gcArtist}};
    settings_.PlaylistFormat = pfUnicode;
    ExportToFile(files, columns, dir.file(QStringLiteral("u.txt")), false);
    // The length is given because UTF-16 text is full of zero bytes: 2 for the mark, 18 for the
    // nine characters of the header row and 8 for the four of the data row make 28. The mark is a
    // literal of its own, since the "A" after it would otherwise be read as part of the hex
    // escape.
    EXPECT_EQ(qvtest::readAll(dir.file(QStringLiteral("u.txt"))),
              QByteArray("\xFF\xFE"
                         "A\0r\0t\0i\0s\0t\0\t\0\r\0\n\0\xC4\0\t\0\r\0\n\0",
                         28));
    settings_.PlaylistFormat = pfANSI; // ANSI playlists still export as UTF-16
    ExportToFile(files, columns, dir.file(QStringLiteral("a.txt")), false);
    EXPECT_TRUE(qvtest::readAll(dir.file(QStringLiteral("a.txt"))).startsWith("\xFF\xFE"));
    settings_.PlaylistFormat = pfUTF8;
    ExportToFile(files, columns, dir.file(QStringLiteral("8.txt")), false);
    // In UTF-8 the mark takes three bytes and "Ä" two. The literal is split for the same reason as
    // above.
    EXPECT_EQ(qvtest::readAll(dir.file(QStringLiteral("8.txt"))), QByteArray("\xEF\xBB\xBF"
                                                                             "Artist\t\r\n\xC3\x84\t\r\n"));
}

TEST_F(TextExport, HundredThousandRowsReadBackAsTheSameTable)
{
    qvtest::ScratchDir dir;
    settings_.PlaylistFormat = pfUTF8;
    // Each entry has one thing that can upset a reader: the separator, quotes, a tab, a line break
    // or letters outside ASCII. The plain one is there for comparison.
    const QStringList awkward = {QStringLiteral("plain"),       QStringLiteral("semi;colon"),
                                 QStringLiteral("\"quoted\""),  QStringLiteral("tab\there"),
                                 QStringLiteral("line\nbreak"), QStringLiteral("ünïcödé")};
    TMusicFileList files;
    QJsonArray expected;
    for (int i = 0; i < 100000; ++i) {
        // The row number makes each artist unique, so a lost or swapped row cannot go unnoticed.
        const QString artist = awkward[i % awkward.size()] + QString::number(i);
        // The title changes every seventh row and the artist text every row, so any 42 rows
        // starting at a multiple of 42 bring together each of the 36 pairs. Rows 0 to 6 have the
        // title "plain" with all six artist texts; row 7 has "semi;colon" in both.
        const QString title = awkward[(i / 7) % awkward.size()];
        files.push_back(makeFile(QStringLiteral("/m/%1.mp3").arg(i), artist, title, QString(), QStringLiteral("2001")));
        // The empty last cell is the field a CSV reader sees after the separator that ends each
        // row.
        expected.append(QJsonArray{artist, title, QStringLiteral("2001"), QString()});
    }
    const TExportColumns columns = {
        {QStringLiteral("Artist"), gcArtist}, {QStringLiteral("Title"), gcTitle}, {QStringLiteral("Year"), gcYear}};
    ExportToFile(files, columns, dir.file(QStringLiteral("all.csv")), true);
    QFile json(dir.file(QStringLiteral("expected.json")));
    ASSERT_TRUE(json.open(QIODevice::WriteOnly));
    json.write(QJsonDocument(expected).toJson(QJsonDocument::Compact));
    json.close();
    // Python's csv module is a reader independent of the exporter. The encoding utf-8-sig drops
    // the byte order mark, which would otherwise stick to the first header, and newline='' keeps
    // line breaks inside quoted cells as they were written.
    const QString check =
        QStringLiteral("import csv, json, sys\n"
                       "rows = list(csv.reader(open(sys.argv[1], encoding='utf-8-sig', newline=''), delimiter=';'))\n"
                       "expected = json.load(open(sys.argv[2], encoding='utf-8'))\n"
                       "assert rows[0] == ['Artist', 'Title', 'Year', ''], rows[0]\n"
                       "assert rows[1:] == expected, 'tables differ'\n"
                       "print('same', len(rows) - 1)\n");
    // Starts at -1 so that the 0 expected below has to come from the run itself.
    int exitCode = -1;
    const QByteArray out = qvtest::runProgram(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"), check, dir.file(QStringLiteral("all.csv")), json.fileName()}, &exitCode);
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(out.trimmed(), QByteArray("same 100000"));
}

// Tag text that a spreadsheet would run as a formula comes back as the same text with an
// apostrophe before it, in both file types; the program's own numbers, negative ones included,
// come back unchanged.
TEST_F(TextExport, CellsThatWouldStartAFormulaReadBackAsText)
{
    qvtest::ScratchDir dir;
    settings_.PlaylistFormat = pfUTF8;
    // The last two are the counterexamples: "a=b" has its sign inside the text, and "-5" is a
    // plain number although it starts with a minus. Both must come back without an apostrophe.
    const QStringList titles = {QStringLiteral("=2+3"),
                                QStringLiteral("@SUM(1;2)"),
                                QStringLiteral("=HYPERLINK(\"http://127.0.0.1/x\";\"click\")"),
                                QStringLiteral("+1+1"),
                                QStringLiteral("-2+3"),
                                QStringLiteral("\t=1+1"),
                                QStringLiteral("\r=1+1"),
                                QStringLiteral("a=b"),
                                QStringLiteral("-5")};
    TMusicFileList files;
    for (const QString &title : titles) {
        IMusicFileInfo file = makeFile(QStringLiteral("/m/a.mp3"), QStringLiteral("=cmd|' /C calc'!A0"), title,
                                       QString(), QStringLiteral("2001"));
        // These values begin with a minus sign but come from numeric fields, so they must be
        // exported without an apostrophe.
        file->setEstimatedBitrate(-1);
        file->setTrackgain(-3.2);
        file->setAlbumgain(1.5);
        files.push_back(file);
    }
    // One header starts with a minus on purpose: headers pass through the same guard as cells, and
    // this one comes back as "'-Track gain".
    const TExportColumns columns = {{QStringLiteral("Artist"), gcArtist},
                                    {QStringLiteral("Title"), gcTitle},
                                    {QStringLiteral("Real"), gcRealBitrate},
                                    {QStringLiteral("-Track gain"), gcTrackGain},
                                    {QStringLiteral("Album gain"), gcAlbumGain}};
    QJsonArray expected;
    expected.append(QJsonArray{QStringLiteral("Artist"), QStringLiteral("Title"), QStringLiteral("Real"),
                               QStringLiteral("'-Track gain"), QStringLiteral("Album gain"), QString()});
    // Must keep the order of titles, since rows are compared by position. "-2+3" gets its
    // apostrophe because the whole text is no number. A leading tab or carriage return does not
    // hide the formula behind it: the apostrophe goes before that character, which itself is kept.
    const QStringList neutralised = {QStringLiteral("'=2+3"),
                                     QStringLiteral("'@SUM(1;2)"),
                                     QStringLiteral("'=HYPERLINK(\"http://127.0.0.1/x\";\"click\")"),
                                     QStringLiteral("'+1+1"),
                                     QStringLiteral("'-2+3"),
                                     QStringLiteral("'\t=1+1"),
                                     QStringLiteral("'\r=1+1"),
                                     QStringLiteral("a=b"),
                                     QStringLiteral("-5")};
    // The gains are expected in whatever form FormatGain gives them, so this test checks that they
    // are left alone and not how they are written.
    for (const QString &title : neutralised)
        expected.append(QJsonArray{QStringLiteral("'=cmd|' /C calc'!A0"), title, QStringLiteral("-1"), FormatGain(-3.2),
                                   FormatGain(1.5), QString()});
    QFile json(dir.file(QStringLiteral("expected.json")));
    ASSERT_TRUE(json.open(QIODevice::WriteOnly));
    json.write(QJsonDocument(expected).toJson(QJsonDocument::Compact));
    json.close();
    // Both file types are held against the same expected table; only the separator handed to the
    // script differs.
    for (const bool semicolon : {true, false}) {
        const QString exported = dir.file(semicolon ? QStringLiteral("e.csv") : QStringLiteral("e.txt"));
        ExportToFile(files, columns, exported, semicolon);
        // zip stops at the shorter list, so the length is compared as well; without that, missing
        // rows at the end would pass.
        const QString check = QStringLiteral(
            "import csv, json, sys\n"
            "rows = list(csv.reader(open(sys.argv[1], encoding='utf-8-sig', newline=''), delimiter=sys.argv[3]))\n"
            "expected = json.load(open(sys.argv[2], encoding='utf-8'))\n"
            "for got, want in zip(rows, expected):\n"
            "    assert got == want, (got, want)\n"
            "assert len(rows) == len(expected), len(rows)\n"
            "print('same', len(rows))\n");
        int exitCode = -1;
        const QByteArray out = qvtest::runProgram(QStringLiteral("/usr/bin/python3"),
                                                  {QStringLiteral("-c"), check, exported, json.fileName(),
                                                   semicolon ? QStringLiteral(";") : QStringLiteral("\t")},
                                                  &exitCode);
        EXPECT_EQ(exitCode, 0) << out.toStdString();
        // Nine titles and the header row make ten.
        EXPECT_EQ(out.trimmed(), QByteArray("same 10")) << (semicolon ? "csv" : "txt");
    }
}

// Each id equals its starting position, so a list of ids shows directly where every column went.
TColumnChoices sixColumns()
{
    TColumnChoices choices;
    for (int id = 0; id < 6; ++id)
        choices.push_back({id, QStringLiteral("H%1").arg(id), 50, false, true});
    return choices;
}

std::vector<int> ids(const TColumnChoices &choices)
{
    std::vector<int> result;
    for (const auto &c : choices)
        result.push_back(c.id);
    return result;
}

TEST(ColumnChooser, MovesFollowTheListRules)
{
    struct Case {
        int source, target, landed;
        std::vector<int> order;
    };
    // The entry lands one place past the target in the direction it was dragged: 4 dropped on 2
    // goes up to index 1, and 0 dropped on 2 goes down to index 3. At the ends it stops at the
    // edge, so 1 dropped on 5 lands on 5 and 3 dropped on 0 lands on 0.
    for (const Case &c : {Case{4, 2, 1, {0, 4, 1, 2, 3, 5}}, Case{0, 2, 3, {1, 2, 3, 0, 4, 5}},
                          Case{1, 5, 5, {0, 2, 3, 4, 5, 1}}, Case{3, 0, 0, {3, 0, 1, 2, 4, 5}}}) {
        TColumnChoices choices = sixColumns();
        EXPECT_EQ(DropColumn(choices, c.source, c.target), c.landed) << c.source << "->" << c.target;
        EXPECT_EQ(ids(choices), c.order) << c.source << "->" << c.target;
    }
    TColumnChoices choices = sixColumns();
    // At either end a move returns the index it was given and leaves the order alone.
    EXPECT_EQ(MoveColumnUp(choices, 0), 0);
    EXPECT_EQ(MoveColumnDown(choices, 5), 5);
    EXPECT_EQ(ids(choices), ids(sixColumns()));
    EXPECT_EQ(MoveColumnDown(choices, 2), 3);
    EXPECT_EQ(ids(choices), (std::vector<int>{0, 1, 3, 2, 4, 5}));
}

TEST(ColumnChooser, OkHandsTheEditedListToTheGridAndCancelNothing)
{
    qvtest::ScopedDatabase database; // closing the dialog stores its place
    for (bool ok : {true, false}) {
        TSelectColumnsForm form(nullptr);
        // An optional tells a callback that never ran from one that was handed an empty list.
        std::optional<TColumnChoices> applied;
        form.FillFromTree(sixColumns(), [&](const TColumnChoices &c) { applied = c; });
        // The drop gives 0 4 1 2 3 5. The dropped entry must stay selected, because the step up
        // that follows has to move 4 from index 1 to the top.
        form.dropEntry(4, 2);
        form.moveSelectedUp();
        if (ok) {
            // Relies on OK being the first button among the form's children; a button created
            // before it would be clicked instead.
            form.findChildren<QPushButton *>().first()->click(); // OK
            ASSERT_TRUE(applied.has_value());
            EXPECT_EQ(ids(*applied), (std::vector<int>{4, 0, 1, 2, 3, 5}));
        } else {
            form.reject();
            EXPECT_FALSE(applied.has_value());
        }
    }
}

// GoogleTest builds the fixture anew for each test, so a choice stored by one test is not there
// for the next.
class ExportDialog : public ::testing::Test {
protected:
    qvtest::ScopedDatabase database_;
};

TEST_F(ExportDialog, StoredChoiceOrdersTheColumnsAndSkipsUnknownHeaders)
{
    {
        // With nothing stored yet the dialog falls back to the order of the grid and to the text
        // type. OK stays disabled until the file name has something other than blanks.
        TSelectColumnsForExportForm fresh(nullptr);
        fresh.FillFromTree(sixColumns());
        fresh.LoadFromRegistry();
        EXPECT_EQ(ids(fresh.Choices()), ids(sixColumns()));
        EXPECT_EQ(fresh.FileType(), TSelectColumnsForExportForm::FileTypeText);
        QPushButton *ok = fresh.findChildren<QPushButton *>().first();
        EXPECT_FALSE(ok->isEnabled());
        fresh.fileNameBox()->setEditText(QStringLiteral("   "));
        EXPECT_FALSE(ok->isEnabled());
        fresh.fileNameBox()->setEditText(QStringLiteral("/tmp/x.csv"));
        EXPECT_TRUE(ok->isEnabled());
    }
    const QString section = TExportChoice::Section;
    // A stored choice is written by hand: three columns, of which only the first has a selected
    // flag.
    TRegistryEx::WriteInteger(section, QStringLiteral("ColCount"), 3);
    TRegistryEx::WriteString(section, QStringLiteral("Column0"), QStringLiteral("h3"));
    TRegistryEx::WriteBoolean(section, QStringLiteral("ColumnSelected0"), false);
    TRegistryEx::WriteString(section, QStringLiteral("Column1"), QStringLiteral("Gone"));
    TRegistryEx::WriteString(section, QStringLiteral("Column2"), QStringLiteral("H1"));
    const TColumnChoices loaded = TExportChoice::Load(sixColumns());
    // "h3" finds H3 regardless of case, "Gone" matches no column and is passed over, and "H1"
    // comes next. The columns not named in the store follow in their old order: 0, 2, 4, 5.
    EXPECT_EQ(ids(loaded), (std::vector<int>{3, 1, 0, 2, 4, 5}));
    EXPECT_FALSE(loaded[0].visible);
    // H1 has no stored flag and counts as visible. The columns not named in the store keep the
    // state they came with.
    EXPECT_TRUE(loaded[1].visible && loaded[2].visible && loaded[5].visible);
}

TEST_F(ExportDialog, OkStoresTheChoiceAndAsksBeforeReplacingATypedFile)
{
    qvtest::ScratchDir dir;
    const QString existing = dir.file(QStringLiteral("old.txt"));
    // The temporary QFile closes at the end of the statement and leaves an empty file, which is
    // enough for the dialog to ask about replacing it.
    QFile(existing).open(QIODevice::WriteOnly);
    TSelectColumnsForExportForm form(nullptr);
    form.FillFromTree(sixColumns());
    form.LoadFromRegistry();
    form.fileTypeBox()->setCurrentIndex(TSelectColumnsForExportForm::FileTypeCsv);
    form.fileNameBox()->setEditText(existing);
    QPushButton *ok = form.findChildren<QPushButton *>().first();
    {
        // Answering no must leave the dialog open. Rejected is also the result a QDialog starts
        // with, so the check below shows that it was not accepted.
        qvtest::ScopedDialogAnswer no(mrNo);
        ok->click();
        ASSERT_EQ(no.questions.size(), 1u);
        EXPECT_EQ(form.result(), QDialog::Rejected);
    }
    qvtest::ScopedDialogAnswer yes(mrYes);
    ok->click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.SelectedColumns().size(), 6u);
    const QString section = TExportChoice::Section;
    // The defaults passed to the number and flag reads differ from the expected values, so a value
    // that was never stored cannot pass as a stored one.
    EXPECT_EQ(TRegistryEx::ReadIntegerDefault(section, QStringLiteral("ColCount"), 0), 6);
    EXPECT_EQ(TRegistryEx::ReadStringDefault(section, QStringLiteral("Column0"), {}), QStringLiteral("H0"));
    EXPECT_TRUE(TRegistryEx::ReadBooleanDefault(section, QStringLiteral("ColumnSelected0"), false));
    EXPECT_EQ(TRegistryEx::ReadIntegerDefault(section, QStringLiteral("FileType"), 0), 1);
    EXPECT_EQ(TRegistryEx::ReadStringDefault(section, QStringLiteral("Filename"), {}), existing);
}

TEST_F(ExportDialog, RecentFilesKeepFifteenNewestFirstWithoutRepeats)
{
    TSelectColumnsForExportForm form(nullptr);
    for (int i = 1; i <= 20; ++i)
        form.ChooseFile(QStringLiteral("/music/export%1.txt").arg(i));
    // After twenty files the list holds export20 down to export6. This path differs from export12
    // only in case, so it replaces that entry and goes to the front in its new spelling; the count
    // stays at fifteen and export6 is not pushed out.
    form.ChooseFile(QStringLiteral("/MUSIC/EXPORT12.TXT"));
    const QStringList recent = TRecentList::Load(TExportChoice::RecentSection);
    ASSERT_EQ(recent.size(), 15);
    EXPECT_EQ(TRegistryEx::ReadIntegerDefault(TExportChoice::RecentSection, QStringLiteral("Count"), 0), 15);
    EXPECT_EQ(recent[0], QStringLiteral("/MUSIC/EXPORT12.TXT"));
    EXPECT_EQ(recent[1], QStringLiteral("/music/export20.txt"));
    EXPECT_EQ(recent.filter(QStringLiteral("export12"), Qt::CaseInsensitive).size(), 1);
}

} // namespace
