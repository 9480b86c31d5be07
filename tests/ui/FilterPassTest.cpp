// The filter pass in slices gives every record the visibility, and the tree the folders, that
// the pass at once gives; a newer pass or a reloaded index ends it unapplied.
#include "core/uFileInfoManager.h"
#include "tests/support/TestSupport.h"
#include "tests/ui/UiTestSupport.h"
#include "ui/uFilterPass.h"
#include "ui/uSearchFilter.h"

#include <gtest/gtest.h>

namespace {

// More records than one slice gets through.
TMusicFileList manyRecords()
{
    TMusicFileList records;
    const int count = int(TFilterPass::SlicedFrom) * 2;
    records.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        auto fi =
            qvtest::makeRecord(QStringLiteral("/m/Artist %1/Album %2/%3 Song.mp3").arg(i / 120).arg(i / 12).arg(i), 320,
                               i % 5 == 0 ? 128 : 320);
        fi->setArtist(QStringLiteral("Artist %1").arg(i / 120));
        fi->setTitle(QStringLiteral("Song %1").arg(i));
        records.push_back(std::move(fi));
    }
    return records;
}

std::vector<char> flags(const TMusicFileList &records)
{
    std::vector<char> visible;
    for (const IMusicFileInfo &fi : records)
        visible.push_back(fi->isVisible() ? 1 : 0);
    return visible;
}

QStringList paths(const TDirectoryList &folders)
{
    QStringList list;
    for (const IDirectoryInfo &dir : folders)
        list << dir->fullpath() + QLatin1Char(' ') + QString::number(dir->count());
    return list;
}

} // namespace

TEST(FilterPass, SlicesGiveWhatOnePassGivesAndANewerPassOrAReloadEndsThem)
{
    TFileInfoManager index;
    index.load(manyRecords());
    const TMusicFileList &records = index.allFiles();
    const TFilterSwitches noFakes{false, true, true, true};
    QStringList terms;
    QStringList fields;
    ParseSearchText(QStringLiteral("ar:\"artist 1\" -song*7"), terms, fields);

    ApplyVisibilityFilter(records, noFakes, true, terms, fields);
    const std::vector<char> expected = flags(records);
    TDirectoryMap map;
    const QStringList expectedFolders = paths(index.GetVisibleFolders(map));
    ASSERT_GT(expectedFolders.size(), 10);

    TFilterPass pass;
    int stale = 0;
    // Everything visible again, and a wildcard search that no record matches and every record
    // takes long to refuse.
    ApplyVisibilityFilter(records, TFilterSwitches{});
    QStringList slowTerms;
    QStringList slowFields;
    ParseSearchText(QStringLiteral("*q*q*q*"), slowTerms, slowFields);
    const auto startSlowPass = [&] {
        pass.start(index, TFilterSwitches{}, true, slowTerms, slowFields, [&](const TDirectoryList &) { ++stale; });
    };
    startSlowPass();
    ASSERT_TRUE(pass.isRunning()) << "one slice does not get through the records";
    EXPECT_EQ(records.front()->isVisible(), true) << "no record changes before the pass is done";
    QStringList folders;
    bool sharedTexts = true;
    int done = 0;
    pass.start(index, noFakes, true, terms, fields, [&](const TDirectoryList &result) {
        folders = paths(result);
        for (const IDirectoryInfo &folder : result)
            sharedTexts =
                sharedTexts && folder->fullpath().isSharedWith(index.FindFolder(folder->fullpath())->fullpath());
        ++done;
    });
    ASSERT_TRUE(qvtest::spinUntil([&] { return !pass.isRunning(); }));
    EXPECT_EQ(stale, 0) << "a newer pass replaces the running one";
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(flags(records) == expected);
    EXPECT_EQ(folders, expectedFolders);
    EXPECT_TRUE(sharedTexts) << "the folders hold the index's texts, not copies";

    // A reload replaces the list: the pass ends without touching the new records.
    startSlowPass();
    index.load(manyRecords());
    qvtest::spinUntil([&] { return !pass.isRunning(); });
    EXPECT_FALSE(pass.isRunning());
    EXPECT_EQ(stale, 0);
    EXPECT_TRUE(index.allFiles().front()->isVisible());
}
