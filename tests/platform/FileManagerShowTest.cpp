// The address the file manager is given for an item: a name with "#", "%", "," or blanks must
// come back as the same file.
#include "platform/shell/FileManagerShow.h"

#include <QUrl>
#include <gtest/gtest.h>

TEST(FileManagerShow, TheItemAddressIsFullyEncoded)
{
    const QString path = QStringLiteral("/music/a,b #1 100% \u00e9.mp3");
    const QString uri = FileManagerItemUri(path);
    EXPECT_EQ(uri, QStringLiteral("file:///music/a,b%20%231%20100%25%20%C3%A9.mp3"));
    EXPECT_EQ(QUrl(uri, QUrl::StrictMode).toLocalFile(), path);
}
