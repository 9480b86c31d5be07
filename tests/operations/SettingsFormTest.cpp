/*
 * Drives the settings dialog and the URL template picker by setting widgets and calling their
 * handlers, then checks what came of it. The usual path puts values into the shared Settings
 * object, builds a form that shows them, edits its fields, calls btOKClick() and looks at the
 * form's result, at Settings and at the raw stored keys. A reload() after that shows that a value
 * comes back from the store and not merely from memory. Dialog questions are answered and recorded
 * by a scoped object, so a test can check what was asked. The shortcut conversion and the template
 * list are also checked directly.
 */
#include "core/ResStrings.h"
#include "core/uAppFolders.h"
#include "core/uRegistry.h"
#include "core/uSettings.h"
#include "operations/fSelectDefaultUrlFM.h"
#include "operations/fSettingsFM.h"
#include "operations/uDefaultUrlTemplates.h"
#include "operations/uShortCutText.h"
#include "tests/core/DbTestSupport.h"
#include "tests/core/EnUsLocale.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QSpinBox>
#include <QTabWidget>

namespace {

const QString kSection = QStringLiteral("Settings");
// Row keys in this section count from one while the form's rows count from zero: FUserButtons[0]
// is stored as shortcut1, and url3 belongs to FUserButtons[2].
const QString kItems = QStringLiteral("Settings\\UserDefinedUrl");

// The odd fallback differs from the values the tests expect, so a key that was never written
// cannot pass for a stored 0 or 1.
int storedInt(const QString &name, int fallback = -12345)
{
    return TRegistryEx::ReadIntegerDefault(kSection, name, fallback);
}

class SettingsForm : public EnUsLocale {
protected:
    // db and answers are members, so they are already in place when the options object is created
    // here.
    void SetUp() override
    {
        settings = std::make_unique<TSettings>();
        // The global only borrows the object, which the fixture's unique_ptr owns. It has to be
        // set before a form is built, because the form takes its values from it.
        Settings = settings.get();
    }
    // The fixture destroys settings after TearDown(), so the global would be left dangling without
    // this.
    void TearDown() override { Settings = nullptr; }

    // A fresh options object from the store, as the next start reads it.
    void reload() { settings->loadSettings(); }

    qvtest::ScopedDatabase db;
    // Answers with OK unless a test puts its own answer object on top, as the closing test does.
    qvtest::ScopedDialogAnswer answers{mrOk};
    std::unique_ptr<TSettings> settings;
};

TEST_F(SettingsForm, OkWithAggressiveModeWritesBothKeysAndTheCutoff)
{
    TSettingsForm form(nullptr);
    EXPECT_FALSE(form.cAggressiveMode->isChecked());
    form.cAggressiveMode->setChecked(true);
    form.btOKClick();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    // The one check box drives two opposite keys: checked gives SupportFHGEncoder 0 and
    // AggressiveMode 1, and clearing it in the second form gives 1 and 0.
    EXPECT_EQ(storedInt(QStringLiteral("SupportFHGEncoder")), 0);
    EXPECT_EQ(storedInt(QStringLiteral("AggressiveMode")), 1);
    EXPECT_FALSE(Settings->cutoffchanged); // the aggressive mode alone changes no cut-off rule

    // Built after the first form was accepted, so its checked box shows that a new form picks up
    // the saved state.
    TSettingsForm second(nullptr);
    EXPECT_TRUE(second.cAggressiveMode->isChecked());
    second.cAggressiveMode->setChecked(false);
    second.CAllowCutoff->setChecked(true);
    second.sCutoff->setValue(16500);
    second.btOKClick();
    EXPECT_EQ(storedInt(QStringLiteral("SupportFHGEncoder")), 1);
    EXPECT_EQ(storedInt(QStringLiteral("AggressiveMode")), 0);
    EXPECT_EQ(storedInt(QStringLiteral("CutoffLevl")), 16500);
    EXPECT_TRUE(Settings->cutoffchanged);
}

TEST_F(SettingsForm, StoredValuesAtTheOptionsLimitsSurviveAnUnchangedOk)
{
    // The sign holds the state of the report box and the magnitude holds the length: -2000 loads
    // as an unchecked box with 2.00 still in the field, so the length is not lost while the report
    // is off.
    Settings->MaxSilenceMS = -2000;
    Settings->SpectrumWidth = TSettings::MinSpectrumWidth;
    Settings->SpectrumHeight = TSettings::MinSpectrumHeight;
    Settings->MaxSongLenSpectrum = TSettings::MinSongLenSpectrum;
    Settings->saveSettings();
    TSettingsForm form(nullptr);
    EXPECT_FALSE(form.CReportSilence->isChecked());
    EXPECT_EQ(form.sSilence->text(), QStringLiteral("2.00"));
    // A field that clamped or rounded one of these limit values on loading would show up here as a
    // change nobody made.
    EXPECT_FALSE(form.DataChanged());
    form.btOKClick();
    ASSERT_EQ(form.result(), QDialog::Accepted);
    EXPECT_FALSE(Settings->ForceReloadDatabase);
    reload();
    EXPECT_EQ(Settings->MaxSilenceMS, -2000);
    // Plain numbers pin the limits themselves; comparing with MinSpectrumWidth again would still
    // pass if that constant were changed.
    EXPECT_EQ(Settings->SpectrumWidth, 600);
    EXPECT_EQ(Settings->SpectrumHeight, 400);
    EXPECT_EQ(Settings->MaxSongLenSpectrum, 4);
}

TEST_F(SettingsForm, SilenceAndFadeOutFieldsAreCheckedAndStoredByTheirIntegerPart)
{
    struct Case {
        bool report;
        const char *silence;
        const char *fadeOut;
        bool accepted;
        int storedSilence;
        int storedFadeOut;
    };
    // In binary floating point 2.01 x 1000 comes out just below 2010, so cutting off the fraction
    // gives 2009. With the report off the length is stored negated, 4.5 as -4500, and unreadable
    // text becomes 0. The last two numbers of a refused row are not looked at.
    const Case cases[] = {
        {true, "2.01", "3.00", true, 2009, 3000}, // 2.01 x 1000 is not rounded
        {true, "0", "1.5", true, 0, 1500},
        {false, "1,5", "3.00", true, 0, 3000}, // not a number here, but the report is off
        {false, "4.5", "0", true, -4500, 0},
        {true, "1,5", "3.00", false, 0, 0},
        {true, "-1", "3.00", false, 0, 0},
        {true, "2", "x", false, 0, 0},
        {false, "2", "-0.5", false, 0, 0}, // the fade-out is checked in any case
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.silence + std::string(" / ") + c.fadeOut);
        // 7777 is no expected result in the table, so an accepted row must have overwritten it and
        // a refused one must have left it alone.
        Settings->MaxSilenceMS = 7777;
        Settings->FadeOutDurationMS = 7777;
        TSettingsForm form(nullptr);
        form.CReportSilence->setChecked(c.report);
        form.sSilence->setText(QString::fromLatin1(c.silence));
        form.sFadeOut->setText(QString::fromLatin1(c.fadeOut));
        form.btOKClick();
        EXPECT_EQ(form.result() == QDialog::Accepted, c.accepted);
        if (!c.accepted) {
            EXPECT_NE(form.FlashingControl(), nullptr);
            EXPECT_EQ(Settings->MaxSilenceMS, 7777); // nothing stored
            continue;
        }
        EXPECT_EQ(Settings->MaxSilenceMS, c.storedSilence);
        EXPECT_EQ(Settings->FadeOutDurationMS, c.storedFadeOut);
        EXPECT_TRUE(Settings->ForceReloadDatabase);
    }
}

TEST_F(SettingsForm, AFlashedFieldShowsItsTabAndEndsOpaqueWithTheFocus)
{
    TSettingsForm form(nullptr);
    form.show();
    // Starts on a different tab from the faulty field, so that the later check proves the refused
    // OK switched to tsAnalysis.
    form.tabs->setCurrentWidget(form.tsReplay);
    form.CReportSilence->setChecked(true);
    form.sSilence->setText(QStringLiteral("abc"));
    form.btOKClick();
    EXPECT_EQ(form.FlashingControl(), form.sSilence);
    // The flash needs a running event loop to end, so events are processed until no control is
    // flashing; only then can the effect be checked.
    ASSERT_TRUE(qvtest::spinUntil([&] { return form.FlashingControl() == nullptr; }));
    EXPECT_EQ(form.tabs->currentWidget(), form.tsAnalysis);
    // Without a graphics effect the field is drawn fully opaque again.
    EXPECT_EQ(form.sSilence->graphicsEffect(), nullptr);
    EXPECT_TRUE(form.isVisible());
}

TEST_F(SettingsForm, ShortcutsAreStoredInTheirSixteenBitFormAndInvalidOnesBlockOk)
{
    TSettingsForm form(nullptr);
    form.FUserButtons[0].editUrl->setText(QStringLiteral("tag:set comment X"));
    form.FUserButtons[0].editShortCut->setText(QStringLiteral("Ctrl+Shift+F5"));
    form.FUserButtons[1].editUrl->setText(QStringLiteral("https://example.org/?q=$artist"));
    form.FUserButtons[1].editShortCut->setText(QStringLiteral("   "));
    form.FUserButtons[2].editUrl->setText(QStringLiteral("kid3 \"$filename\""));
    form.FUserButtons[2].editShortCut->setText(QStringLiteral("Meta+Q")); // no 16-bit form
    form.btOKClick();
    EXPECT_NE(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.FlashingControl(), form.FUserButtons[2].editShortCut);
    // The first row is valid, yet the bad third row must keep it from being stored too. The list
    // may be empty or hold other items at this point, so both are accepted.
    EXPECT_TRUE(Settings->userDefinedItems().empty()
                || Settings->userDefinedItems()[0]->url() != QStringLiteral("tag:set comment X"));

    // Corrects the same form and confirms again: a refused OK must leave the other typed rows as
    // they were.
    form.FUserButtons[2].editShortCut->setText(QStringLiteral("Alt+A"));
    form.btOKClick();
    ASSERT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(TRegistryEx::ReadIntegerDefault(kItems, QStringLiteral("count"), -1), 3);
    // 0x6074 is 0x4000 for Ctrl, 0x2000 for Shift and 0x74 for F5; 0x8041 below is 0x8000 for Alt
    // and 0x41 for A. The blank text of the second row counts as no shortcut and is stored as 0,
    // whereas Meta+Q was refused.
    EXPECT_EQ(TRegistryEx::ReadIntegerDefault(kItems, QStringLiteral("shortcut1"), -1), 0x6074);
    EXPECT_EQ(TRegistryEx::ReadIntegerDefault(kItems, QStringLiteral("shortcut2"), -1), 0);
    EXPECT_EQ(TRegistryEx::ReadIntegerDefault(kItems, QStringLiteral("shortcut3"), -1), 0x8041);

    TSettingsForm again(nullptr);
    EXPECT_EQ(TextToShortCut(again.FUserButtons[0].editShortCut->text()), 0x6074);
}

TEST_F(SettingsForm, ShortcutTextConversionBothWays)
{
    struct Case {
        const char *text;
        TShortCut code;
    };
    // The low byte is the key and the high bits are the modifiers: Ctrl+Alt+5 is 0x4000 + 0x8000 +
    // 0x35 = 0xC035. Meta, a sequence of two shortcuts, unknown text and empty text all give 0.
    const Case cases[] = {{"Ctrl+A", 0x4041},     {"F1", 0x70},     {"Shift+Del", 0x202E},
                          {"Ctrl+Alt+5", 0xC035}, {"Return", 0x0D}, {"Meta+A", 0},
                          {"Ctrl+A, Ctrl+B", 0},  {"nonsense", 0},  {"", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TextToShortCut(QString::fromLatin1(c.text)), c.code);
        if (c.code != 0) {
            // Compares codes and not texts, so the conversion back may spell a key differently
            // from the input.
            EXPECT_EQ(TextToShortCut(ShortCutToText(c.code)), c.code);
        }
    }
    EXPECT_TRUE(ShortCutToText(0).isEmpty());
    // A code whose low byte names no key must give empty text, just as 0 does.
    EXPECT_TRUE(ShortCutToText(0x00FF).isEmpty());
}

TEST_F(SettingsForm, DeletingARowMovesTheRowsBelowUpAndEmptyUrlsAreDropped)
{
    auto &items = Settings->userDefinedItems();
    items.clear();
    for (int i = 1; i <= 8; ++i)
        items.push_back(TUserDefinedItem::create(QStringLiteral("tag:set comment %1").arg(i),
                                                 QStringLiteral("Item %1").arg(i), QString(), 0));
    TSettingsForm form(nullptr);
    // A text longer than its box shows its beginning, before and after the move.
    EXPECT_EQ(form.FUserButtons[3].editUrl->cursorPosition(), 0);
    // The index counts from zero, so this removes Item 3. Items 4 to 8 move up to rows 2 to 6 and
    // row 7 is left empty.
    form.ClearUserItemClick(2);
    EXPECT_EQ(form.FUserButtons[2].editCaption->text(), QStringLiteral("Item 4"));
    for (QLineEdit *edit : {form.FUserButtons[2].editCaption, form.FUserButtons[2].editUrl})
        EXPECT_EQ(edit->cursorPosition(), 0);
    EXPECT_EQ(form.FUserButtons[6].editCaption->text(), QStringLiteral("Item 8"));
    EXPECT_TRUE(form.FUserButtons[7].editUrl->text().isEmpty());
    // A caption alone does not make an item: this row has no URL, so OK drops it and the stored
    // count is 7, not 8.
    form.FUserButtons[7].editCaption->setText(QStringLiteral("caption without url"));
    form.btOKClick();
    ASSERT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(TRegistryEx::ReadIntegerDefault(kItems, QStringLiteral("count"), -1), 7);
    EXPECT_EQ(TRegistryEx::ReadStringDefault(kItems, QStringLiteral("url3"), {}), QStringLiteral("tag:set comment 4"));
    reload();
    ASSERT_EQ(Settings->userDefinedItems().size(), 7u);
    EXPECT_EQ(Settings->userDefinedItems()[6]->caption(), QStringLiteral("Item 8"));
}

TEST_F(SettingsForm, AnIconThatCannotBeCopiedIsReportedAndOkStillFinishes)
{
    qvtest::ScratchDir source;
    const QString fresh = source.file(QStringLiteral("fresh.ico"));
    const QString taken = source.file(QStringLiteral("taken.ico"));
    for (const QString &icon : {fresh, taken}) {
        QFile file(icon);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("icon");
    }
    QDir().mkpath(GetIconsFolder());
    // One icon name is made free in the icons folder and the other is occupied below, so that one
    // copy succeeds and the other collides.
    QFile::remove(GetIconsFolder() + QStringLiteral("fresh.ico"));
    QFile existing(GetIconsFolder() + QStringLiteral("taken.ico"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("older");
    // Closed at once so that the bytes are on disk before the form tries to copy over them; the
    // object itself lives until the end of the test.
    existing.close();

    auto &items = Settings->userDefinedItems();
    items.clear();
    items.push_back(TUserDefinedItem::create(QStringLiteral("tag:set comment A"), QStringLiteral("A"), taken, 0));
    items.push_back(TUserDefinedItem::create(QStringLiteral("tag:set comment B"), QStringLiteral("B"), fresh, 0));
    TSettingsForm form(nullptr);
    EXPECT_EQ(form.FUserButtons[0].editIcon->text(), QStringLiteral("taken.ico"));
    // Flips an unrelated option. Finding it after reload() proves that the failed copy did not cut
    // the saving short.
    form.cShowStats->setChecked(!Settings->ShowStats);
    const bool showStats = form.cShowStats->isChecked();
    form.btOKClick();

    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_FALSE(form.DataChanged());
    ASSERT_EQ(answers.questions.size(), 1u);
    EXPECT_EQ(answers.questions[0].second, mtError);
    EXPECT_TRUE(answers.questions[0].first.contains(taken));
    reload();
    EXPECT_EQ(Settings->ShowStats, showStats); // saveSettings ran
    ASSERT_EQ(Settings->userDefinedItems().size(), 2u);
    // The item whose copy failed keeps its source path, while the copied one now points into the
    // icons folder. The older file of the same name must not be overwritten.
    EXPECT_EQ(Settings->userDefinedItems()[0]->icon(), taken);
    EXPECT_EQ(Settings->userDefinedItems()[1]->icon(), GetIconsFolder() + QStringLiteral("fresh.ico"));
    EXPECT_EQ(qvtest::readAll(GetIconsFolder() + QStringLiteral("taken.ico")), QByteArray("older"));
}

TEST_F(SettingsForm, ClosingWithChangesAsksWhetherToSave)
{
    struct Case {
        int answer;
        bool closed;
        bool stored;
    };
    for (const Case c : {Case{mrYes, true, true}, Case{mrNo, true, false}, Case{mrCancel, false, false}}) {
        SCOPED_TRACE(c.answer);
        qvtest::ScopedDialogAnswer answer{c.answer};
        // Reset in each round, because the mrYes round stores true and the next form would then
        // see no change.
        Settings->ShowFileCount = false;
        TSettingsForm form(nullptr);
        form.show();
        form.cShowFileCount->setChecked(true);
        EXPECT_TRUE(form.DataChanged());
        // With unsaved changes this asks first: mrYes stores and accepts, mrNo closes without
        // storing, and mrCancel leaves the form open.
        form.reject();
        EXPECT_EQ(answer.questions.size(), 1u);
        EXPECT_EQ(form.isVisible(), !c.closed);
        EXPECT_EQ(form.result() == QDialog::Accepted, c.stored);
        EXPECT_EQ(Settings->ShowFileCount, c.stored);
    }
}

TEST_F(SettingsForm, ChangingOnlyTheFontSizeEmptiesTheSpectrogramCache)
{
    const QString cached = GetAppDataFolder() + QStringLiteral("Spec/cached.png");
    QDir().mkpath(GetAppDataFolder() + QStringLiteral("Spec"));
    // The first round adds 0 to the font size and must keep the cached picture; the second adds 1
    // and must lose it. The file is created anew for each round.
    for (int size : {0, 1}) {
        QFile file(cached);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        TSettingsForm form(nullptr);
        form.edtSpectrumFontSize->setValue(Settings->SpectrumFontSize + size);
        form.btOKClick();
        if (size == 0) {
            // The condition is never true, so this processes events for the full 200 ms and gives
            // a wrongly started deletion time to show itself.
            qvtest::spinUntil([] { return false; }, std::chrono::milliseconds(200));
            EXPECT_TRUE(QFile::exists(cached));
        } else {
            EXPECT_TRUE(qvtest::spinUntil([&] { return !QFile::exists(cached); }));
        }
    }
}

TEST_F(SettingsForm, HiddenRunAnswersWithTheWindowTitle)
{
    // The fixture's mrOk answer comes back as Accepted, and the recorded question shows which
    // window would have opened.
    EXPECT_EQ(TSettingsForm::ShowModal(nullptr), QDialog::Accepted);
    ASSERT_EQ(answers.questions.size(), 1u);
    EXPECT_EQ(answers.questions[0].first,
              QStringLiteral("Quarvelstone - ") + TResourceManager::LoadString(QStringLiteral("MSG_SETTINGS")));
}

TEST(DefaultUrlTemplates, ThirtyTemplatesWithLinuxCommandLines)
{
    const QStringList templates = DefaultUrlTemplates();
    ASSERT_EQ(templates.size(), 30);
    EXPECT_EQ(templates[2], QStringLiteral("tag:append comment *FAKE:$realbitrate "));
    // The tag editor's command depends on the machine, so only its start and the quoted file name
    // at its end are checked.
    EXPECT_TRUE(templates[3].endsWith(QStringLiteral(" \"$filename\"")));
    EXPECT_TRUE(templates[3].startsWith(FindTagEditor()));
    EXPECT_TRUE(templates[4].contains(QStringLiteral("org.freedesktop.FileManager1.ShowItems")));
    for (int i = 5; i < 30; ++i)
        EXPECT_TRUE(templates[i].startsWith(QStringLiteral("https://"))) << i;
    EXPECT_EQ(templates.count(QStringLiteral("https://www.beatport.com/search?q=$artist+$title")), 1);
}

TEST(DefaultUrlTemplates, PickerPreselectsIgnoringCaseAndKeepsTrailingBlanks)
{
    // These tests do not use the fixture, so the picker test sets up its own database.
    qvtest::ScopedDatabase db;
    TSelectDefaultUrlForm picker(nullptr);
    EXPECT_EQ(picker.lbDefaultUrls->currentRow(), 0);
    picker.trySelectitem(QStringLiteral("no template"));
    EXPECT_EQ(picker.lbDefaultUrls->currentRow(), 0);
    // The case differs but the trailing blank matches. The picker must return the template's own
    // spelling with that blank, not the text it was given; text that matches nothing leaves the
    // first row selected.
    picker.trySelectitem(QStringLiteral("TAG:APPEND COMMENT *FAKE:$REALBITRATE "));
    EXPECT_EQ(picker.lbDefaultUrls->currentRow(), 2);
    EXPECT_EQ(picker.SelectedUrl(), QStringLiteral("tag:append comment *FAKE:$realbitrate "));
}

} // namespace
