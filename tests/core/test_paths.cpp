// Path rules, file helpers and small platform questions.
#include "core/Tools.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
// Replaces the content of an existing file; the data is on its way to disk when f closes at the
// end. A failed assertion leaves just this function, which has to return void for that, and the
// calling test goes on.
void touch(const QString &path, const QByteArray &bytes = "x")
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

// A folder chain deeper than PATH_MAX, built and removed relative to open folders: nothing in
// it can be listed or deleted by its full path, whoever runs the test (root included).
class StuckTree {
public:
    // Goes down one level at a time relative to the open parent, so no call sees a path that is
    // too long. An error is not reported: fd becomes negative, the loop ends and the file is not
    // made.
    StuckTree(const QString &parent, const QString &name)
        : parentFd_(::open(QFile::encodeName(parent).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
          name_(QFile::encodeName(name).toStdString())
    {
        const std::string level(200, 'd');
        // The loop closes fd at each step; the copy keeps parentFd_ open for the destructor.
        int fd = ::dup(parentFd_);
        std::string next = name_;
        for (int depth = 0; depth < kDepth && fd >= 0; ++depth) {
            ::mkdirat(fd, next.c_str(), 0700);
            const int child = ::openat(fd, next.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            fd = child;
            // The first level bears the given name, by which a test can find it. The other 24 add
            // 24 * 201 = 4824 characters, slashes included.
            next = level;
        }
        if (fd >= 0) {
            const int file = ::openat(fd, "stuck.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            if (file >= 0)
                ::close(file);
            ::close(fd);
        }
    }
    ~StuckTree()
    {
        removeAt(parentFd_, name_);
        ::close(parentFd_);
    }
    // A copy would remove the tree and close the descriptor a second time.
    StuckTree(const StuckTree &) = delete;
    StuckTree &operator=(const StuckTree &) = delete;

private:
    static constexpr int kDepth = 25; // 25 levels of 200 characters: beyond PATH_MAX (4096)

    static void removeAt(int parentFd, const std::string &name)
    {
        // Opening fails for a plain file and, through O_NOFOLLOW, for a symbolic link. Both are
        // then unlinked by name, so a link goes but its target stays.
        const int fd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            ::unlinkat(parentFd, name.c_str(), 0);
            return;
        }
        // The names are collected first, so that the folder is not changed while it is being
        // listed.
        std::vector<std::string> entries;
        // closedir also closes the descriptor it was given, and fd is still needed for the entries
        // below, hence the copy.
        if (DIR *listing = ::fdopendir(::dup(fd))) {
            while (const dirent *entry = ::readdir(listing))
                if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                    entries.emplace_back(entry->d_name);
            ::closedir(listing);
        }
        // Contents go before the folder, because AT_REMOVEDIR accepts only an empty one.
        for (const std::string &entry : entries)
            removeAt(fd, entry);
        ::close(fd);
        ::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR);
    }

    int parentFd_;
    std::string name_;
};
} // namespace

TEST(Paths, LongPathPrefixRule)
{
    // "C:\" and 231 letters make 234 characters, the longest local path here that stays as it is;
    // one more brings the prefix.
    const QString local234 = QStringLiteral("C:\\") + QString(231, QLatin1Char('a'));
    const QString local235 = local234 + QLatin1Char('b');
    const QString unc240 = QStringLiteral("\\\\server\\share\\") + QString(225, QLatin1Char('c'));
    const QString slashUnc = QStringLiteral("//server/share/") + QString(225, QLatin1Char('c'));
    const QString prefixed = QStringLiteral("\\\\?\\") + local235;
    const QString slashPrefixed = QStringLiteral("//?/") + local235;
    ASSERT_EQ(local234.size(), 234);
    ASSERT_EQ(unc240.size(), 240);

    // For a UNC path the prefix takes the place of the first separator: "\\server" becomes
    // "\\?\UNC" plus "\server", and the slash form keeps its slashes. Paths already prefixed, in
    // either spelling, must not get a second prefix.
    const std::pair<QString, QString> cases[] = {
        {local234, local234},
        {local235, QStringLiteral("\\\\?\\") + local235},
        {unc240, QStringLiteral("\\\\?\\UNC\\server\\share\\") + QString(225, QLatin1Char('c'))},
        {slashUnc, QStringLiteral("\\\\?\\UNC/server/share/") + QString(225, QLatin1Char('c'))},
        {prefixed, prefixed},
        {slashPrefixed, slashPrefixed},
        {QString(), QString()},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(AddLongPathPrefix(in), out) << in.left(20).toStdString() << " (" << in.size() << ")";

    // Linux paths of any length reach the file system unchanged.
    const QString longLinux = QLatin1Char('/') + QString(300, QLatin1Char('d'));
    EXPECT_EQ(ShortenPath(longLinux), longLinux);
    EXPECT_EQ(GetShortPath(longLinux), longLinux);
}

TEST(Paths, RemoveFileExtCutsOnlyTheLastElementsExtension)
{
    // A dot counts only after the last slash, so v1.2/readme keeps its name, and of two extensions
    // one is cut. A name that begins with its only dot is all extension and becomes empty.
    const std::pair<const char *, const char *> cases[] = {
        {"/music/song.mp3", "/music/song"},
        {"/music/v1.2/readme", "/music/v1.2/readme"},
        {"/music/a.b.flac", "/music/a.b"},
        {"C:\\dir.x\\name", "C:\\dir"}, // "\" is an ordinary character in Linux names
        {"noext", "noext"},
        {".hidden", ""},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(RemoveFileExt(QString::fromLatin1(in)), QString::fromLatin1(out)) << in;
}

TEST(Files, SizeByNameIsZeroOnAnyFailure)
{
    qvtest::ScratchDir dir;
    touch(dir.file(QStringLiteral("five")), "12345");
    EXPECT_EQ(GetFileSizeByName(dir.file(QStringLiteral("five"))), 5);
    EXPECT_EQ(GetFileSizeByName(dir.file(QStringLiteral("missing"))), 0);
    // A folder gives 0 too, so a result of 0 does not tell an empty file from a failure.
    EXPECT_EQ(GetFileSizeByName(dir.path()), 0);
}

TEST(Files, DeleteFilesInFolderKeepsTheFolderAndNeverFollowsLinks)
{
    qvtest::ScratchDir dir;
    // Holds the targets of both links. Its file must survive when the links are deleted.
    qvtest::ScratchDir outside;
    touch(outside.file(QStringLiteral("keep.txt")));
    const QString folder = dir.file(QStringLiteral("tmp"));
    QDir().mkpath(folder + QStringLiteral("/sub/deeper"));
    for (const char *name : {"a.jpg", "b.png", ".hidden", "sub/c.txt", "sub/deeper/d.txt"})
        touch(folder + QLatin1Char('/') + QLatin1String(name));
    QFile::link(outside.path(), folder + QStringLiteral("/link-to-folder"));
    QFile::link(outside.file(QStringLiteral("keep.txt")), folder + QStringLiteral("/link-to-file"));

    // Without recursion only the folder's own files (and links) go.
    EXPECT_TRUE(DeleteFilesInFolder(folder, false, false));
    // Hidden and System are needed to see leftovers such as .hidden or a broken link. The link to
    // a folder is gone as well, since it counts as a file here.
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("sub")});
    EXPECT_TRUE(QFile::exists(outside.file(QStringLiteral("keep.txt"))));

    EXPECT_TRUE(DeleteFilesInFolder(folder, true, false));
    EXPECT_TRUE(QDir(folder).exists());
    EXPECT_TRUE(QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));

    EXPECT_FALSE(DeleteFilesInFolder(dir.file(QStringLiteral("missing")), false, false));
}

TEST(Files, DeleteFilesInFolderGoesOnPastAFailureUnlessAskedToStop)
{
    qvtest::ScratchDir dir;
    const QString folder = dir.file(QStringLiteral("tmp"));
    QDir().mkpath(folder);
    // Declared after dir and so destroyed before it, which takes the deep chain away before the
    // scratch folder is cleaned up.
    const StuckTree stuck(folder, QStringLiteral("a-stuck"));
    for (const char *name : {"one", "two", "three"})
        touch(folder + QLatin1Char('/') + QLatin1String(name));

    // The last argument asks to stop at the first failure.
    EXPECT_FALSE(DeleteFilesInFolder(folder, true, true));
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/one"))); // stopped at the stuck folder

    // Going on past the failure deletes the files, but the result still reports that something was
    // left.
    EXPECT_FALSE(DeleteFilesInFolder(folder, true, false));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/one")));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/three")));
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/a-stuck")).isDir());
}

TEST(Files, FileExistsOnAThreadOfItsOwn)
{
    qvtest::ScratchDir dir;
    touch(dir.file(QStringLiteral("there")));
    QFile::link(dir.file(QStringLiteral("there")), dir.file(QStringLiteral("good-link")));
    // The target is never created; a link counts as existing only if its target does.
    QFile::link(dir.file(QStringLiteral("gone")), dir.file(QStringLiteral("dangling-link")));
    EXPECT_TRUE(WideFileExistsEx(dir.file(QStringLiteral("there"))));
    EXPECT_TRUE(WideFileExistsEx(dir.file(QStringLiteral("good-link"))));
    EXPECT_FALSE(WideFileExistsEx(dir.file(QStringLiteral("dangling-link"))));
    EXPECT_FALSE(WideFileExistsEx(dir.file(QStringLiteral("missing"))));
    EXPECT_FALSE(WideFileExistsEx(QString()));
}

TEST(Platform, ProcessorCountHonoursTheAffinityMask)
{
    cpu_set_t saved;
    ASSERT_EQ(::sched_getaffinity(0, sizeof(saved), &saved), 0);
    EXPECT_EQ(GetProcessorCount(), CPU_COUNT(&saved));

    // CPU 0 may be outside the set this process is allowed to use, so the first permitted one is
    // taken.
    int first = 0;
    while (!CPU_ISSET(first, &saved))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(::sched_setaffinity(0, sizeof(one), &one), 0);
    // The count is kept in a variable so that the old mask is back before the result is checked.
    const int limited = GetProcessorCount();
    ::sched_setaffinity(0, sizeof(saved), &saved);
    EXPECT_EQ(limited, 1);
}

TEST(Platform, LocaleCodes)
{
    // A default-constructed QLocale holds the current default, which is restored before the checks
    // so that later tests are not affected.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString language = GetISOLanguageCode();
    const QString country = GetISOCountryCode();
    QLocale::setDefault(QLocale::c());
    const QString cLanguage = GetISOLanguageCode();
    QLocale::setDefault(previous);
    EXPECT_EQ(language, QStringLiteral("de"));
    EXPECT_EQ(country, QStringLiteral("DE"));
    // The C locale has no language, so the code is empty.
    EXPECT_EQ(cLanguage, QString());
}
