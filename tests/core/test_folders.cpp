// Folders of the program: the data folder under XDG_DATA_HOME and the private temporary folder.
#include "core/Tools.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

TEST(Folders, AppDataAndIconsFoldersLiveUnderTheDataHomeAndAreCreated)
{
    const QString dataHome = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"));
    const QString app = GetAppDataFolder();
    EXPECT_EQ(app, dataHome + QStringLiteral("/Quarvelstone/"));
    EXPECT_TRUE(QFileInfo(app).isDir());
    const QString icons = GetIconsFolder();
    EXPECT_EQ(icons, app + QStringLiteral("Icons/"));
    EXPECT_TRUE(QFileInfo(icons).isDir());
}

TEST(Folders, TempFolderIsPrivateToTheUser)
{
    const QString runtime = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    const QString temp = GetTempFolder();
    EXPECT_EQ(temp, runtime + QStringLiteral("/Quarvelstone/"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(temp).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());

    // A loose mode left by someone is tightened again.
    ::chmod(QFile::encodeName(temp).constData(), 0777);
    GetTempFolder();
    ASSERT_EQ(::stat(QFile::encodeName(temp).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}
