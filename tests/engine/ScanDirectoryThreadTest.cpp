// Folder listings on real folders: what a listing admits, list jobs, the manager's count of
// accepted jobs, and the import run's listing manager.
#include "core/Tools.h"
#include "core/uRegistry.h"
#include "core/uSqlite.h"
#include "engine/uScanDirectoryThread.h"
#include "tests/core/DbTestSupport.h"
#include "tests/support/RawNamedFile.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSet>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Listing {
    QString basedir;
    std::vector<IFileInfo> files;
    std::vector<IFileInfo> directories;
};

QSet<QString> names(const std::vector<IFileInfo> &entries)
{
    QSet<QString> set;
    for (const IFileInfo &e : entries)
        set.insert(e->name());
    return set;
}

class ScanDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        write(QStringLiteral("a.mp3"), 3000);
        write(QStringLiteral("b.M3U"), 10);
        write(QStringLiteral(".hidden.mp3"), 10);
        QDir(dir.path()).mkdir(QStringLiteral("sub"));
        write(QStringLiteral("sub/inner.mp3"), 10);
        QDir(outside.path()).mkdir(QStringLiteral("elsewhere"));
        ASSERT_EQ(::symlink(qPrintable(outside.file(QStringLiteral("elsewhere"))),
                            qPrintable(dir.file(QStringLiteral("linked")))),
                  0);
        ASSERT_EQ(
            ::symlink(qPrintable(dir.file(QStringLiteral("a.mp3"))), qPrintable(dir.file(QStringLiteral("alias.mp3")))),
            0);
        ASSERT_EQ(::symlink("nowhere", qPrintable(dir.file(QStringLiteral("dangling.mp3")))), 0);
        ASSERT_EQ(::mkfifo(qPrintable(dir.file(QStringLiteral("pipe.mp3"))), 0600), 0);
        ASSERT_EQ(::symlink(qPrintable(dir.file(QStringLiteral("pipe.mp3"))),
                            qPrintable(dir.file(QStringLiteral("pipe_alias.mp3")))),
                  0);
    }
    void write(const QString &name, int bytes)
    {
        QFile f(dir.file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(bytes, 'x'));
    }
    // Runs one job on a listing manager and copies what its completion saw.
    Listing run(const QString &param, const QStringList *list = nullptr)
    {
        Listing out;
        bool done = false;
        TThreadManager::Ptr<TScanDirectoryManager> manager(new TScanDirectoryManager(1));
        manager->execute(QStringLiteral("job"), param, QString(), 0, list, [&](TManagedThread *sender) {
            auto *t = static_cast<TScanDirectoryThread *>(sender);
            out = {t->basedir(), t->files(), t->directories()};
            done = true;
        });
        EXPECT_TRUE(qvtest::spinUntil([&] { return done; }));
        return out;
    }

    qvtest::ScratchDir dir;
    qvtest::ScratchDir outside;
};

} // namespace

TEST_F(ScanDirectoryTest, FolderListingSkipsHiddenEntriesAndLinkedFolders)
{
    const Listing l = run(dir.path());
    const QString base = dir.path() + QLatin1Char('/');
    EXPECT_EQ(l.basedir, base);
    // Not listed: the dot-file, the link to a folder, the dangling link, the pipe and a link to it.
    EXPECT_EQ(names(l.files),
              (QSet<QString>{QStringLiteral("a.mp3"), QStringLiteral("b.M3U"), QStringLiteral("alias.mp3")}));
    EXPECT_EQ(names(l.directories), QSet<QString>{QStringLiteral("sub")});

    for (const IFileInfo &e : l.files) {
        SCOPED_TRACE(e->name().toStdString());
        EXPECT_EQ(e->filename(), base + e->name());
        EXPECT_EQ(e->existingStatus(), 1);
        EXPECT_EQ(e->attr() & TFileAttr::Directory, 0);
        EXPECT_EQ(e->size(), QFileInfo(e->filename()).size());
        EXPECT_EQ(DaysToDateTime(e->date()), QFileInfo(e->filename()).lastModified());
    }
    EXPECT_TRUE(l.directories[0]->attr() & TFileAttr::Directory);
    EXPECT_EQ(l.directories[0]->filename(), base + QStringLiteral("sub"));
}

TEST_F(ScanDirectoryTest, ListJobSortsNamesIntoFilesAndFolders)
{
    const QStringList list{dir.file(QStringLiteral("a.mp3")),       dir.file(QStringLiteral("linked")),
                           dir.file(QStringLiteral("missing.mp3")), dir.file(QStringLiteral("sub")),
                           dir.file(QStringLiteral("pipe.mp3")),    dir.file(QStringLiteral("pipe_alias.mp3"))};
    const Listing l = run(QString(), &list);
    EXPECT_EQ(l.basedir, dir.path() + QLatin1Char('/'));
    ASSERT_EQ(l.files.size(), 1u);
    EXPECT_EQ(l.files[0]->filename(), dir.file(QStringLiteral("a.mp3")));
    EXPECT_EQ(l.files[0]->size(), 3000);
    // A missing name reads as attribute -1, which has the folder bit; the linked folder and the
    // pipe are left out.
    EXPECT_EQ(names(l.directories), (QSet<QString>{QStringLiteral("missing.mp3"), QStringLiteral("sub")}));
    for (const IFileInfo &e : l.directories) {
        if (e->name() == QLatin1String("missing.mp3")) {
            EXPECT_EQ(e->attr(), TFileAttr::Invalid);
        }
    }
}

// A name that is not valid UTF-8 names no file once made text: the listing leaves it out and
// names it, bytes escaped, for the import's report; a dropped name made text is named as given.
TEST_F(ScanDirectoryTest, NamesThatAreNotUtf8AreNamedInsteadOfListed)
{
    const qvtest::RawNamedFile latin1(dir.path(), "caf\xe9.mp3", "audio");
    const qvtest::RawNamedFile folder(dir.path(), "Stra\xdf"
                                                  "e/");
    const QString base = dir.path() + QLatin1Char('/');
    QStringList unreadable;
    bool done = false;
    TThreadManager::Ptr<TScanDirectoryManager> manager(new TScanDirectoryManager(1));
    manager->execute(QStringLiteral("job"), dir.path(), QString(), 0, nullptr, [&](TManagedThread *sender) {
        auto *listing = static_cast<TScanDirectoryThread *>(sender);
        EXPECT_EQ(names(listing->files()),
                  (QSet<QString>{QStringLiteral("a.mp3"), QStringLiteral("b.M3U"), QStringLiteral("alias.mp3")}));
        EXPECT_EQ(names(listing->directories()), QSet<QString>{QStringLiteral("sub")});
        unreadable = listing->unreadableNames();
        done = true;
    });
    ASSERT_TRUE(qvtest::spinUntil([&] { return done; }));
    unreadable.sort();
    EXPECT_EQ(unreadable, (QStringList{base + QStringLiteral("Stra\\xDFe/"), base + QStringLiteral("caf\\xE9.mp3")}));

    // A dropped name arrives as text, its bytes already replaced.
    const QString dropped = QFile::decodeName(QFile::encodeName(base) + "caf\xe9.mp3");
    const QStringList list{dropped};
    done = false;
    manager->execute(QStringLiteral("list"), QString(), QString(), 0, &list, [&](TManagedThread *sender) {
        auto *listing = static_cast<TScanDirectoryThread *>(sender);
        EXPECT_TRUE(listing->files().empty());
        EXPECT_TRUE(listing->directories().empty());
        unreadable = listing->unreadableNames();
        done = true;
    });
    ASSERT_TRUE(qvtest::spinUntil([&] { return done; }));
    EXPECT_EQ(unreadable, QStringList{dropped});
}

TEST(EscapedFileName, KeepsUtf8AndEscapesEveryOtherByte)
{
    const struct {
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"plain.mp3", QStringLiteral("plain.mp3")},
        {"caf\xc3\xa9.mp3", QStringLiteral("café.mp3")},
        {"caf\xe9.mp3", QStringLiteral("caf\\xE9.mp3")},
        {"a\\b", QStringLiteral("a\\\\b")},
        {"\xc3", QStringLiteral("\\xC3")},                             // a sequence cut short
        {"\xc0\xaf", QStringLiteral("\\xC0\\xAF")},                    // an overlong "/"
        {"\xed\xa0\x80", QStringLiteral("\\xED\\xA0\\x80")},           // a surrogate
        {"\xf0\x9f\x8e\xb5 \xff", QStringLiteral("\U0001F3B5 \\xFF")}, // four bytes kept, then one escaped
    };
    for (const auto &c : cases)
        EXPECT_EQ(EscapedFileName(c.bytes), c.text) << c.bytes.toHex().toStdString();
}

TEST_F(ScanDirectoryTest, EmptyOrMissingFolderListsNothing)
{
    for (const QString &folder : {QString(), dir.file(QStringLiteral("gone"))}) {
        SCOPED_TRACE(folder.toStdString());
        const Listing l = run(folder); // an empty name must never become the root folder
        EXPECT_TRUE(l.files.empty());
        EXPECT_TRUE(l.directories.empty());
    }
}

// A caller that counts pending listings (a folder imported with its subfolder queues one id
// twice) counts only the jobs that will complete, so the count reaches 0.
TEST_F(ScanDirectoryTest, ExecuteReportsOnlyJobsThatWillComplete)
{
    TThreadManager::Ptr<TScanDirectoryManager> manager(new TScanDirectoryManager(1));
    int pending = 0;
    int completions = 0;
    const auto queue = [&](const QString &folder) {
        if (manager->execute(folder, folder, QString(), 0, nullptr,
                             [&](TManagedThread *) { --pending, ++completions; }))
            ++pending;
    };
    const QString sub = dir.file(QStringLiteral("sub"));
    queue(dir.path()); // runs
    queue(sub);        // waits
    queue(sub);        // takes the waiting job's place
    queue(dir.path()); // dropped: runs already
    EXPECT_EQ(pending, 2);
    ASSERT_TRUE(qvtest::spinUntil([&] { return manager->QueueCount() == 0; }));
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(pending, 0);
}

TEST(MusicScanDirectoryManager, SettingsFoldersAndSilenceReport)
{
    qvtest::ScopedDatabase db;
    const std::pair<int, TAutoCalcSpectrum> cases[] = {{0, TAutoCalcSpectrum::acOff},
                                                       {1, TAutoCalcSpectrum::acFake},
                                                       {2, TAutoCalcSpectrum::acAll},
                                                       {3, TAutoCalcSpectrum::acOff}};
    for (const auto &[stored, expected] : cases) {
        TRegistryEx::WriteInteger(QStringLiteral("Settings"), QStringLiteral("AutoCalcSpectrum"), stored);
        TThreadManager::Ptr<TMusicScanDirectoryManager> m(new TMusicScanDirectoryManager(1, {}));
        EXPECT_EQ(m->AutoCalcSpectrum(), expected) << stored;
    }

    TThreadManager::Ptr<TMusicScanDirectoryManager> m(new TMusicScanDirectoryManager(1, {}));
    EXPECT_TRUE(QDir(GetAppDataFolder() + QStringLiteral("Spec")).exists());
    const QString report = m->SilenceLogFile();
    EXPECT_TRUE(report.startsWith(GetAppDataFolder() + QStringLiteral("Silence/")));
    const QDateTime stamp =
        QDateTime::fromString(QFileInfo(report).completeBaseName(), QStringLiteral("yyyy-MM-dd HH-mm-ss"));
    EXPECT_LE(std::abs(stamp.secsTo(QDateTime::currentDateTime())), 5);
    QFile::remove(report); // a run of the same second may have started it
    EXPECT_FALSE(QFile::exists(report));

    m->AppendSilenceLog(QStringLiteral("/m/ä.mp3\t1.00\t12.00\r\n"));
    m->AppendSilenceLog(QStringLiteral("/m/b.mp3\t2.00\t11.00\r\n"));
    const QString expected =
        QStringLiteral("Filename\tPosition(s)\tDuration(s)\r\n/m/ä.mp3\t1.00\t12.00\r\n/m/b.mp3\t2.00\t11.00\r\n");
    const QByteArray bytes = qvtest::readAll(report);
    ASSERT_EQ(bytes.size(), expected.size() * 2); // no byte-order mark
    EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2), expected);
    QFile::remove(report);
}

// A stopped listing still reports its completion (whoever counts listings is told); one whose
// manager was freed reaches nobody.
TEST_F(ScanDirectoryTest, StoppedListingStillCompletesAndAFreedManagerIsNotCalled)
{
    bool done = false;
    size_t found = 99;
    auto *listing = new TScanDirectoryThread(QStringLiteral("1"), dir.path(), [&](TManagedThread *sender) {
        found = static_cast<TScanDirectoryThread *>(sender)->files().size();
        done = true;
    });
    listing->Terminate(); // before its first entry
    listing->start();
    ASSERT_TRUE(qvtest::spinUntil([&] { return done; }));
    EXPECT_EQ(found, 0u);

    bool called = false;
    auto *manager = new TScanDirectoryManager(1);
    manager->execute(dir.path(), dir.path(), QString(), 0, nullptr, [&](TManagedThread *) { called = true; });
    TThreadManager::Free(manager); // the listing runs on
    qvtest::spinUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_FALSE(called);
}
