/*
 * Checks the conversions between QString and the single-byte encodings Windows-1252 and Latin-1.
 * One test sends every byte value through decoding and back, the other feeds a table of strings to
 * both encoders and compares the bytes and the lossless flag.
 */
#include "platform/files/CodePages.h"

#include <gtest/gtest.h>

TEST(CodePages, Windows1252DecodesEveryByteAndRoundTrips)
{
    QByteArray all(256, '\0');
    for (int i = 0; i < 256; ++i)
        all[i] = char(i);
    const QString text = Windows1252ToString(all);
    // One character per byte, so the index passed to at() below is the byte value itself.
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(text.at(0x80), QChar(0x20AC)); // euro sign
    EXPECT_EQ(text.at(0x9F), QChar(0x0178)); // Y with diaeresis
    EXPECT_EQ(text.at(0x81), QChar(0x0081)); // undefined byte keeps its code
    EXPECT_EQ(text.at(0xE9), QChar(0x00E9));
    bool lossless = false;
    EXPECT_EQ(StringToWindows1252(text, &lossless), all);
    EXPECT_TRUE(lossless);
}

TEST(CodePages, UnrepresentableCharactersBecomeOneQuestionMarkEach)
{
    struct Case {
        QString text;
        QByteArray win1252;
        bool win1252Lossless;
        QByteArray latin1;
        bool latin1Lossless;
    };
    // The euro row is where the encoders differ: 0x80 in Windows-1252, nothing in Latin-1. Its
    // literal is split because a hex escape would swallow the digit 5.
    const Case cases[] = {
        {QStringLiteral("Caf\u00e9"), "Caf\xe9", true, "Caf\xe9", true},
        {QStringLiteral("\u20ac5"),
         "\x80"
         "5",
         true, "?5", false},
        {QStringLiteral("a\u4e2db"), "a?b", false, "a?b", false},
        {QStringLiteral("x\U0001F600y"), "x?y", false, "x?y", false}, // surrogate pair
        {QString(), QByteArray(), true, QByteArray(), true},
    };
    for (const Case &c : cases) {
        // Starts as the opposite of the expected value, so an encoder that never sets the flag
        // fails.
        bool lossless = !c.win1252Lossless;
        EXPECT_EQ(StringToWindows1252(c.text, &lossless), c.win1252) << c.text.toStdString();
        EXPECT_EQ(lossless, c.win1252Lossless) << c.text.toStdString();
        EXPECT_EQ(IsWindows1252Lossless(c.text), c.win1252Lossless);
        EXPECT_EQ(StringToLatin1(c.text, &lossless), c.latin1) << c.text.toStdString();
        EXPECT_EQ(lossless, c.latin1Lossless) << c.text.toStdString();
    }
    EXPECT_EQ(Latin1ToString("\x80\xe9"), QStringLiteral("\u0080\u00e9"));
}
