#include "engine/BassAccess.h"

#include <gtest/gtest.h>

TEST(BassErrorMessage, KnownAndUnknownCodes)
{
    const std::pair<int, const char *> cases[] = {
        {41, "Unsupported file format (Code: 41)"},
        {10, "Unknown error (Code: 10)"},
        {2, "Can't open the file (Code: 2)"},
        {45, "The channel/file has ended (Code: 45)"},
        {-1, "Some other mystery error (Code: -1)"},
        {46, "The device is busy (eg. in \"exclusive\" use by another process) (Code: 46)"},
        {-2, "Unknown error (Code: -2)"},
    };
    for (const auto &[code, text] : cases)
        EXPECT_EQ(TBassAccess::BassErrorMessage(code).toStdString(), text);
}
