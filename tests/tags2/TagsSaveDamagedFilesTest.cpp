// Saves of damaged files found by fuzzing the tag front by file name: a save that reports
// failure leaves the file byte for byte as it was; one that reports success reads back what
// was set.

#include "tags/formats2/SaveResultCodes.h"
#include "tags/formats2/TagsLibrary.h"
#include "tests/tags2/PeerTaggedFiles.h"
#include "tests/tags2/Tags2Support.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace tags2test;

namespace {

struct TDamagedFile {
    const char *label;
    const char *extension;
    int titleLength;
    const char *base64;
    // A 20 KB picture is added, so that the tags grow.
    bool addPicture = false;
    // The reader of canonical_tags.py that must see a successful save, if any.
    const char *reader = nullptr;
};

const TDamagedFile kDamagedFiles[] = {
    // A cut-off WAVE header with a chunk named "id3;" behind the audio, named as Ogg FLAC.
    {"damaged WAVE named .oga", "oga", 11,
     "SUZGKAAAAFdBVkVEU0QgEAAAAAEAAQBAHwAAgD4AAAIAEABkYXRhBAAAAAAAAABpZDM7IAAAAIBJRDMDAAAAAAAeVElUMgAAAAQAAABP"},
    // A cut-off DSDIFF header whose ID3 chunk claims a size far past the end, named as WAVE.
    {"damaged DSDIFF named .wav", "wav", 9,
     "Uk04AAAAAAAAAEhEU0QgRlZFUgAAAAAAAAAEAQUAAElEMyD/////////"
     "2ElEMwMAAAAAAB5USVQyAAAABAAAAE9sZAAAAAAAAAAAAAAAAAAAAAA="},
    // A RIFF WAVE without a format chunk: the tags are written and must read back.
    {"WAVE without a format chunk", "wav", 11,
     "UklGRigAAABXQVZFRFNEIBAAAAABAAEAQB8AAIA+AAACABAAZGF0YQQAAAAAAAAAaWQzOyAAAACASUQzAwAAAAAAHlRJVDIAAAAEAAAATw=="},
    // A WAVE file whose LIST/INFO chunk comes after its ID3v2 chunk: both are written.
    {"INFO chunk after the ID3v2 chunk", "wav", 11,
     "UklGRnwAAABXQVZFZm10IBAAAAABAAEAQB8AAIA+AAACABAAZGF0YRAAAAAAAAAAAAAAAAAAAAAAAAAAaWQzIBgAAABJRDMDAAAAAAAO"
     "VElUMgAAAAQAAABPbGRMSVNUIAAAAElORk9JTkFNBAAAAE9sZABJQVJUCAAAAFNvbWVvbmUA",
     true, "riffinfo"},
    // A WAVE file whose ID3v2 chunk cannot be read, saved with a picture: the ID3v2 chunk is
    // refused, and the INFO list must not be written without it.
    {"unreadable ID3v2 chunk with a picture added", "wav", 1,
     "UklGRnwAAABXQVZFZkAAAAAAAABpZDMgGAAAAElEM3kAAAAAAE9sZABJHwAAgD4AAFNvbWVvbmUA", true},
    // A damaged Ogg page naming a Theora stream, saved as .oga, gets an APEv2 tag at its end
    // behind bytes of its own that read "TAG" 128 bytes before the new end.
    {"APEv2 tag behind bytes that read as an ID3v1 tag", "oga", 11,
     "T2dnUwAAAOfn5+ft5+fn5//5//////+AAIF0aGVvcmH/////////wG10IBCQpMBtdCBUQUcQcGdhm////wBP", false, "ape"},
    // An APEv2 tag of 131 bytes at the end of a file: its own header's "APETAGEX" puts "TAG"
    // 128 bytes before the end.
    {"APEv2 tag of 131 bytes", "mp3", 27, "TVBD", false, "ape"},
    // An RF64 file whose ds64 sizes run past its end, with an ID3v1 tag: the RIFF writer refuses
    // it, and the ID3v1 tag must then stay as it was.
    {"RF64 with impossible sizes and an ID3v1 tag", "oga", 11,
     "UkY2NP///1dBVkVkczY0HAAAAHqxAgAAAAAAELECAAAAAABErAAA//////////9mbXQgEAAAAAEAAgBErAAAELECAAQAEABMSVNU"
     "GgAAAElORk9JU0ZUDgAAAExhdmY1OS4yNy4xMDAAZGF0Yf////8y+xcC4QJK/SMDjfocBgH4mgKj+XMBrfpK/mX+gfpTAPT5vP24"
     "/Mf7JQIb/wn9evzY/7UBfQKrBY4CrgFFACb/2P+M/K79rf0K/2H95/zaAPP5PACJ+zgCkvrR/qH9Uvtc+R4B+Pw6A/v4CQCg/vEC"
     "kAGHBB4DYf8MBb4BOgUvBqYGvwV5Cun/yAfm+20L9P9/DNT7ngcB/gYJngICA8UCOQjJ+3EK4ABIAogA9wO3AAUGxwBhAqX+agMC"
     "AhoIzPv+CS7/CAgDA7wIp/2UBJT8ggbz/2UJdv2HASMD8AX0AQcHAQOqBYb9dgJn+LX/rv+t/Tf+3/+W+qwDlfx4ARr44QFe+RwG"
     "JfzIAqUB0ACYAKEBXADnBhYDkwkC/AAEtfn7/b/1EAXM8zoHIfpWAoH8hPwh+QH60vrV/ov2pAQC+OMBLfrsBEH8/gBTAGz9UQGq"
     "+lUCM/wDBab9qQEN+qECl/vXAID6vQCZ+N//6fWUAEb8sfqU/b79/Pe2AE33Gv0L/3oCdPnLAyH7zgFx99b/Q/gUAy/8fADM/JD8"
     "k/8A+e0CS/ni/uX9sP3M+FAAlfgtA5v04v9S+xf98/WVAp/3cvzy+5YAl/1TAef8sf/m+Bj/2vjE/t72/1Lwxfd79lv2kfdE9fb7"
     "c/V++O705v2K+nv5j/mF+cz4pvYQ+gz3Ufft+6b5ePZ49yPyTPMA+Yz4jPm0+i/1ovQs9IL03PG0+fj3lfa5+df3zPss/i73svji"
     "/GP+Iv/nAW34LADS+0v+aPudAu74PwDe9ZP/Xvb6+eXzkfiC+eP/xf03/4z9b/t0/Wn3XP5T+Pj8lPqH/6768f779gb4EPmH99D7"
     "Efwx9WQfBcgCIwL7AzMByv32//oEHwLOBMIF/wYvAcgBMQKnATD9Qv6M/1QEKwAAACD5IwRs+xwGRwAEBfQBJQWlf77u+V/jh82p"
     "++566nNoz67G53uXk/+uPb5t89bnbS9k/U8eT4+29XZHOZSDcDq9dMp9+SqvRSG3RWZ0zK/zH4vpkOch8X3zBqKUAcnpkYQ46U/g"
     "OJAHXdgZCqXulXhueV2Zv6p9PVv+SHndH8uGcV6543eRwhVwH4t00tgtKYBL8ojRmMpC4YWIJg0FMWFT6rL6AoEuYAQo1WTbHQ7Q"
     "bPaiCDE6ZAIHXuqkTgABAFDZBAAAAAD4/m3sbEmZfbBTcUHYhiKlLP//mCzlQdlpP3XeGhCbuX40vhtcXeFUQUfpbPef3z+/ZHXm"
     "i9tPcs2llF93cdubV1/ZePsyK7npUtJ1cCn6DazWjTe9zly9klc1pFjyKuMtEWXpk6SspCBLVZotFCQomc7o3nNI52R4zkTK4Ipd"
     "bc55PVtJRNC/zokJ/2sofCovo7MIkfyIAU7/PgQSAN7sI7+/PDf9QA=="},
};

TEST(TagsSaveDamagedFiles, AFailedSaveLeavesTheFileAndASavedOneReadsBack)
{
    qvtest::ScratchDir dir;
    for (const TDamagedFile &damaged : kDamagedFiles) {
        SCOPED_TRACE(damaged.label);
        const QString path = dir.path() + QStringLiteral("/damaged.") + QString::fromLatin1(damaged.extension);
        const QByteArray original = QByteArray::fromBase64(damaged.base64);
        writeAll(path, original);
        TTags tags;
        tags.LoadFromFile(path);
        tags.SetTag(QStringLiteral("ARTIST"), QStringLiteral("fuzz artist"));
        const QString title(damaged.titleLength, u't');
        tags.SetTag(QStringLiteral("TITLE"), title);
        if (damaged.addPicture) {
            TMemoryStream picture(QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(20000, 'p'));
            tags.AddCoverArt(QStringLiteral("big"), picture, QStringLiteral("image/jpeg"))->CoverType = 3;
        }
        if (tags.SaveToFile(path, TTagType::ttAutomatic) != TAGS_SAVE_OK) {
            EXPECT_TRUE(qvtest::readAll(path) == original) << "reported as failed, yet the file changed";
            continue;
        }
        TTags reloaded;
        reloaded.LoadFromFile(path);
        EXPECT_EQ(reloaded.GetTag(QStringLiteral("ARTIST")), u"fuzz artist");
        EXPECT_EQ(reloaded.GetTag(QStringLiteral("TITLE")), title);
        if (damaged.reader) {
            const QStringList independent = canonicalTags(path, damaged.reader);
            const bool info = QByteArray(damaged.reader) == "riffinfo";
            EXPECT_TRUE(independent.contains((info ? QStringLiteral("INFO:INAM=") : QStringLiteral("TITLE=")) + title))
                << independent.join(u' ').toStdString();
            EXPECT_TRUE(independent.contains((info ? QStringLiteral("INFO:IART=") : QStringLiteral("ARTIST="))
                                             + QStringLiteral("fuzz artist")));
        }
    }
}

} // namespace
