// The window's start after a save in a hard-linked file's own inode was killed in the middle of
// its rewrite and the album's folder renamed since: once the window is up, the user reads which
// file may be damaged and where its old content is kept, in words, and is asked whether to look
// for it again. Told no, the copy stays under that name without its note, and the next start
// says nothing more of it; told yes, the next start tells again, and the start after the folder
// has its name back puts the file back.

#include "core/Tools.h"
#include "core/widgets/uWidgetUiServices.h"
#include "tests/core/DbTestSupport.h"
#include "tests/platform/RewriteTestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/uMainForm.h"

#include <QDir>

#include <algorithm>
#include <gtest/gtest.h>

using namespace rewritetest;

namespace {

// The warnings that name both the file and the copy.
int warningsNaming(const qvtest::ScopedDialogAnswer &answers, const QString &file, const QString &copy)
{
    int count = 0;
    for (const auto &[text, kind] : answers.questions)
        count += kind == mtWarning && text.contains(QDir::toNativeSeparators(file))
                         && text.contains(QDir::toNativeSeparators(copy))
                     ? 1
                     : 0;
    return count;
}

// Starts the window and waits until it has told of the file and its copy, told times in all.
void startAndWaitUntilTold(const qvtest::ScopedDialogAnswer &answers, const THardLinkedSong &file, const QString &copy,
                           int told)
{
    TMainForm form;
    form.show();
    ASSERT_TRUE(qvtest::waitUntilLoaded(form));
    ASSERT_TRUE(qvtest::spinUntil([&] { return warningsNaming(answers, file.song(), copy) == told; },
                                  std::chrono::seconds(10)));
    form.close();
}

} // namespace

TEST(RewriteRecoveryAtStart, TheUserReadsWhichFileMayBeDamagedAndWhereItsCopyIs)
{
    qvtest::FreshProgramDatabase database;
    TScopedUiServices services{std::make_shared<TWidgetUiServices>()};
    for (const int answer : {mrNo, mrYes}) {
        SCOPED_TRACE(answer == mrNo ? "told not to look again" : "told to look again");
        qvtest::ScopedDialogAnswer answers{answer};
        qvtest::ScratchDir dir;
        const QString album = dir.file(QStringLiteral("album"));
        const QString renamed = dir.file(QStringLiteral("album (2009)"));
        QDir().mkpath(album);
        const QByteArray old = audioLike(3 << 20, 41);
        const QByteArray fresh = withGrownTag(old);
        THardLinkedSong file(album, old);
        const QString records = GetAppDataFolder() + QStringLiteral("Rewrites");
        QDir(records).removeRecursively();
        SetRewriteRecordFolder(records); // the window's own, as a killed run of it left them
        const QString copy = recordOfASaveKilledMidway(file, old, fresh);
        ASSERT_FALSE(copy.isEmpty());
        ASSERT_TRUE(QDir().rename(album, renamed));

        ASSERT_NO_FATAL_FAILURE(startAndWaitUntilTold(answers, file, copy, 1));
        const auto told = std::find_if(answers.questions.begin(), answers.questions.end(),
                                       [&](const auto &question) { return question.second == mtWarning; });
        EXPECT_TRUE(told->first.contains(QStringLiteral("may be damaged"))) << told->first.toStdString();
        EXPECT_TRUE(told->first.contains(QStringLiteral("as it was before the save"))) << told->first.toStdString();
        EXPECT_TRUE(told->first.contains(QStringLiteral("Look for the files"))) << told->first.toStdString();
        EXPECT_TRUE(qvtest::readAll(copy).startsWith(old));

        if (answer == mrNo) {
            EXPECT_TRUE(qvtest::readAll(copy) == old) << "still a record, not a plain copy";
            TMainForm again;
            again.show();
            ASSERT_TRUE(qvtest::waitUntilLoaded(again));
            EXPECT_EQ(warningsNaming(answers, file.song(), copy), 1);
            again.close();
            EXPECT_TRUE(qvtest::readAll(copy) == old);
            continue;
        }
        ASSERT_NO_FATAL_FAILURE(startAndWaitUntilTold(answers, file, copy, 2));
        ASSERT_TRUE(QDir().rename(renamed, album));
        TMainForm found;
        found.show();
        ASSERT_TRUE(qvtest::waitUntilLoaded(found));
        found.close();
        EXPECT_EQ(warningsNaming(answers, file.song(), copy), 2);
        EXPECT_TRUE(qvtest::readAll(file.song()) == old);
        EXPECT_FALSE(QFile::exists(copy));
    }
}
