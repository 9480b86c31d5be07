// Folders of the program: the data folder under XDG_DATA_HOME and the private temporary folder.
#include "core/Tools.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

// Checks where the program's folders are placed, that asking for a path also creates the folder,
// and that the temporary one has mode 0700 and belongs to the current user. The first two tests
// use XDG_DATA_HOME and XDG_RUNTIME_DIR as they find them; the later ones override the environment
// for their own scope and share one check for privacy.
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
    // The mask drops the file type but keeps the setuid, setgid and sticky bits, so those must be
    // clear too.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());

    // A loose mode left by someone is tightened again.
    ::chmod(QFile::encodeName(temp).constData(), 0777);
    // Called for its effect: returning a remembered path without looking at the mode again would
    // fail here.
    GetTempFolder();
    ASSERT_EQ(::stat(QFile::encodeName(temp).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
}

namespace {
// Sets an environment variable for one scope.
class EnvVar {
public:
    // A null value unsets the variable, while an empty non-null one sets it to empty. The name is
    // kept as a pointer, so it must outlive the object, as a literal does.
    EnvVar(const char *name, const QByteArray &value)
        : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~EnvVar()
    {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    const char *name_;
    QByteArray old_;
    // Tells a variable that was unset from one set to an empty value, which old_ alone cannot.
    bool had_;
};

// A failed ASSERT leaves only this helper, and the calling test carries on.
void expectPrivate(const QString &folder)
{
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0) << folder.toStdString();
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());
}
} // namespace

TEST(Folders, TempFolderWithoutRuntimeDirCarriesTheUserId)
{
    qvtest::ScratchDir tmp;
    // Declared after tmp, so the variables are restored before the directory object is destroyed.
    EnvVar runtime("XDG_RUNTIME_DIR", QByteArray());
    EnvVar tmpdir("TMPDIR", QFile::encodeName(tmp.path()));
    const QString temp = GetTempFolder();
    // User id 1000 gives "Quarvelstone-1000". The arg call binds to the literal alone, so a %1 in
    // the path is left as it is.
    EXPECT_EQ(temp, tmp.path() + QStringLiteral("/Quarvelstone-%1/").arg(::geteuid()));
    expectPrivate(temp);
}

TEST(Folders, TempFolderNameTakenBySomethingElseIsNotUsed)
{
    qvtest::ScratchDir runtimeDir;
    qvtest::ScratchDir elsewhere;
    // Occupies the expected name with a symbolic link to another directory.
    ASSERT_TRUE(QFile::link(elsewhere.path(), runtimeDir.file(QStringLiteral("Quarvelstone"))));
    EnvVar runtime("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir.path()));
    EnvVar tmpdir("TMPDIR", QFile::encodeName(runtimeDir.path()));

    const QString temp = GetTempFolder();
    EXPECT_NE(temp.toStdString(), (runtimeDir.path() + QStringLiteral("/Quarvelstone/")).toStdString());
    EXPECT_TRUE(temp.endsWith(QLatin1Char('/')));
    expectPrivate(temp);
    EXPECT_EQ(GetTempFolder(), temp); // the same folder for the rest of the process
    // Comes last because the checks above need the folder to exist.
    QDir(temp).removeRecursively();
}
