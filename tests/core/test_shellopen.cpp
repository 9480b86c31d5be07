// Opening targets through the desktop: failures show the error box, programs run without a shell.
#include "core/QVS.Dialogs.h"
#include "core/Tools.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {
// Answers every message box and remembers what it said.
class BoxCatcher {
public:
    BoxCatcher()
    {
        SetMessageDialogResponder([this](const QString &text, TMsgDlgType kind) {
            texts.append(text);
            kinds.append(kind);
            return mrOk;
        });
    }
    ~BoxCatcher() { SetMessageDialogResponder(nullptr); }
    QStringList texts;
    QList<TMsgDlgType> kinds;
};
} // namespace

TEST(ShellOpen, MissingFileShowsTheErrorBoxAndFails)
{
    BoxCatcher boxes;
    qvtest::ScratchDir dir;
    const QString missing = dir.file(QStringLiteral("no such song.mp3"));
    EXPECT_FALSE(ShellOpen(missing));
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_EQ(boxes.kinds.value(0), mtError);
    EXPECT_EQ(boxes.texts.value(0), QStringLiteral("No such file or directory\r\n\r\n") + missing);

    EXPECT_FALSE(ShellOpen(QStringLiteral("surely-no-program-has-this-name-qv")));
    EXPECT_EQ(boxes.texts.size(), 2);
}

TEST(ShellOpen, ProgramGetsItsArgumentsWithoutAShell)
{
    BoxCatcher boxes;
    qvtest::ScratchDir dir;
    // Characters a shell would act on reach the program as they are.
    const QString name = dir.file(QStringLiteral("a b;$(echo x)&'c'.txt"));
    EXPECT_TRUE(ShellOpen(QStringLiteral("/usr/bin/touch"), QString(), {name}));
    EXPECT_TRUE(qvtest::spinUntil([&] { return QFile::exists(name); }, std::chrono::seconds(10)));
    // A bare program name is looked up in PATH.
    const QString second = dir.file(QStringLiteral("second"));
    EXPECT_TRUE(ShellOpen(QStringLiteral("touch"), QString(), {second}));
    EXPECT_TRUE(qvtest::spinUntil([&] { return QFile::exists(second); }, std::chrono::seconds(10)));
    EXPECT_TRUE(boxes.texts.isEmpty());
}

TEST(ShellOpen, ABareProgramNameNeverRunsAFileOfTheCurrentFolder)
{
    BoxCatcher boxes;
    qvtest::ScratchDir dir;
    // A planted "touch" in the current folder would leave its mark; the real one makes the file.
    const QString planted = dir.writeProgram(QStringLiteral("touch"), "echo planted > \"$1.planted\"\n");
    ASSERT_FALSE(planted.isEmpty());
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    const QString made = dir.file(QStringLiteral("made"));
    const bool started = ShellOpen(QStringLiteral("touch"), QString(), {made});
    QDir::setCurrent(previous);
    EXPECT_TRUE(started);
    EXPECT_TRUE(qvtest::spinUntil([&] { return QFile::exists(made); }, std::chrono::seconds(10)));
    EXPECT_FALSE(QFile::exists(made + QStringLiteral(".planted")));
    EXPECT_TRUE(boxes.texts.isEmpty());
}
