// The option dialogs keep where the user put them, whichever button closed them, and show a
// stored option they cannot hold as its fallback rather than as the nearest limit.
#include "core/ResStrings.h"
#include "core/uSettings.h"
#include "operations/fSelectColumnsFM.h"
#include "operations/fSelectColumnsForExportFM.h"
#include "operations/fSettingsFM.h"
#include "tests/core/DbTestSupport.h"

#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <functional>
#include <gtest/gtest.h>

namespace {

// The global Settings is a bare pointer to an object this fixture owns. TearDown clears it while
// that object still exists, because members are destroyed only after TearDown, so it is not left
// dangling.
class DialogOptions : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Fixture members are constructed before SetUp runs, so db is already in place when the
        // settings object is created.
        settings = std::make_unique<TSettings>();
        Settings = settings.get();
    }
    void TearDown() override { Settings = nullptr; }

    qvtest::ScopedDatabase db;
    qvtest::ScopedDialogAnswer answers{mrOk};
    std::unique_ptr<TSettings> settings;
};

// Each dialog closed with OK, then built again: it comes back where it was moved to.
TEST_F(DialogOptions, OkStoresTheWindowPosition)
{
    struct Case {
        const char *name;
        std::function<std::unique_ptr<QDialog>()> make;
        std::function<void(QDialog &)> ok;
    };
    // Finds the button by its translated caption at any depth of the dialog, and clicks each one
    // that carries that text.
    const auto pressOk = [](QDialog &dialog) {
        const QString ok = TResourceManager::LoadString(QStringLiteral("MSG_OK"));
        for (QPushButton *button : dialog.findChildren<QPushButton *>())
            if (button->text() == ok)
                button->click();
    };
    const std::vector<Case> cases = {
        {"settings", [] { return std::make_unique<TSettingsForm>(nullptr); },
         [](QDialog &dialog) { static_cast<TSettingsForm &>(dialog).btOKClick(); }},
        {"column chooser", [] { return std::make_unique<TSelectColumnsForm>(nullptr); }, pressOk},
        {"export", [] { return std::make_unique<TSelectColumnsForExportForm>(nullptr); },
         [&](QDialog &dialog) {
             static_cast<TSelectColumnsForExportForm &>(dialog).fileNameBox()->setEditText(
                 QStringLiteral("/nonexistent/list.txt"));
             pressOk(dialog);
         }},
    };
    int shift = 0;
    for (const Case &c : cases) {
        // The places are (20, 10), (30, 20) and (40, 30), so a dialog that came back at another
        // one's position would fail.
        const QPoint place(20 + shift, 10 + shift);
        shift += 10;
        {
            // The inner scope destroys the closed dialog before the second one is built, which
            // therefore depends on what was stored.
            auto dialog = c.make();
            dialog->show();
            dialog->move(place);
            c.ok(*dialog);
            EXPECT_EQ(dialog->result(), QDialog::Accepted) << c.name;
        }
        auto again = c.make();
        // The second dialog is not shown, so the position must already be restored by its
        // constructor.
        EXPECT_EQ(again->pos(), place) << c.name;
    }
}

TEST_F(DialogOptions, StoredValuesOutsideASpinBoxShowTheirFallback)
{
    // Set before the form is built, as its constructor fills the boxes. The width tells a fallback
    // from clamping: 9000 is too large, yet the minimum is expected.
    Settings->ClippingLevel = 5000;
    Settings->SpectrumWidth = 9000;
    Settings->SpectrumHeight = 100;
    Settings->SpectrumFontSize = 99;
    Settings->MaxSongLenSpectrum = 500;
    TSettingsForm form(nullptr);
    EXPECT_EQ(form.sClipLevel->value(), 5);
    EXPECT_EQ(form.edtSpectrumWidth->value(), form.edtSpectrumWidth->minimum());
    EXPECT_EQ(form.edtSpectrumHeight->value(), form.edtSpectrumHeight->minimum());
    EXPECT_EQ(form.edtSpectrumFontSize->value(), 8);
    EXPECT_EQ(form.edtSpectrumDuration->value(), 30);

    // Values the boxes can hold are shown as they are.
    Settings->ClippingLevel = 1000;
    // The first form is already filled, so a second one has to read these. Neither value equals
    // its fallback (5 and 8).
    Settings->SpectrumFontSize = 6;
    TSettingsForm inRange(nullptr);
    EXPECT_EQ(inRange.sClipLevel->value(), 1000);
    EXPECT_EQ(inRange.edtSpectrumFontSize->value(), 6);
}

} // namespace
