// Loaded records moved into memory of their own: every field and text reads as before, the records
// live as long as anyone holds them, and texts taken out of them outlive their block.
#include "core/uRecordBlock.h"

#include <gtest/gtest.h>

namespace {

// Every field a record reads back, as one text.
QString describe(const TMusicFileInfo &fi)
{
    QStringList parts{fi.filename(),
                      fi.filenameOnly(),
                      fi.pathOnly(),
                      fi.extension(),
                      fi.UpperFilenameOnly(),
                      fi.UpperfilenameWithPath(),
                      fi.name(),
                      fi.title(),
                      fi.UpperTitle().toString(),
                      fi.artist(),
                      fi.UpperArtist(),
                      fi.Album(),
                      fi.UpperAlbum(),
                      fi.Genre(),
                      fi.UpperGenre(),
                      fi.comment(),
                      fi.UpperComment(),
                      fi.AlbumArtist(),
                      fi.Conductor(),
                      fi.Composer(),
                      fi.year(),
                      fi.md5(),
                      fi.number(),
                      fi.Fingerprint(),
                      fi.vendor(),
                      fi.bpm()};
    for (double value : {fi.date(), fi.Duration(), fi.ActualDurationEx(), fi.trackgain(), fi.albumgain(),
                         fi.maxSilenceSec(), fi.ClippingPercentage()})
        parts.append(QString::number(value, 'g', 17));
    for (long long value :
         {(long long)fi.size(), (long long)fi.attr(), (long long)fi.existingStatus(), (long long)fi.maxfq(),
          (long long)fi.Channelmode(), (long long)fi.Bitrate(), (long long)fi.storedEstimatedBitrate(),
          (long long)fi.SampleRate(), (long long)fi.PictureCount(), (long long)fi.Rating(), (long long)fi.userflag(),
          (long long)fi.ClippingCount(), (long long)fi.bps(), (long long)fi.rowId(), (long long)fi.isVBR(),
          (long long)fi.isDeleted(), (long long)fi.isVisible(), (long long)fi.hasHole()})
        parts.append(QString::number(value));
    return parts.join(QLatin1Char('|'));
}

// Every field but the path and the title.
void fillFields(TMusicFileInfo &fi, int i)
{
    fi.setArtist(QStringLiteral("Künstler %1").arg(i / 10));
    fi.setAlbum(QStringLiteral("album"));
    fi.setGenre(QStringLiteral("rock"));
    fi.setComment(QStringLiteral("a comment"));
    fi.setAlbumArtist(QStringLiteral("various"));
    fi.setConductor(QStringLiteral("c"));
    fi.setComposer(QStringLiteral("composer %1").arg(i));
    fi.setYear(QStringLiteral("1999"));
    fi.setMd5(i % 2 ? QStringLiteral("0123456789abcdef0123456789abcdef") : QStringLiteral("not a digest"));
    fi.setNumber(QString::number(i));
    fi.setFingerprint(QStringLiteral("fp"));
    fi.setVendor(QStringLiteral("LAME"));
    fi.setBpm(QStringLiteral("120"));
    fi.setDate(45000.25 + i);
    fi.setSize(1LL << 33 | i);
    fi.setAttr(i);
    fi.setExistingStatus(-1);
    fi.setMaxfq(16000 + i);
    fi.setChannelmode(1);
    fi.setBitrate(320);
    fi.setEstimatedBitrate(i);
    fi.setSampleRate(44100);
    fi.setPictureCount(2);
    fi.setDuration(0.002);
    fi.setActualDuration(0.0021);
    fi.setTrackgain(-6.5);
    fi.setAlbumgain(-7.25);
    fi.setMaxSilenceSec(1.5);
    fi.setUserflag(i % 2);
    fi.setClippingPercentage(0.01);
    fi.setClippingCount(i);
    fi.setBps(16);
    fi.setHasHole(i % 3 == 0);
    fi.setRowId(i);
    fi.setIsVBR(true);
    fi.setIsVisible(true);
}

// Paths and titles of every kind a loader meets: plain ASCII, non-ASCII whose upper case is as
// long (Latin-1 letters) or longer ("ß" becomes "SS"), none at all, a bare name without a folder.
QString folderOf(int i)
{
    return i % 5 == 4 ? QString() : i % 2 ? QStringLiteral("/Música/Künstler %1/").arg(i / 10) : QStringLiteral("/m/");
}
QString nameOf(int i)
{
    return i % 3 == 0 ? QStringLiteral("%1 - Straße.flac").arg(i) : QStringLiteral("track %1.mp3").arg(i);
}
QString titleOf(int i)
{
    return i % 7 == 0 ? QString() : i % 2 ? QStringLiteral("Titel straße %1 ǆ").arg(i) : QStringLiteral("a title");
}

IMusicFileInfo heapRecord(int i)
{
    auto fi = std::make_shared<TMusicFileInfo>();
    fi->setFilename(folderOf(i) + nameOf(i));
    fi->setTitle(titleOf(i));
    fillFields(*fi, i);
    return fi;
}

// Records built in one block as a loader builds them, the block sized for texts whose upper case
// is as long as they are.
TMusicFileList blockRecords(int first, int count)
{
    std::size_t textBytes = 0;
    for (int i = first; i < first + count; ++i) {
        const qsizetype name = nameOf(i).size();
        const qsizetype title = titleOf(i).size();
        textBytes += RecordBlockTextBytes(std::array{name, title, name + title});
    }
    TRecordBlockBuilder block(std::size_t(count), textBytes);
    TMusicFileList records;
    for (int i = first; i < first + count; ++i) {
        IMusicFileInfo fi = block.add();
        // Texts in UTF-16, and ASCII ones as Latin-1, as a loader's rows hold them.
        const QString title = titleOf(i);
        const QByteArray asciiTitle = title.toLatin1();
        fi->setLoadedTexts(TSharedText::withUpper(folderOf(i)), nameOf(i),
                           i % 2 ? QAnyStringView(title) : QAnyStringView(QLatin1StringView(asciiTitle)), block);
        fillFields(*fi, i);
        records.push_back(std::move(fi));
    }
    return records;
}

TEST(RecordBlock, BuiltRecordsReadAsHeapRecordsAndTakeEdits)
{
    const TMusicFileList records = blockRecords(0, 50);
    ASSERT_EQ(records.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(describe(*records[std::size_t(i)]), describe(*heapRecord(i))) << i;

    // Edits replace the block's texts by texts of their own, as on any record.
    TMusicFileInfo &edited = *records[5];
    edited.setTitle(QStringLiteral("new title"));
    edited.setFilename(QStringLiteral("/elsewhere/renamed.mp3"));
    edited.setArtist(QStringLiteral("someone"));
    EXPECT_EQ(edited.title(), QStringLiteral("new title"));
    EXPECT_EQ(edited.UpperTitle(), QStringLiteral("NEW TITLE"));
    EXPECT_EQ(edited.filename(), QStringLiteral("/elsewhere/renamed.mp3"));
    EXPECT_EQ(edited.UpperFilenameOnly(), QStringLiteral("RENAMED.MP3"));
    EXPECT_EQ(edited.UpperArtist(), QStringLiteral("SOMEONE"));
    EXPECT_EQ(describe(*records[6]), describe(*heapRecord(6))) << "records of one album keep their own texts";

    // A record's texts lie side by side in the block: a copy changed in any way gets characters
    // of its own and leaves its neighbours as they were.
    for (int i : {7, 8}) {
        QString title = records[std::size_t(i)]->title();
        QString name = records[std::size_t(i)]->filenameOnly();
        title.append(QStringLiteral(" and more")).prepend(u'>');
        name.resize(2);
        name.squeeze();
        name[0] = u'#';
        EXPECT_EQ(describe(*records[std::size_t(i)]), describe(*heapRecord(i))) << i;
    }
}

TEST(RecordBlock, ARecordKeptElsewhereKeepsItsBlock)
{
    const std::size_t mappedBefore = RecordBlockBytes();
    IMusicFileInfo kept;
    {
        TMusicFileList records = blockRecords(0, 1000);
        EXPECT_GT(RecordBlockBytes(), mappedBefore);
        kept = records[997];
    }
    EXPECT_EQ(describe(*kept), describe(*heapRecord(997)));
    EXPECT_GT(RecordBlockBytes(), mappedBefore);
    kept.reset();
    EXPECT_EQ(RecordBlockBytes(), mappedBefore) << "unmapped with its last record";
}

// A text copied out of a record shares the characters in the block: the block stays until the
// copy goes, and is given back by the next release after that.
TEST(RecordBlock, ATextTakenOutKeepsItsBlockUntilLetGo)
{
    ASSERT_EQ(LingeringRecordBlocks(), 0u);
    QString title;
    QString name;
    {
        TMusicFileList records = blockRecords(1, 2);
        title = records[0]->title();
        name = records[1]->filenameOnly();
    }
    EXPECT_EQ(LingeringRecordBlocks(), 1u);
    EXPECT_EQ(title, QStringLiteral("Titel straße 1 ǆ"));
    EXPECT_EQ(name, QStringLiteral("track 2.mp3"));
    title.append(QStringLiteral(" changed")); // a copy of its own, the block's text let go
    EXPECT_EQ(title, QStringLiteral("Titel straße 1 ǆ changed"));
    EXPECT_EQ(LingeringRecordBlocks(), 1u) << "the name is still held";
    name.clear();
    EXPECT_EQ(LingeringRecordBlocks(), 0u);
}

} // namespace
