// Operations on the table "title" of a real database file.
#include "core/dm.h"
#include "core/uBitrateEstimate.h"
#include "core/uLogger.h"
#include "tests/core/DbTestSupport.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

// Builds a record with nothing but name, size and date set, as a folder listing would know them;
// the other fields keep the defaults of TMusicFileInfo.
IMusicFileInfo listed(const QString &filename, qint64 size = 1000)
{
    auto fi = std::make_shared<TMusicFileInfo>();
    fi->setFilename(filename);
    fi->setSize(size);
    // The fraction .25 has an exact binary form, so the value can be compared with EXPECT_EQ after
    // its way through the database.
    fi->setDate(45000.25);
    return fi;
}

// Adds tag fields to a listed record. Number and year deliberately carry more than their leading
// number, which an import cuts down to 3 and 2001.
IMusicFileInfo tagged(const QString &filename)
{
    IMusicFileInfo fi = listed(filename);
    fi->setSampleRate(44100);
    fi->setBitrate(320);
    fi->setArtist("Artist");
    fi->setTitle("Title");
    fi->setNumber("03/12");
    fi->setYear("2001-05-03");
    // Durations are fractions of a day: 200 seconds divided by the 86400 seconds of a day.
    fi->setDuration(200.0 / 86400);
    fi->setBps(16);
    return fi;
}

// GoogleTest makes a new fixture object for each test, so the database member is created anew and
// no rows pass from one test to the next.
class TitleTable : public ::testing::Test {
protected:
    TdmSqlite &db() { return database_.db(); }
    // Rows changed by the connection so far: shows whether an operation wrote anything.
    int changes() { return sqlite3_total_changes(db().Connection().handle()); }
    // The condition is pasted into the SQL as it stands; the default "1" is true for every row. A
    // result of -1 means that the query gave no row, which differs from a count of 0.
    qint64 count(const QString &where = QStringLiteral("1"))
    {
        TSqliteQuery q = db().NewQuery(QStringLiteral("select count(*) as n from title where ") + where);
        return q.next() ? q.asInteger(QStringLiteral("n")) : -1;
    }
    QVariant column(const QString &filename, const QString &name)
    {
        TSqliteQuery q = db().NewQuery(QStringLiteral("select * from title where filename = :p1"));
        q.setParam(QStringLiteral(":p1"), filename);
        if (!q.next())
            return {};
        return q.isNull(name) ? QVariant() : QVariant(q.asString(name));
    }
    // Writes a column directly, for states that the public operations would not produce. The
    // column name goes into the SQL text because names cannot be bound as parameters; the value is
    // bound. An unknown filename changes nothing.
    void setColumn(const QString &filename, const QString &name, const QVariant &value)
    {
        TSqliteQuery q = db().NewQuery(QStringLiteral("update title set %1 = :p2 where filename = :p1").arg(name));
        q.setParam(QStringLiteral(":p1"), filename);
        q.setParam(QStringLiteral(":p2"), value);
        q.execute();
    }

    qvtest::ScopedDatabase database_;
};

} // namespace

TEST_F(TitleTable, ImportOfAListedFile)
{
    db().importFile(listed("/m/a.mp3"));
    const IMusicFileInfo back = db().GetAFileInfoByFilename("/m/a.mp3");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size(), 1000);
    EXPECT_EQ(back->date(), 45000.25);
    // Fields that a listing does not know come back as -1 or 0 depending on the field, so callers
    // must test for the right one.
    EXPECT_EQ(back->SampleRate(), -1);
    EXPECT_EQ(back->ActualDurationEx(), -1);
    EXPECT_EQ(back->storedEstimatedBitrate(), 0);
    EXPECT_EQ(back->maxfq(), 0);
    EXPECT_FALSE(back->isProcessed());
    EXPECT_EQ(back->existingStatus(), -1);
    // Numbering starts at 1 in an empty table.
    EXPECT_EQ(column("/m/a.mp3", "trackId").toInt(), 1);
    EXPECT_TRUE(column("/m/a.mp3", "imported").isValid());

    // A record marked as deleted and a null record are both passed over without an error, so the
    // count stays at one.
    auto deleted = listed("/m/gone.mp3");
    deleted->setIsDeleted(true);
    db().importFile(deleted);
    db().importFile(nullptr);
    EXPECT_EQ(count(), 1);
}

TEST_F(TitleTable, ImportOverAnAnalysedRowKeepsTagsAndResults)
{
    db().importFile(tagged("/m/a.mp3"));
    // Stands in for a finished analysis: a frequency of 19000, an estimate of 256, a real length
    // of 199 seconds, 3 clippings and a hole.
    db().updateFrequencyAndActualLength("/m/a.mp3", 19000, 256, 199.0 / 86400, 1.5, 3, 0.01, 16, true);
    // Replaces the stored import time with a known value, so the check below can tell a kept time
    // from a rewritten one.
    setColumn("/m/a.mp3", "imported", 40000.0);

    db().importFile(listed("/m/a.mp3", 2000)); // a listing: tag and result fields unknown
    const IMusicFileInfo back = db().GetAFileInfoByFilename("/m/a.mp3");
    // The size does follow the new listing, from 1000 to 2000, while the fields the listing leaves
    // unknown keep their stored values.
    EXPECT_EQ(back->size(), 2000);
    EXPECT_EQ(back->artist(), "Artist");
    EXPECT_EQ(back->maxfq(), 19000);
    EXPECT_EQ(back->storedEstimatedBitrate(), 256);
    EXPECT_EQ(back->ClippingCount(), 3);
    // A listing knows nothing of the analysis: a skipped re-analysis must find its results.
    EXPECT_TRUE(back->hasHole());
    EXPECT_DOUBLE_EQ(back->ActualDurationEx(), 199.0 / 86400);
    EXPECT_EQ(column("/m/a.mp3", "imported").toDouble(), 40000.0);
    // The second import updated the existing row for this filename and did not add another.
    EXPECT_EQ(count(), 1);
}

TEST_F(TitleTable, TrackAndYearKeepTheirLeadingNumber)
{
    // Covers the rules of the conversion: text after the digits is cut off, blanks around them are
    // ignored, text without a leading digit gives 0, and a number too large for 32 bits stops at
    // 2147483647.
    const struct {
        const char *text;
        const char *stored;
    } cases[] = {{"03/12", "3"}, {"2001-05-03", "2001"},       {"7", "7"}, {"", "0"}, {"A1", "0"},
                 {" 12 ", "12"}, {"99999999999", "2147483647"}};
    for (const auto &k : cases) {
        // The trimmed text goes into the name so that each case gets its own row; " 12 " becomes
        // "/m/12.mp3" and the empty text "/m/.mp3".
        const QString name = QStringLiteral("/m/") + QString::fromUtf8(k.text).trimmed() + QStringLiteral(".mp3");
        IMusicFileInfo fi = tagged(name);
        fi->setNumber(QString::fromUtf8(k.text));
        fi->setYear(QString::fromUtf8(k.text));
        db().importFile(fi);
        const IMusicFileInfo back = db().GetAFileInfoByFilename(name);
        EXPECT_EQ(back->number(), QString::fromUtf8(k.stored)) << k.text;
        EXPECT_EQ(back->year(), QString::fromUtf8(k.stored)) << k.text;
    }
}

TEST_F(TitleTable, UpdateTagInformationWritesOnlyWhatDiffers)
{
    IMusicFileInfo fi = tagged("/m/a.mp3");
    db().importFile(fi);
    const int before = changes();
    // The row is compared once with the record read back, whose number is "3", and once with the
    // one built from "03/12". Neither may count as a difference, so the comparison has to work on
    // the stored form.
    db().UpdateTagInformation(db().GetAFileInfoByFilename("/m/a.mp3"));
    db().UpdateTagInformation(fi);
    EXPECT_EQ(changes(), before) << "an unchanged record writes nothing";

    // Set in the row but not in the record, so an update that also wrote the flag would show up
    // below.
    setColumn("/m/a.mp3", "userflag", 1);
    fi->setArtist("Other");
    db().UpdateTagInformation(fi);
    EXPECT_EQ(column("/m/a.mp3", "Artist").toString(), "Other");
    EXPECT_EQ(column("/m/a.mp3", "userflag").toInt(), 1) << "never touched here";

    // Empties the log first, so the messages found below come from the next call.
    TLogger::ResetState();
    // A missing row ends in log messages, not in an exception, unlike updateUserflag() for an
    // unknown file.
    db().UpdateTagInformation(listed("/m/missing.mp3"));
    const QString log = TLogger::getLastLogMessagesText(0, 0);
    EXPECT_TRUE(log.contains("Failed to update tag information"));
    EXPECT_TRUE(log.contains("Could not find /m/missing.mp3 in database!"));
}

TEST_F(TitleTable, ReadAndLookups)
{
    db().importFile(tagged("/m/a.mp3"));
    db().importFile(listed("/m/b.mp3"));
    const TMusicFileList all = db().read();
    // The size is asserted, not just expected, because the next lines index into the list.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]->filename(), "/m/a.mp3");
    EXPECT_EQ(all[0]->UpperArtist(), "ARTIST");
    EXPECT_EQ(all[0]->pathOnly(), "/m");
    EXPECT_FALSE(db().GetAFileInfoByFilename("/M/a.mp3")) << "names compare with exact case";

    db().updateSpectrumFilename("/m/a.mp3", "/spec/x.png");
    EXPECT_EQ(db().getSpectrumFilename("/m/a.mp3"), "/spec/x.png");
    // An unknown file gives an empty text, so the caller cannot tell it from a file without a
    // spectrum by this result.
    EXPECT_EQ(db().getSpectrumFilename("/m/none.mp3"), "");
    db().ClearSpectrumFilenames();
    // Cleared means NULL here: the row itself still exists, as the MD5 update below shows.
    EXPECT_FALSE(column("/m/a.mp3", "specfilename").isValid());
    db().updateMD5("/m/a.mp3", "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(db().GetAFileInfoByFilename("/m/a.mp3")->md5(), "0123456789abcdef0123456789abcdef");
}

TEST_F(TitleTable, DeleteFolderIsAnExactPrefix)
{
    // The names are near misses for a pattern match: in SQL LIKE, "_" would let My_Band match
    // MyXBand and "%" would let 100% match 1000. Others differ in case or continue the folder name
    // without a slash.
    for (const char *name : {"/music/My_Band/a.mp3", "/music/My_Band/Sub/b.mp3", "/music/MyXBand/c.mp3",
                             "/Music/My_Band/d.mp3", "/music/My_Band2/e.mp3", "/music/100%/f.mp3", "/music/1000/g.mp3"})
        db().importFile(listed(QString::fromUtf8(name)));
    db().deleteFilesForFolder("/music/My_Band/");
    // Seven rows less the file in the folder and the one in its subfolder.
    EXPECT_EQ(count(), 5);
    for (const char *kept : {"/music/MyXBand/c.mp3", "/Music/My_Band/d.mp3", "/music/My_Band2/e.mp3"})
        EXPECT_TRUE(db().GetAFileInfoByFilename(QString::fromUtf8(kept))) << kept;
    db().deleteFilesForFolder("/music/100%/");
    EXPECT_EQ(count(), 4);
    EXPECT_TRUE(db().GetAFileInfoByFilename("/music/1000/g.mp3"));
    // An empty text is a prefix of every name, so without a special case this call would empty the
    // table.
    db().deleteFilesForFolder("");
    EXPECT_EQ(count(), 4);
}

TEST_F(TitleTable, RenameLeavesOneRowPerFile)
{
    IMusicFileInfo a = tagged("/m/a.mp3");
    a->setArtist("A");
    db().importFile(a);
    db().importFile(listed("/m/b.mp3"));
    // The target name already has a row. That row must give way, or the file would be listed
    // twice; the surviving row carries the source's artist.
    db().renamefile("/m/a.mp3", "/m/b.mp3");
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(db().GetAFileInfoByFilename("/m/b.mp3")->artist(), "A");

    // The target's row may be removed only if there is a source row to take its place.
    db().renamefile("/m/none.mp3", "/m/b.mp3");
    EXPECT_EQ(count(), 1) << "a rename without a source row keeps the target's row";
    // Source and target are the same row here, so clearing the target first would lose the file.
    db().renamefile("/m/b.mp3", "/m/b.mp3");
    EXPECT_EQ(count(), 1);
}

TEST_F(TitleTable, DeleteByNames)
{
    for (const char *name : {"/m/a.mp3", "/m/b.mp3", "/m/c.mp3"})
        db().importFile(listed(QString::fromUtf8(name)));
    TLogger::ResetState();
    // Two of the three names have rows. The unknown one does not stop the others from being
    // deleted, and the log counts names passed, not rows removed.
    db().deleteByFilenames({"/m/a.mp3", "/m/c.mp3", "/m/none.mp3"});
    EXPECT_EQ(count(), 1);
    // An empty list is valid too: it deletes nothing and still writes its log line.
    db().deleteByFilenames({});
    const QString log = TLogger::getLastLogMessagesText(0, 0);
    EXPECT_TRUE(log.contains("Removing 3 file(s) from database took ")) << log.toStdString();
    EXPECT_TRUE(log.contains("Removing 0 file(s) from database took "));
    // Both calls, the empty one included, must leave the connection without an open transaction.
    EXPECT_FALSE(db().Connection().inTransaction());
}

TEST_F(TitleTable, UserflagAndTrackIds)
{
    db().importFile(listed("/m/a.mp3"));
    db().importFile(listed("/m/b.mp3"));
    EXPECT_EQ(column("/m/b.mp3", "trackId").toInt(), 2);

    IMusicFileInfo fi = listed("/m/a.mp3");
    // Sets flag 1 in the row and brings the given record in line with it.
    db().updateUserflag("/m/a.mp3", 1, true, fi);
    EXPECT_EQ(fi->userflag(), 1);
    const int before = changes();
    fi->setUserflag(5); // the stored flags decide, not the record's
    db().updateUserflag("/m/a.mp3", 1, true, fi);
    EXPECT_EQ(changes(), before);
    // Since the row already had the flag, nothing was written and the record was left alone as
    // well.
    EXPECT_EQ(fi->userflag(), 5);
    db().updateUserflag("/m/a.mp3", 1, false, fi);
    // The record takes the stored result: 1 with flag 1 removed is 0. Clearing the flag in the
    // record's own 5 would have given 4.
    EXPECT_EQ(fi->userflag(), 0);
    EXPECT_EQ(column("/m/a.mp3", "userflag").toInt(), 0);
    // An unknown file is an error here, and it is raised even though no record was passed.
    EXPECT_THROW(db().updateUserflag("/m/none.mp3", 1, true, nullptr), EQvError);
}

TEST_F(TitleTable, RecalculationReachesTheImportVerdict)
{
    struct Row {
        const char *name;
        int frequency, claimed, stored;
        bool vbr;
    };
    // The first three rows have a frequency below 1 and must keep their stored estimate; the
    // others have a measured frequency and are judged again.
    const Row rows[] = {
        {"/m/failed.mp3", -1, 128, -1, false},
        {"/m/short.wav", -2, 1411, -1, false},
        {"/m/waiting.flac", 0, 1411, 0, false},
        {"/m/near.mp3", 19400, 280, 200, false}, // tolerance keeps the 280 claim
        {"/m/fake.mp3", 16000, 320, 320, false}, // now estimated 128
        {"/m/vbr.mp3", 17791, 192, 100, true},
    };
    for (const Row &r : rows) {
        IMusicFileInfo fi = tagged(QString::fromUtf8(r.name));
        fi->setBitrate(r.claimed);
        fi->setIsVBR(r.vbr);
        db().importFile(fi);
        // Frequency and estimate are written directly into the row, so each case starts from
        // exactly these numbers, including estimates that no longer match the present rule.
        setColumn(fi->filename(), "frequency", r.frequency);
        setColumn(fi->filename(), "EstimatedBitrate", r.stored);
    }
    // Both modes run on the same rows one after the other, so the second pass starts from the
    // estimates left by the first.
    for (bool aggressive : {false, true}) {
        db().recalcEstimatedBitrate(aggressive);
        for (const Row &r : rows) {
            const int stored = column(QString::fromUtf8(r.name), "EstimatedBitrate").toInt();
            if (r.frequency < 1)
                EXPECT_EQ(stored, r.stored) << r.name << " aggressive " << aggressive;
            else
                EXPECT_EQ(stored, judgeBitrate(r.frequency, r.claimed, r.vbr, 44100, aggressive).estimate)
                    << r.name << " aggressive " << aggressive;
        }
    }
    // The table is now in the state of the aggressive pass. The fixed numbers here guard against
    // both paths being wrong in the same way.
    EXPECT_EQ(column("/m/near.mp3", "EstimatedBitrate").toInt(), 280);
    EXPECT_EQ(column("/m/fake.mp3", "EstimatedBitrate").toInt(), 128);
    const int before = changes();
    // Repeats the mode of the last pass, so each estimate already fits; the result false goes with
    // no row written.
    EXPECT_FALSE(db().recalcEstimatedBitrate(true)) << "nothing left to change";
    EXPECT_EQ(changes(), before);
    EXPECT_FALSE(db().Connection().inTransaction());
}

// Every field of a record reaches its column and comes back; an update of the tags changes every
// tag field and keeps the user's flag.
TEST_F(TitleTable, EveryFieldSurvivesImportUpdateAndRead)
{
    // Builds a record in which n shifts every value except the filename. Since full(0) and full(1)
    // differ in each field, a column that an update forgets shows up, and the shared name makes
    // both meet the same row.
    const auto full = [](int n) {
        IMusicFileInfo fi = listed("/m/full.flac", 5000 + n);
        fi->setDate(45000.5 + n);
        fi->setNumber(QString::number(7 + n));
        fi->setPictureCount(2 + n);
        fi->setDuration((180.0 + n) / 86400);
        fi->setTrackgain(-6.5 + n);
        fi->setAlbumgain(-7.25 + n);
        fi->setBitrate(900 + n);
        fi->setUserflag(1 + n);
        // The two booleans, this and the hole below, flip between the records: true for 0 and
        // false for 1.
        fi->setIsVBR(n == 0);
        fi->setSampleRate(44100 + n);
        fi->setChannelmode(1 + n);
        fi->setRating(3 + n);
        fi->setYear(QString::number(1999 + n));
        const QString suffix = QString::number(n);
        fi->setTitle("Title" + suffix);
        fi->setGenre("Genre" + suffix);
        fi->setBpm("12" + suffix);
        fi->setFingerprint("Print" + suffix);
        fi->setArtist("Artist" + suffix);
        fi->setAlbum("Album" + suffix);
        fi->setAlbumArtist("AlbumArtist" + suffix);
        fi->setComment("Comment" + suffix);
        fi->setVendor("Vendor" + suffix);
        fi->setConductor("Conductor" + suffix);
        fi->setComposer("Composer" + suffix);
        fi->setHasHole(n == 0);
        fi->setBps(16 + n);
        fi->setActualDuration((170.0 + n) / 86400);
        fi->setMd5("md5" + suffix);
        fi->setMaxfq(16000 + n);
        fi->setMaxSilenceSec(1.5 + n);
        fi->setClippingCount(4 + n);
        fi->setClippingPercentage(0.5 + n);
        fi->setEstimatedBitrate(128 + n);
        return fi;
    };
    // The flag is a separate argument because after an update it must equal the row's old value,
    // not that of the wanted record.
    const auto expectFields = [](const IMusicFileInfo &back, const IMusicFileInfo &want, int userflag) {
        // A fatal assertion leaves just this lambda, which must therefore return void; it keeps
        // the lines below from using a null record.
        ASSERT_TRUE(back);
        EXPECT_EQ(back->size(), want->size());
        EXPECT_EQ(back->date(), want->date());
        EXPECT_EQ(back->number(), want->number());
        EXPECT_EQ(back->PictureCount(), want->PictureCount());
        EXPECT_DOUBLE_EQ(back->Duration(), want->Duration());
        EXPECT_DOUBLE_EQ(back->trackgain(), want->trackgain());
        EXPECT_DOUBLE_EQ(back->albumgain(), want->albumgain());
        EXPECT_EQ(back->Bitrate(), want->Bitrate());
        EXPECT_EQ(back->userflag(), userflag);
        EXPECT_EQ(back->isVBR(), want->isVBR());
        EXPECT_EQ(back->SampleRate(), want->SampleRate());
        EXPECT_EQ(back->Channelmode(), want->Channelmode());
        EXPECT_EQ(back->Rating(), want->Rating());
        EXPECT_EQ(back->year(), want->year());
        EXPECT_EQ(back->title(), want->title());
        EXPECT_EQ(back->Genre(), want->Genre());
        EXPECT_EQ(back->bpm(), want->bpm());
        EXPECT_EQ(back->Fingerprint(), want->Fingerprint());
        EXPECT_EQ(back->artist(), want->artist());
        EXPECT_EQ(back->Album(), want->Album());
        EXPECT_EQ(back->AlbumArtist(), want->AlbumArtist());
        EXPECT_EQ(back->comment(), want->comment());
        EXPECT_EQ(back->vendor(), want->vendor());
        EXPECT_EQ(back->Conductor(), want->Conductor());
        EXPECT_EQ(back->Composer(), want->Composer());
        EXPECT_EQ(back->hasHole(), want->hasHole());
        EXPECT_EQ(back->bps(), want->bps());
        EXPECT_DOUBLE_EQ(back->ActualDurationEx(), want->ActualDurationEx());
        EXPECT_EQ(back->md5(), want->md5());
        EXPECT_EQ(back->maxfq(), want->maxfq());
        EXPECT_DOUBLE_EQ(back->maxSilenceSec(), want->maxSilenceSec());
        EXPECT_EQ(back->ClippingCount(), want->ClippingCount());
        EXPECT_DOUBLE_EQ(back->ClippingPercentage(), want->ClippingPercentage());
        EXPECT_EQ(back->storedEstimatedBitrate(), want->storedEstimatedBitrate());
    };

    const IMusicFileInfo first = full(0);
    db().importFile(first);
    {
        // Names the step in a failure message, since the checks sit in one lambda used three
        // times.
        SCOPED_TRACE("import");
        expectFields(db().GetAFileInfoByFilename("/m/full.flac"), first, 1);
    }
    const IMusicFileInfo second = full(1);
    db().UpdateTagInformation(second);
    {
        SCOPED_TRACE("update");
        // The second record carries flag 2, yet the row must still hold the 1 from the import.
        expectFields(db().GetAFileInfoByFilename("/m/full.flac"), second, 1);
    }
    {
        SCOPED_TRACE("read of the whole table");
        const TMusicFileList all = db().read();
        // The call to front() needs a record, so an empty list has to end the test here.
        ASSERT_EQ(all.size(), 1u);
        expectFields(all.front(), second, 1);
    }
}

// The whole-table read shares repeated texts and formats stored numbers itself: every text field
// must still read exactly as the column's own text, whatever the row stored (NULL, empty,
// non-ASCII, an integer, a real, a text in a number column), and repeated texts come back shared.
TEST_F(TitleTable, ReadGivesEveryTextAsStoredWithNullsNumbersAndNonAscii)
{
    // Written as plain SQL because an import would normalise the values: it would store "03/12" as
    // 3, and this test needs the raw text in the row.
    db().Connection().execute(QStringLiteral(
        "insert into title (filename, TrackNumber, id3year, TrackName, Genre, bpm, Artist, Album, AlbumArtist, "
        "comment, vendor, conductor, composer, md5sum, Fingerprint) values "
        "('/m/Ärger/ß.mp3', 7, '1999', 'Straße', NULL, '', 'Motörhead', 'Ǆemal', NULL, 'Ünï', 'LAME', NULL, "
        "'Μπάντα', NULL, ''),"
        "('/m/Ärger/b.mp3', '03/12', 2001.5, '', 'Rock', '120', 'Motörhead', 'Ǆemal', '', NULL, 'LAME', 'x', "
        "NULL, 'abc', 'fp'),"
        "('/m/c.mp3', -4, NULL, NULL, 'Rock', NULL, 'Motörhead ', '', 'ÄA', '', NULL, '', '', '', NULL),"
        "('/m/d.mp3', NULL, 0, 'Τίτλος', 'rock', 120, 'motörhead', NULL, 'ÄA', 'ünï', '', NULL, NULL, "
        "'d41d8cd98f00b204e9800998ecf8427e', NULL),"
        "('/m/Ärger/𝄞 é.flac', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
        "NULL, NULL)"));
    const TMusicFileList all = db().read();
    ASSERT_EQ(all.size(), 5u);

    using Getter = const QString &(TMusicFileInfo::*)() const;
    // Pairs each column with the getter that must return its text, so one loop can check them all
    // through member function pointers.
    const std::pair<const char *, Getter> texts[] = {
        {"TrackNumber", &TMusicFileInfo::number},
        {"id3year", &TMusicFileInfo::year},
        {"TrackName", &TMusicFileInfo::title},
        {"Genre", &TMusicFileInfo::Genre},
        {"bpm", &TMusicFileInfo::bpm},
        {"Artist", &TMusicFileInfo::artist},
        {"Album", &TMusicFileInfo::Album},
        {"AlbumArtist", &TMusicFileInfo::AlbumArtist},
        {"comment", &TMusicFileInfo::comment},
        {"vendor", &TMusicFileInfo::vendor},
        {"conductor", &TMusicFileInfo::Conductor},
        {"composer", &TMusicFileInfo::Composer},
        {"Fingerprint", &TMusicFileInfo::Fingerprint},
    };
    for (const IMusicFileInfo &fi : all) {
        SCOPED_TRACE(fi->filename().toStdString());
        // The reference value comes from a separate single-column read. For NULL, column() gives
        // an invalid QVariant, whose text is empty, so the getter must return an empty text too.
        for (const auto &[columnName, getter] : texts)
            EXPECT_EQ(((*fi).*getter)(), column(fi->filename(), columnName).toString()) << columnName;
        EXPECT_EQ(fi->filename(), column(fi->filename(), "filename").toString());
        EXPECT_EQ(fi->md5(), column(fi->filename(), "md5sum").toString());
        // The upper-case texts are also compared with a fresh conversion, since a read that shares
        // texts could pair one with the wrong original.
        EXPECT_EQ(fi->UpperArtist(), LinguisticUpper(fi->artist()));
        EXPECT_EQ(fi->UpperAlbum(), LinguisticUpper(fi->Album()));
        EXPECT_EQ(fi->UpperGenre(), LinguisticUpper(fi->Genre()));
        EXPECT_EQ(fi->UpperComment(), LinguisticUpper(fi->comment()));
        EXPECT_EQ(fi->UpperTitle(), LinguisticUpper(fi->title()));
        EXPECT_EQ(fi->UpperfilenameWithPath(), LinguisticUpper(fi->filename()));
    }
    EXPECT_EQ(all[0]->number(), "7");
    // The text stays whole, because cutting to the leading number belongs to the import and not to
    // the read.
    EXPECT_EQ(all[1]->number(), "03/12");
    EXPECT_EQ(all[2]->number(), "-4");
    EXPECT_EQ(all[1]->year(), "2001.5");
    EXPECT_EQ(all[3]->year(), "0");
    EXPECT_EQ(all[3]->bpm(), "120") << "an integer in a text column reads as its digits";
    EXPECT_TRUE(all[0]->Genre().isEmpty());
    // Rows 0 and 3 store "Ünï" and "ünï": different texts with the same upper case.
    EXPECT_EQ(all[0]->UpperComment(), "ÜNÏ");
    EXPECT_EQ(all[3]->UpperComment(), "ÜNÏ");
    EXPECT_EQ(all[2]->artist(), "Motörhead ") << "a trailing blank makes another text";
    // Comparing constData() compares addresses, not characters, so this holds only if both records
    // refer to the same buffer.
    EXPECT_EQ(all[0]->artist().constData(), all[1]->artist().constData()) << "one copy for repeated texts";
    EXPECT_EQ(all[3]->bpm().constData(), all[1]->bpm().constData()) << "the integer 120 and the text '120' read alike";
    // Returns the address of the folder text inside the record's data; equal addresses mean one
    // shared copy.
    const auto folderText = [&all](std::size_t i) { return all[i]->folderWithDelimiterView().data(); };
    EXPECT_EQ(folderText(0), folderText(1)) << "one copy of a folder's path for its files";
    // Rows 0, 1 and 4 lie in "/m/Ärger/" and rows 2 and 3 in "/m/"; sharing works for rows that do
    // not follow each other as well.
    EXPECT_EQ(folderText(0), folderText(4));
    EXPECT_EQ(folderText(2), folderText(3));
    // The clef lies outside the basic plane and takes two UTF-16 units, so the split between
    // folder and name has to count units, not characters.
    EXPECT_EQ(all[4]->filenameOnly(), QStringLiteral("𝄞 é.flac"));
}

// Tracks read with the same album texts share them; a change to one track's text changes that
// track only.
TEST_F(TitleTable, ReadTracksOfOneAlbumShareTextsUntilOneChanges)
{
    for (const char *name : {"/m/1.mp3", "/m/2.mp3"}) {
        IMusicFileInfo fi = tagged(name);
        fi->setAlbum("Album");
        fi->setAlbumArtist("Various");
        fi->setComposer("Composer");
        db().importFile(fi);
    }
    const TMusicFileList all = db().read();
    ASSERT_EQ(all.size(), 2u);
    // Shows that the buffer really is shared before the changes; otherwise the checks below would
    // prove nothing about separation.
    EXPECT_EQ(all[0]->Composer().constData(), all[1]->Composer().constData());

    // One text is changed in each track, so a write into the shared copy would be seen in the
    // other track, whichever of the two it came from.
    all[0]->setArtist("Other");
    all[1]->setComposer("Someone");
    EXPECT_EQ(all[0]->artist(), "Other");
    EXPECT_EQ(all[0]->UpperArtist(), "OTHER");
    EXPECT_EQ(all[1]->artist(), "Artist");
    EXPECT_EQ(all[1]->UpperArtist(), "ARTIST");
    EXPECT_EQ(all[0]->Composer(), "Composer");
    EXPECT_EQ(all[1]->Composer(), "Someone");
    // The texts nobody changed must survive in both tracks, including the year that was cut to
    // 2001 on import.
    for (const IMusicFileInfo &fi : all) {
        EXPECT_EQ(fi->Album(), "Album");
        EXPECT_EQ(fi->AlbumArtist(), "Various");
        EXPECT_EQ(fi->year(), "2001");
    }
}

// A record read from the table holds the texts, and their upper case, that the setters give the
// same values: for names that grow when upper-cased, empty parts, very long texts and texts
// that many rows share.
TEST_F(TitleTable, ReadRecordsEqualRecordsMadeByTheSetters)
{
    struct Row {
        QString filename, title, artist, album, genre, comment;
    };
    // 3001 characters whose upper case has 3002, because "ß" becomes "SS"; a buffer sized by the
    // original text would be too short.
    const QString longText = QString(3000, QLatin1Char('x')) + QStringLiteral("ß");
    // Besides non-ASCII texts, these rows cover a name without a folder, a name that is nothing
    // but a dot and its suffix, empty tags and a line break inside a comment.
    std::vector<Row> rows = {
        {"/Musik/Straße/Ärger ß.mp3", "straße", "Motörhead", "Ǆemal", "Metal", "ünï"},
        {"/m/no title.flac", "", "", "", "", ""},
        {"/m/.hidden", "x", "a", "", "", "line 1\r\nline 2"},
        {"/" + longText + "/" + longText + ".mp3", longText, longText, longText, longText, longText},
        {"relative.ogg", "Τίτλος", "Μπάντα", "Άλμπουμ", "Ροκ", ""},
    };
    // Forty tracks with the same artist, album and genre follow the five special rows, so they
    // take the indexes 5 to 44.
    for (int i = 0; i < 40; ++i)
        rows.push_back({QStringLiteral("/m/Album/%1 track.mp3").arg(i), QStringLiteral("Track %1").arg(i), "Artist",
                        "Album", "Rock", ""});
    for (const Row &row : rows) {
        IMusicFileInfo fi = listed(row.filename);
        fi->setTitle(row.title);
        fi->setArtist(row.artist);
        fi->setAlbum(row.album);
        fi->setGenre(row.genre);
        fi->setComment(row.comment);
        db().importFile(fi);
    }
    const TMusicFileList all = db().read();
    // The loop uses one index for both lists, so the sizes must agree; it also relies on the read
    // returning rows in the order of import.
    ASSERT_EQ(all.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row &row = rows[i];
        // The reference record is made by the setters alone and has not passed through the
        // database.
        TMusicFileInfo made;
        made.setFilename(row.filename);
        made.setTitle(row.title);
        made.setArtist(row.artist);
        made.setAlbum(row.album);
        made.setGenre(row.genre);
        made.setComment(row.comment);
        const TMusicFileInfo &read = *all[i];
        // Shortened to 40 characters, because one of the paths is more than 6000 long.
        SCOPED_TRACE(row.filename.left(40).toStdString());
        EXPECT_EQ(read.filename(), made.filename());
        EXPECT_EQ(read.filenameOnly(), made.filenameOnly());
        EXPECT_EQ(read.pathOnly(), made.pathOnly());
        EXPECT_EQ(read.extension(), made.extension());
        EXPECT_EQ(read.UpperFilenameOnly(), made.UpperFilenameOnly());
        EXPECT_EQ(read.UpperfilenameWithPath(), made.UpperfilenameWithPath());
        EXPECT_EQ(read.title(), made.title());
        EXPECT_EQ(read.UpperTitle(), made.UpperTitle());
        EXPECT_EQ(read.artist(), made.artist());
        EXPECT_EQ(read.UpperArtist(), made.UpperArtist());
        EXPECT_EQ(read.Album(), made.Album());
        EXPECT_EQ(read.UpperAlbum(), made.UpperAlbum());
        EXPECT_EQ(read.Genre(), made.Genre());
        EXPECT_EQ(read.UpperGenre(), made.UpperGenre());
        EXPECT_EQ(read.comment(), made.comment());
        EXPECT_EQ(read.UpperComment(), made.UpperComment());
    }
    EXPECT_EQ(all[0]->UpperTitle(), QStringLiteral("STRASSE")) << "an upper case longer than its text";
    // The tracks of the album hold one copy of its texts; setting one track's title keeps the
    // upper case of its name.
    EXPECT_EQ(all[5]->albumTextsBlock().constData(), all.back()->albumTextsBlock().constData());
    all[5]->setTitle(QStringLiteral("new"));
    // The new title is shorter than "Track 0", so a record that keeps several texts together must
    // still find the upper case of the name after the change.
    EXPECT_EQ(all[5]->UpperFilenameOnly(), QStringLiteral("0 TRACK.MP3"));
    EXPECT_EQ(all[5]->UpperTitle(), QStringLiteral("NEW"));
    // The other track, which shares the album texts, keeps its own title.
    EXPECT_EQ(all.back()->title(), QStringLiteral("Track 39"));
}
