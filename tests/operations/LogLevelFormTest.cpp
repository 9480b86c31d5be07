/*
 * Checks that the log level dialog opens at the logger's level, and that OK both applies the
 * chosen level and stores it for the next start. The about box is checked for its texts.
 */
#include "core/uLogLevelSetting.h"
#include "core/uLogger.h"
#include "core/uRegistry.h"
#include "operations/fAboutFM.h"
#include "operations/fLogLevelFM.h"
#include "tests/core/DbTestSupport.h"

#include <QLabel>
#include <QRadioButton>

#include <gtest/gtest.h>

namespace {

class LogLevelForm : public ::testing::Test {
protected:
    // The level is static state of TLogger and would otherwise carry over into later tests.
    void TearDown() override { TLogger::ResetState(); }
    qvtest::ScopedDatabase db;
};

TEST_F(LogLevelForm, OpensAtTheCurrentLevel)
{
    // Pointers to members let the table name a button before the form that holds it exists.
    const std::pair<TLogLevel, QRadioButton * TLogLevelForm::*> cases[] = {
        {TLogLevel::NONE, &TLogLevelForm::ROff},
        {TLogLevel::DEBUG, &TLogLevelForm::rDebug},
        {TLogLevel::WARN, &TLogLevelForm::RWarn},
    };
    for (const auto &[level, radio] : cases) {
        TLogger::SetLogLevel(level);
        TLogLevelForm form(nullptr);
        EXPECT_TRUE((form.*radio)->isChecked()) << int(level);
    }
}

TEST_F(LogLevelForm, OkAppliesAndStoresTheCheckedLevel)
{
    TLogger::SetLogLevel(TLogLevel::INFO);
    TLogLevelForm form(nullptr);
    form.rDebug->setChecked(true);
    form.Button1Click();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(TLogger::GetLogLevel(), TLogLevel::DEBUG);
    // DEBUG is stored as 0; the default of -1 would reveal a missing entry.
    EXPECT_EQ(TRegistryEx::ReadIntegerDefault(QString(), QStringLiteral("LogLevel"), -1), 0);
    // Moves the level away from DEBUG, so only the stored value can bring it back.
    TLogger::SetLogLevel(TLogLevel::ERROR);
    ApplyStoredLogLevel(); // the next start
    EXPECT_EQ(TLogger::GetLogLevel(), TLogLevel::DEBUG);
}

TEST_F(LogLevelForm, AboutBoxShowsTheVersion)
{
    TAboutForm about(nullptr);
    EXPECT_TRUE(about.LabelVersion->text().startsWith(QStringLiteral("V ")));
    EXPECT_EQ(about.Label7->text(), QStringLiteral("Keep it real!"));
}

} // namespace
