// File and folder dialogs open at the remembered place when it is still there, else in the
// home folder, never in the program's working folder.
#include "core/uDialogStartPath.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <gtest/gtest.h>

TEST(DialogStartPath, RememberedPlaceWhenItIsThereElseTheHomeFolder)
{
    qvtest::ScratchDir dir;
    const QString home = QDir::homePath();
    const QString inDir = dir.file(QStringLiteral("list.m3u"));
    const struct {
        QString path, file, folder;
    } cases[] = {
        {QString(), home, home},
        {QStringLiteral("  "), home, home},
        {inDir, inDir, home}, // a file not yet written, in a folder that exists
        {dir.path(), dir.path(), dir.path()},
        {QStringLiteral("list.m3u"), home + QStringLiteral("/list.m3u"), home}, // relative: not the working folder
        {QStringLiteral("/gone/folder/list.m3u"), home + QStringLiteral("/list.m3u"), home},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(DialogStartFile(c.path), c.file) << c.path.toStdString();
        EXPECT_EQ(DialogStartFolder(c.path), c.folder) << c.path.toStdString();
    }
}
