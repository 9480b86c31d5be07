#pragma once
// Runs a test suite in the en-US locale (thousands "," and decimal "."), restoring the previous one.
#include <QLocale>
#include <gtest/gtest.h>

class EnUsLocale : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        previous() = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    static void TearDownTestSuite() { QLocale::setDefault(previous()); }

private:
    static QLocale &previous()
    {
        static QLocale locale;
        return locale;
    }
};
