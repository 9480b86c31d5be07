// File-name tests and the content digest.
#include "core/Tools.h"
#include "tests/support/TestSupport.h"

#include <QCryptographicHash>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

// Pins how names are sorted into audio, playlist or neither by extension, how semicolon-separated
// masks match, and what a file's MD5 covers. The name checks are pure string work fed from tables,
// with the failing input printed by each expectation. The digest test writes real files into a
// scratch directory and compares the results with hashes computed in memory.
TEST(FileTypes, AudioAndPlaylistExtensions)
{
    struct Case {
        const char *name;
        bool audio, playlist;
    };
    // The last suffix of the last path component decides. In "/a.mp3/readme" the dot belongs to a
    // directory, "song.mp3.txt" ends in txt, and "/dir.flac/" has nothing after its final slash.
    const Case cases[] = {
        {"/music/Song.Mp3", true, false},
        {"/music/song.mp2", false, false},
        {"a.FLAC", true, false},
        {"a.monkey", true, false},
        {"a.aif", true, false},
        {"list.m3u8", false, true},
        {"list.PLS", false, true},
        {"/a.mp3/readme", false, false},
        {"noext", false, false},
        {"/dir.flac/", false, false},
        {"song.mp3.txt", false, false},
        {"back\\slash.mp3", true, false},
        {"", false, false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(IsAudioFile(QString::fromLatin1(c.name)), c.audio) << c.name;
        EXPECT_EQ(IsPlaylistFile(QString::fromLatin1(c.name)), c.playlist) << c.name;
    }
    // Pins the size of the list, so adding or dropping an extension means changing this number
    // too.
    EXPECT_EQ(AudioExtensions().size(), 21);
    EXPECT_TRUE(IsAudioExtension(QStringLiteral(".flac")));
    EXPECT_TRUE(IsAudioExtension(QStringLiteral("flac")));
    // The leading dot is optional, but a dot alone leaves no extension to match.
    EXPECT_FALSE(IsAudioExtension(QStringLiteral(".")));
    EXPECT_TRUE(IsPlaylistExtension(QStringLiteral(".m3u")));
    EXPECT_FALSE(IsPlaylistExtension(QStringLiteral("mp3")));
}

TEST(FileTypes, ExtensionsMatchWhateverTheLocale)
{
    const QLocale previous;
    // Turkish pairs i with a dotted capital, so locale-aware case folding could stop "aif" from
    // matching "AIF".
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    const bool aif = IsAudioFile(QStringLiteral("song.aif"));
    const bool wmaUpper = IsAudioFile(QStringLiteral("SONG.WMA"));
    // The default locale is process-wide, so it is put back before the results are checked.
    QLocale::setDefault(previous);
    EXPECT_TRUE(aif);
    EXPECT_TRUE(wmaUpper);
}

TEST(FileTypes, MaskLists)
{
    struct Case {
        const char *masks, *name;
        bool match;
    };
    const Case cases[] = {
        {"", "anything at all", true},
        {"*.mp3;*.flac", "SONG.MP3", true},
        {"*.mp3;*.flac", "b.Flac", true},
        {"*.mp3;*.flac", "c.wav", false},
        {"*.mp3; *.flac", "b.flac", false}, // the blank belongs to the second mask
        {"*.mp3; *.flac", " b.flac", true},
        {"track??.wav", "track01.wav", true},
        {"track??.wav", "track1.wav", false},
        {"[a-c]*.ogg", "B-side.ogg", true},
        {"[a-c]*.ogg", "d.ogg", false},
        {"[!a-c]*.ogg", "d.ogg", true},
        {"*live*", "Song (Live 1999).mp3", true},
        {"*.mp3", "mp3", false},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYbZ", false},
        {"[abc", "[abc", true}, // an unclosed set is plain text
        {"*", "", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MatchesMaskList(QString::fromLatin1(c.masks), QString::fromLatin1(c.name)), c.match)
            << c.masks << " / " << c.name;
}

TEST(FileTypes, MD5CoversTheFirstMebibyteOrTheWholeShorterFile)
{
    qvtest::ScratchDir dir;
    // Returning destroys f, which flushes and closes it, so the bytes are on disk before the
    // caller hashes the path.
    auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile f(dir.file(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    auto md5 = [](const QByteArray &bytes) {
        return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
    };

    const QByteArray ten = "0123456789";
    EXPECT_EQ(GetFileMD5(write(QStringLiteral("ten.bin"), ten)), md5(ten));
    // An empty file has a digest, that of zero bytes, which keeps it distinct from the empty
    // string returned on failure.
    EXPECT_EQ(GetFileMD5(write(QStringLiteral("empty.bin"), {})), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));

    QByteArray big(3 * 1024 * 1024 + 17, '\0');
    // The bytes drift against their index: i = 43 gives 5633 >> 7 = 44. The pattern repeats only
    // after 32768 bytes.
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>((i * 131) >> 7);
    const QString bigFile = write(QStringLiteral("big.bin"), big);
    EXPECT_EQ(GetFileMD5(bigFile), md5(big.left(1024 * 1024)));
    // Files that differ only past the first mebibyte share the digest.
    big[2 * 1024 * 1024] = 'x';
    EXPECT_EQ(GetFileMD5(write(QStringLiteral("big2.bin"), big)), GetFileMD5(bigFile));
    // A file ending exactly at the limit hashes like the longer one.
    EXPECT_EQ(GetFileMD5(write(QStringLiteral("exact.bin"), big.left(1024 * 1024))), GetFileMD5(bigFile));

    // A missing file and a directory both give an empty string. QString compares null and empty as
    // equal, so this does not tell them apart.
    EXPECT_EQ(GetFileMD5(dir.file(QStringLiteral("missing.bin"))), QString());
    EXPECT_EQ(GetFileMD5(dir.path()), QString());
    if (::geteuid() != 0) { // root reads files whatever their mode
        ::chmod(QFile::encodeName(dir.file(QStringLiteral("ten.bin"))).constData(), 0);
        EXPECT_EQ(GetFileMD5(dir.file(QStringLiteral("ten.bin"))), QString());
    }
}
