// The playlist of the selected rows in each playlist encoding, through the window.

#include "core/QVS.Dialogs.h"
#include "core/ResStrings.h"
#include "core/dm.h"
#include "core/uSettings.h"
#include "core/widgets/uWidgetUiServices.h"
#include "tests/core/DbTestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/uDataCommands.h"
#include "ui/uFileGrid.h"
#include "ui/uMainForm.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// Fixture that holds what a playlist run needs: a fresh database, the widget services, dialogs
// answered with OK and a scratch folder for the written lists. The form belongs to the test body,
// so it is gone before these members are destroyed.
class PlaylistCommand : public ::testing::Test {
protected:
    // Catalogues the names without making files on disk: the playlist is built from rows alone.
    // The selection comes last, because it has to cover the rows of the finished reload.
    std::unique_ptr<TMainForm> startForm(const QStringList &names)
    {
        auto form = std::make_unique<TMainForm>();
        for (const QString &name : names)
            dmSqlite->importFile(qvtest::makeRecord(name));
        form->show();
        EXPECT_TRUE(qvtest::waitUntilLoaded(*form));
        qvtest::reloadAndWait(*form);
        form->ListView()->selectAllRows();
        return form;
    }

    qvtest::FreshProgramDatabase database;
    TScopedUiServices services{std::make_shared<TWidgetUiServices>()};
    qvtest::ScopedDialogAnswer answers{mrOk};
    qvtest::ScratchDir dir;
};

TEST_F(PlaylistCommand, WritesEveryEncodingWithItsMarkAndLineEnds)
{
    auto form = startForm({QStringLiteral("/m/a.mp3"), QStringLiteral("/m/b.mp3"), QStringLiteral("/m/ü.mp3")});
    struct Case {
        TPlaylistFormat format;
        QByteArray start;
        QByteArray firstLine;
    };
    // The UTF-16 line needs its length given, since it contains zero bytes: "/m/a.mp3" and the
    // line end are 10 characters, hence 20 bytes. In "p\0003" the octal escape stops after three
    // digits, so the 3 is the character of the name.
    for (const Case &c : {Case{pfUnicode, "\xFF\xFE", QByteArray("/\0m\0/\0a\0.\0m\0p\0003\0\r\0\n\0", 20)},
                          Case{pfUTF8, "\xEF\xBB\xBF", "/m/a.mp3\r\n"}, Case{pfANSI, "", "/m/a.mp3\r\n"}}) {
        Settings->PlaylistFormat = c.format;
        const QString file = dir.file(QStringLiteral("list%1.m3u").arg(int(c.format)));
        WritePlaylist(*form, file);
        const QByteArray bytes = qvtest::readAll(file);
        EXPECT_TRUE(bytes.startsWith(c.start + c.firstLine)) << int(c.format);
        const QByteArray lineEnd = c.format == pfUnicode ? QByteArray("\r\0\n\0", 4) : QByteArray("\r\n");
        // Three files give three line ends, so the last name is terminated too and no blank line
        // follows it.
        EXPECT_EQ(bytes.count(lineEnd), 3) << int(c.format);
        EXPECT_TRUE(bytes.endsWith(lineEnd)) << int(c.format);
    }
    // The ü must be the single byte FC here; in UTF-8 it would be the two bytes C3 BC.
    EXPECT_TRUE(qvtest::readAll(dir.file(QStringLiteral("list0.m3u"))).contains("/m/\xFC.mp3\r\n"));
    form->close();
}

TEST_F(PlaylistCommand, AnsiPlaylistReportsNamesItCannotHoldAndWritesNothing)
{
    // The first name fits the ANSI encoding and the second does not, so a list cut short after the
    // first name would be noticed as well.
    auto form = startForm({QStringLiteral("/m/a.mp3"), QStringLiteral("/m/日本.mp3")});
    Settings->PlaylistFormat = pfANSI;
    const QString file = dir.file(QStringLiteral("list.m3u"));
    WritePlaylist(*form, file);
    EXPECT_FALSE(QFile::exists(file));
    ASSERT_FALSE(answers.questions.empty());
    EXPECT_TRUE(answers.questions.back().first.contains(QStringLiteral("/m/日本.mp3")));
    form->close();
}

} // namespace
