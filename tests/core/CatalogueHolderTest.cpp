// Which program holds a catalogue, found from SQLite's lock on the file, and what a second start
// tells the user for each holder.
#include "core/ResStrings.h"
#include "core/dm.h"
#include "core/uCatalogueHolder.h"
#include "tests/support/SpawnedProgram.h"
#include "tests/support/TestSupport.h"

#include <QDir>

#include <gtest/gtest.h>

using qvtest::ScratchDir;

// Walks through three states of one path: no file, a file nobody has open, and a file locked by
// another process. Only the last may yield a holder.
TEST(CatalogueHolder, FindsTheProcessHoldingTheCatalogue)
{
    ScratchDir dir;
    const QString path = dir.file(QStringLiteral("quarvelstone.db3"));
    EXPECT_FALSE(FindCatalogueHolder(path)) << "no file";
    {
        // The scope creates the database and closes it again at once, so this process holds no
        // lock on it during the next check.
        TdmSqlite made(path);
    }
    EXPECT_FALSE(FindCatalogueHolder(path)) << "nobody holds it";

    // Another program keeps it as the program does: exclusive locking from its first write on.
    const QString hold = QStringLiteral("import sqlite3, sys, time\n"
                                        "c = sqlite3.connect(sys.argv[1])\n"
                                        "c.execute('PRAGMA locking_mode = EXCLUSIVE')\n"
                                        "c.execute('PRAGMA user_version = 1')\n"
                                        "time.sleep(120)\n");
    // With -c, the path after the script text reaches it as sys.argv[1].
    qvtest::TSpawnedProgram python(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), hold, path});
    std::optional<TCatalogueHolder> holder;
    // The child needs time to start and take its lock, so the lookup is repeated until it finds a
    // holder. This must be an ASSERT, because the lines below dereference the result.
    ASSERT_TRUE(qvtest::spinUntil([&] {
        holder = FindCatalogueHolder(path);
        return holder.has_value();
    }));
    EXPECT_GT(holder->pid, 0);
    // Only the start is compared, since the interpreter's name may carry a version suffix.
    EXPECT_TRUE(holder->program.startsWith(QLatin1String("python3"))) << holder->program.toStdString();
    const QString text = CatalogueInUseText(path, holder, QStringLiteral("quarvelstone"));
    EXPECT_TRUE(text.contains(holder->program)) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::number(holder->pid))) << text.toStdString();
    // Ends the child now instead of leaving it to its 120-second sleep.
    python.kill();
}

// Expected texts are built from the same resource strings, so rewording a message does not break
// the test. What it checks is which message each holder selects and which values fill it.
TEST(CatalogueHolder, TheTextSaysWhatHoldsTheCatalogue)
{
    const QString path = QStringLiteral("/home/someone/.local/share/Quarvelstone/quarvelstone.db3");
    const auto text = [](const char *key) { return TResourceManager::LoadString(QLatin1String(key)); };
    const struct {
        const char *name;
        std::optional<TCatalogueHolder> holder;
        QString expected;
    } cases[] = {
        {"the window", TCatalogueHolder{41, QStringLiteral("quarvelstone")},
         FormatText(text("MSG_ALREADY_RUNNING"), {path})},
        {"the import program", TCatalogueHolder{42, QStringLiteral("qv-import")},
         FormatText(text("MSG_CATALOGUE_HELD_BY_IMPORT"), {path, QStringLiteral("42")})},
        {"another program", TCatalogueHolder{43, QStringLiteral("sqlitebrowser")},
         FormatText(text("MSG_CATALOGUE_HELD_BY_PROGRAM"),
                    {path, QStringLiteral("sqlitebrowser"), QStringLiteral("43")})},
        // Words true for the window and the import program alike.
        {"a holder that cannot be named", TCatalogueHolder{}, FormatText(text("MSG_CATALOGUE_IN_USE"), {path})},
        {"a holder gone meanwhile", std::nullopt, FormatText(text("MSG_CATALOGUE_IN_USE"), {path})},
    };
    // The last argument equals the program name in the first row only, so that row alone expects
    // the already-running message.
    for (const auto &c : cases)
        EXPECT_EQ(CatalogueInUseText(path, c.holder, QStringLiteral("quarvelstone")), c.expected) << c.name;
}
