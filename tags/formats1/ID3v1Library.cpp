/*
 * Reads, writes and removes the 128-byte ID3v1 tag at the end of a file, together with the Lyrics3
 * v2 block that may stand right before it. Loading decodes the fixed fields first and then walks
 * the Lyrics3 fields, whose EAL, EAR and ETT texts can replace the shortened album, artist and
 * title. Saving finds where the old tail starts, builds lyrics and tag as one byte array and
 * writes it there, keeping the old bytes in memory to put back on failure. The stream helpers seek
 * to absolute offsets, so the position is not preserved. Results are ints: 0 is success, and the
 * other codes tell a missing tag from file, read and write failures.
 */
#include "tags/formats1/ID3v1Library.h"

#include "platform/files/CodePages.h"
#include "platform/files/FileStream.h"
#include "platform/files/FileTimes.h"
#include "tags/formats1/APEv2Footer.h"
#include "tags/formats1/Bounds.h"
#include "tags/formats1/ID3v2Helpers.h"
#include "tags/formats1/OwnedItems.h"

#include <QFileInfo>
#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <cstring>

namespace {

// The position of a name is the genre byte stored in the tag, so entries must not be reordered or
// removed. The size is fixed at 192: with fewer names the rest would be null pointers, which the
// lookups below would pass on to QLatin1String.
const std::array<const char *, 192> kGenres = {"Blues",
                                               "Classic Rock",
                                               "Country",
                                               "Dance",
                                               "Disco",
                                               "Funk",
                                               "Grunge",
                                               "Hip-Hop",
                                               "Jazz",
                                               "Metal",
                                               "New Age",
                                               "Oldies",
                                               "Other",
                                               "Pop",
                                               "R&B",
                                               "Rap",
                                               "Reggae",
                                               "Rock",
                                               "Techno",
                                               "Industrial",
                                               "Alternative",
                                               "Ska",
                                               "Death Metal",
                                               "Pranks",
                                               "Soundtrack",
                                               "Euro-Techno",
                                               "Ambient",
                                               "Trip-Hop",
                                               "Vocal",
                                               "Jazz+Funk",
                                               "Fusion",
                                               "Trance",
                                               "Classical",
                                               "Instrumental",
                                               "Acid",
                                               "House",
                                               "Game",
                                               "Sound Clip",
                                               "Gospel",
                                               "Noise",
                                               "AlternRock",
                                               "Bass",
                                               "Soul",
                                               "Punk",
                                               "Space",
                                               "Meditative",
                                               "Instrumental Pop",
                                               "Instrumental Rock",
                                               "Ethnic",
                                               "Gothic",
                                               "Darkwave",
                                               "Techno-Industrial",
                                               "Electronic",
                                               "Pop-Folk",
                                               "Eurodance",
                                               "Dream",
                                               "Southern Rock",
                                               "Comedy",
                                               "Cult",
                                               "Gangsta",
                                               "Top 40",
                                               "Christian Rap",
                                               "Pop/Funk",
                                               "Jungle",
                                               "Native American",
                                               "Cabaret",
                                               "New Wave",
                                               "Psychedelic",
                                               "Rave",
                                               "Showtunes",
                                               "Trailer",
                                               "Lo-Fi",
                                               "Tribal",
                                               "Acid Punk",
                                               "Acid Jazz",
                                               "Polka",
                                               "Retro",
                                               "Musical",
                                               "Rock & Roll",
                                               "Hard Rock",
                                               "Folk",
                                               "Folk-Rock",
                                               "National Folk",
                                               "Swing",
                                               "Fast Fusion",
                                               "Bebob",
                                               "Latin",
                                               "Revival",
                                               "Celtic",
                                               "Bluegrass",
                                               "Avantgarde",
                                               "Gothic Rock",
                                               "Progressive Rock",
                                               "Psychedelic Rock",
                                               "Symphonic Rock",
                                               "Slow Rock",
                                               "Big Band",
                                               "Chorus",
                                               "Easy Listening",
                                               "Acoustic",
                                               "Humour",
                                               "Speech",
                                               "Chanson",
                                               "Opera",
                                               "Chamber Music",
                                               "Sonata",
                                               "Symphony",
                                               "Booty Bass",
                                               "Primus",
                                               "Porn Groove",
                                               "Satire",
                                               "Slow Jam",
                                               "Club",
                                               "Tango",
                                               "Samba",
                                               "Folklore",
                                               "Ballad",
                                               "Power Ballad",
                                               "Rhythmic Soul",
                                               "Freestyle",
                                               "Duet",
                                               "Punk Rock",
                                               "Drum Solo",
                                               "A capella",
                                               "Euro-House",
                                               "Dance Hall",
                                               "Goa",
                                               "Drum & Bass",
                                               "Club-House",
                                               "Hardcore",
                                               "Terror",
                                               "Indie",
                                               "BritPop",
                                               "Negerpunk",
                                               "Polsk Punk",
                                               "Beat",
                                               "Christian Gangsta Rap",
                                               "Heavy Metal",
                                               "Black Metal",
                                               "Crossover",
                                               "Contemporary Christian",
                                               "Christian Rock",
                                               "Merengue",
                                               "Salsa",
                                               "Trash Metal",
                                               "Anime",
                                               "JPop",
                                               "SynthPop",
                                               "Abstract",
                                               "Art Rock",
                                               "Baroque",
                                               "Bhangra",
                                               "Big Beat",
                                               "Breakbeat",
                                               "Chillout",
                                               "Downtempo",
                                               "Dub",
                                               "EBM",
                                               "Eclectic",
                                               "Electro",
                                               "Electroclash",
                                               "Emo",
                                               "Experimental",
                                               "Garage",
                                               "Global",
                                               "IDM",
                                               "Illbient",
                                               "Industro-Goth",
                                               "Jam Band",
                                               "Krautrock",
                                               "Leftfield",
                                               "Lounge",
                                               "Math Rock",
                                               "New Romantic",
                                               "Nu-Breakz",
                                               "Post-Punk",
                                               "Post-Rock",
                                               "Psytrance",
                                               "Shoegaze",
                                               "Space Rock",
                                               "Trop Rock",
                                               "World Music",
                                               "Neoclassical",
                                               "Audiobook",
                                               "Audio Theatre",
                                               "Neue Deutsche Welle",
                                               "Podcast",
                                               "Indie Rock",
                                               "G-Funk",
                                               "Dubstep",
                                               "Garage Rock",
                                               "Psybient"};

// Index of "Other" in kGenres. It has to follow the table, since unknown names are saved as this
// byte.
constexpr int kGenreOther = 12;
// Lies beyond the table, so it cannot clash with a named genre; it is shown as an empty string and
// written back as 255.
constexpr int kNoGenre = 255;
constexpr int kLyricsTrailer = 15;     // 6 size digits + "LYRICS200"
// Counted from the end of the stream with the ID3v1 tag in place: 128 + 9 = 137.
constexpr int kLyricsEndOffset = 137;  // "LYRICS200" stands this far before the end
// 137 + 6 = 143. This is also where the Lyrics3 fields end, because the size digits follow them
// directly.
constexpr int kLyricsSizeOffset = 143; // the 6 size digits stand this far before the end

// Field widths and offsets of the 128-byte block.
struct Field {
    // Counted from the "T" of "TAG", which is byte 0.
    int offset;
    // In bytes, not characters; a longer text is truncated to it on saving.
    int width;
};
// The comment covers bytes 97 to 126. When byte 125 is zero, byte 126 holds the track number,
// which leaves 28 bytes of comment. Byte 127 is the genre and is handled apart from these fields.
constexpr Field kTitle{3, 30}, kArtist{33, 30}, kAlbum{63, 30}, kYear{93, 4}, kComment{97, 30};

// Gives back count bytes in every case that does not raise. A negative position is not an error
// but yields zeros, so callers can compare a marker at "size minus something" without first
// checking that the stream is long enough.
QByteArray readAt(TStream &stream, int64_t position, int count)
{
    QByteArray b(count, '\0');
    if (position >= 0) {
        stream.SetPosition(position);
        ReadZeroFilled(stream, b.data(), count);
    }
    return b;
}

// Decimal digits only; anything else is malformed.
int64_t digits(const QByteArray &text)
{
    // Without this check an empty size field would pass the loop and count as 0.
    if (text.isEmpty())
        throw EReadError(QStringLiteral("Malformed Lyrics3 size"));
    int64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            throw EReadError(QStringLiteral("Malformed Lyrics3 size"));
        // Callers pass 5 or 6 digits, so the value stays far below the range of int64_t.
        v = v * 10 + (c - '0');
    }
    return v;
}

// Pads but does not shorten: 22 with width 6 gives "000022", while a value with more digits than
// width comes out longer and would shift what follows. Callers must therefore keep the value
// within the width.
QByteArray zeroPadded(int64_t value, int width)
{
    return QByteArray::number(value).rightJustified(width, '0');
}

// Lyrics3 v2 fields are written as UTF-8; older writers used single bytes, in the code page of
// the ID3v1 block beside them (singleByte).
QString decodeLyricsField(const QByteArray &bytes, TID3v1Tag::TSingleByteDecoder singleByte)
{
    // Stateless makes a sequence broken off at the end of the bytes count as an error instead of
    // being held for a next call. A lone E9, for instance, is not valid UTF-8 and goes to
    // singleByte.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The type must be spelled out as QString: decode() returns a lazy object, and only the
    // conversion runs the decoder. With auto, hasError() would be asked before anything was
    // decoded.
    QString text = utf8.decode(bytes);
    return utf8.hasError() ? singleByte(bytes) : text;
}

// UTF-8 bytes of the text cut to at most maxBytes, at a character boundary.
QByteArray utf8Cut(const QString &text, int maxBytes)
{
    QByteArray bytes = text.toUtf8();
    if (bytes.size() <= maxBytes)
        return bytes;
    // Here bytes is longer than maxBytes, so bytes[end] exists. It is the first byte to be
    // dropped; while it is a continuation byte (10xxxxxx) the cut would split a character.
    // Example: "aé" is 61 C3 A9; with maxBytes 2, A9 moves end to 1, C3 stops it, and "a" is left.
    qsizetype end = maxBytes;
    while (end > 0 && (uint8_t(bytes[end]) & 0xC0) == 0x80)
        --end;
    return bytes.left(end);
}

} // namespace

// Returns the offset of "LYRICSBEGIN", or -1 when no block ends tailEnd bytes before the end of
// the stream. Pass the size of the ID3v1 tag when one follows the block, otherwise 0. Size digits
// that are not decimal raise EReadError, so callers must be ready to catch it.
int64_t Lyrics3v2BlockStart(TStream &stream, int tailEnd)
{
    const int64_t size = stream.GetSize();
    if (size < tailEnd + kLyricsTrailer || readAt(stream, size - tailEnd - 9, 9) != "LYRICS200")
        return -1;
    // The number counts from "LYRICSBEGIN" up to the digits themselves and leaves out the 15-byte
    // trailer. In a stream of 1000 bytes with a tag of 128 and n = 22, the block starts at 1000 -
    // 128 - 15 - 22 = 835.
    const int64_t n = digits(readAt(stream, size - tailEnd - kLyricsTrailer, 6));
    const int64_t start = size - tailEnd - kLyricsTrailer - n;
    // The size alone proves little; the block is accepted only if the opening marker really stands
    // at the computed offset.
    if (start < 0 || readAt(stream, start, 11) != "LYRICSBEGIN")
        return -1;
    return start;
}

int ID3v1GenreCount()
{
    return int(kGenres.size());
}

// Bytes beyond the table come back as their number, so 200 becomes "200" and ID3v1GenreFromString
// turns it into 200 again. That keeps an unknown genre intact through a load and a save.
QString ID3v1GenreToString(int index)
{
    if (index >= 0 && index < ID3v1GenreCount())
        return QString::fromLatin1(kGenres[index]);
    return index == kNoGenre ? QString() : QString::number(index);
}

// Maps every index outside the table to "Other", 255 included. The original byte is lost this way:
// a tag loaded like this saves 12.
QString ID3v1GenreToStringOrOther(int index)
{
    return ID3v1GenreToString(index >= 0 && index < ID3v1GenreCount() ? index : kGenreOther);
}

// Reverse of ID3v1GenreToString. Names must match the table exactly, including case, so "rock"
// gives 12 while "Rock" and "17" both give 17.
int ID3v1GenreFromString(const QString &text)
{
    // No genre is the byte 255, as it was read: "Other" would be a genre the file never had.
    if (text.isEmpty())
        return kNoGenre;
    const bool numeric =
        !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    if (numeric) {
        // Reducing at each digit keeps v from overflowing on long digit strings and gives the same
        // remainder as reducing once at the end: "300" goes 3, 30, 300 % 256 = 44.
        int v = 0;
        for (QChar c : text)
            v = (v * 10 + (c.unicode() - '0')) % 256;
        return v;
    }
    // The table has only the spelling "Psychedelic". The replacement works inside longer names
    // too, so "Psychadelic Rock" is found as well.
    QString name = text;
    name.replace(QStringLiteral("Psychadelic"), QStringLiteral("Psychedelic"));
    for (int i = 0; i < ID3v1GenreCount(); ++i)
        if (name == QLatin1String(kGenres[i]))
            return i;
    return kGenreOther;
}

// Looked up on each call rather than stored, so it stays right after other frames are deleted. A
// frame without a parent gives -1.
int TID3LyricsFrame::Index() const
{
    return Parent ? IndexOfOwned(Parent->LyricsFrames, this) : -1;
}

void TID3v1Tag::Clear()
{
    SourceFileName.clear();
    Title.clear();
    Artist.clear();
    Album.clear();
    Year.clear();
    Comment.clear();
    Genre.clear();
    TrackString.clear();
    Loaded = Revision1 = false;
    Track = 0;
    FLyricsTagSize = 0;
    FFileSize = 0;
    LyricsFrames.clear();
}

// Replaces the contents with a deep copy. The file size and lyrics size stay 0 from Clear, as they
// describe a stream this object has not read.
bool TID3v1Tag::Assign(const TID3v1Tag &source)
{
    Clear();
    SourceFileName = source.SourceFileName;
    Loaded = source.Loaded;
    Revision1 = source.Revision1;
    Title = source.Title;
    Artist = source.Artist;
    Album = source.Album;
    Year = source.Year;
    Comment = source.Comment;
    Track = source.Track;
    TrackString = source.TrackString;
    Genre = source.Genre;
    // Frames are created anew through AddLyricsFrame so that their Parent is this tag; Index() on
    // a copied frame searches this list, not the one of the source.
    for (const auto &f : source.LyricsFrames)
        AddLyricsFrame(f->ID)->Data = f->Data;
    LyricsHasTimeStamp = source.LyricsHasTimeStamp;
    InhibitTracksForRandomSelection = source.InhibitTracksForRandomSelection;
    return true;
}

// Returns 3 only when the file does not exist. A file that exists but cannot be opened gives
// kID3v1ResultNoTag, the same as a file without a tag.
int TID3v1Tag::LoadFromFile(const QString &fileName)
{
    Clear();
    if (!QFileInfo::exists(fileName))
        return 3;
    try {
        TFileStream file(fileName, TFileMode::fmOpenRead);
        return LoadFromOpenFile(file, fileName);
    } catch (const std::exception &) {
        return kID3v1ResultNoTag;
    }
}

int TID3v1Tag::LoadFromOpenFile(TStream &file, const QString &fileName)
{
    try {
        // SourceFileName can only be set after this call, because LoadFromStream begins with
        // Clear, which empties it.
        const int result = LoadFromStream(file);
        if (result == 0)
            SourceFileName = fileName;
        return result;
    } catch (const std::exception &) {
        return kID3v1ResultNoTag;
    }
}

// An APE footer in the last kAPEv2FooterSize bytes means that the end of the stream belongs to an
// APE tag. "TAG" found 128 bytes before the end is then part of that tag's data, not the start of
// an ID3v1 block.
bool EndsWithID3v1Tag(TStream &stream)
{
    const int64_t size = stream.GetSize();
    return size >= kID3v1TagSize && readAt(stream, size - kID3v1TagSize, 3) == "TAG"
           && readAt(stream, size - kAPEv2FooterSize, int(kAPEv2Magic.size())) != kAPEv2Magic;
}

// Returns 0, kID3v1ResultNoTag, or 4 when reading raised; after a 4 the fields that had already
// been filled are emptied again. A missing Lyrics3 block is no failure: the result of
// LoadLyricsTag is ignored and only its exceptions count.
int TID3v1Tag::LoadFromStream(TStream &stream)
{
    Clear();
    try {
        FFileSize = stream.GetSize();
        if (!EndsWithID3v1Tag(stream))
            return kID3v1ResultNoTag;
        const QByteArray block = readAt(stream, FFileSize - kID3v1TagSize, kID3v1TagSize);
        auto text = [&](Field f) {
            // Cut at the first zero before decoding, since the rest of the field is padding. A
            // zero at byte 125 thereby ends the comment too, and the track number behind it does
            // not get into the text.
            QByteArray bytes = block.mid(f.offset, f.width);
            const qsizetype zero = bytes.indexOf('\0');
            if (zero >= 0)
                bytes.truncate(zero);
            const QString s = blockDecoder()(bytes);
            return TrimText ? TrimControls(s) : s;
        };
        Title = text(kTitle);
        Artist = text(kArtist);
        Album = text(kAlbum);
        Year = text(kYear);
        Comment = text(kComment);
        const int genre = uint8_t(block[127]);
        Genre = TreatUnknownGenresAsOther ? ID3v1GenreToStringOrOther(genre) : ID3v1GenreToString(genre);
        if (TrimText)
            Genre = TrimControls(Genre);
        // Byte 125 is the 29th byte of the comment. If it is zero, byte 126 is taken as the track,
        // including 0, which gives the TrackString "0".
        if (block[125] == 0) {
            Track = uint8_t(block[126]);
            TrackString = QString::number(Track);
            Revision1 = true;
        }
        // Must come after the fixed fields are read: LoadLyricsTag compares its extended texts
        // with Title, Artist and Album to decide whether to replace them.
        if (FFileSize > kID3v1TagSize)
            LoadLyricsTag(stream);
        Loaded = true;
        return 0;
    } catch (const std::exception &) {
        Clear();
        return 4;
    }
}

// block128 must point to at least 128 readable bytes; they are copied. As the stream is exactly
// one tag long, no Lyrics3 block is looked for.
int TID3v1Tag::LoadFromMemory(const void *block128)
{
    if (!block128)
        return kID3v1ResultNoTag;
    TMemoryStream stream(QByteArray(static_cast<const char *>(block128), kID3v1TagSize));
    return LoadFromStream(stream);
}

// Malformed sizes raise, and LoadFromStream turns that into 4: the block is not trusted.
int TID3v1Tag::LoadLyricsTag(TStream &stream)
{
    const int64_t size = stream.GetSize();
    // Expects the ID3v1 tag to be at the end, as LoadFromStream has checked. In a stream shorter
    // than 137 bytes the position is negative, and the zeros from readAt fail the comparison.
    if (readAt(stream, size - kLyricsEndOffset, 9) != "LYRICS200")
        return kID3v1ResultNoTag;
    const int64_t n = digits(readAt(stream, size - kLyricsSizeOffset, 6));
    // The whole block with its trailer: n = 22 gives 37 bytes.
    FLyricsTagSize = uint32_t(n + kLyricsTrailer);
    const int64_t begin = size - kLyricsSizeOffset - n;
    if (begin < 0 || readAt(stream, begin, 11) != "LYRICSBEGIN")
        return kID3v1ResultNoTag;
    // Stops the walk at the size digits, which would otherwise be read as the header of another
    // field.
    const int64_t fieldsEnd = size - kLyricsSizeOffset;
    int result = kID3v1ResultNoTag;
    stream.SetPosition(begin + 11);
    while (stream.Position() < fieldsEnd) {
        // A field header is a 3-character ID and 5 decimal digits for the length of the data in
        // bytes, for example "ETT00012".
        const QByteArray header = stream.ReadBytes(8);
        if (header.size() < 8)
            throw EReadError(QStringLiteral("Truncated Lyrics3 field"));
        const int64_t length = digits(header.mid(3, 5));
        // A field never reaches past the block's own end.
        if (!FitsWithin(stream.Position(), length, fieldsEnd))
            throw EReadError(QStringLiteral("Lyrics3 field runs past its block"));
        TID3LyricsFrame *field = AddLyricsFrame(Latin1ToString(header.left(3)));
        field->Data = decodeLyricsField(stream.ReadBytes(length), blockDecoder());
        if (field->ID == QLatin1String("IND")) {
            // The first character of IND tells whether lyrics are present. It is not read here,
            // and LyricsBlock works it out anew on saving.
            LyricsHasTimeStamp = field->Data.size() > 1 && field->Data.at(1) == u'1';
            InhibitTracksForRandomSelection = field->Data.size() > 2 && field->Data.at(2) == u'1';
        }
        // Trimmed as the 128-byte block's texts are, so both read alike.
        const QString extended = TrimText ? TrimControls(field->Data) : field->Data;
        // The longer text is taken only if the short one is empty or occurs in it. A title cut to
        // 30 bytes is thus completed from ETT, whereas a title changed in the 128-byte block alone
        // no longer occurs in the old ETT text and is kept.
        auto extend = [&](QString &value) {
            if (value.isEmpty() || extended.contains(value))
                value = extended;
        };
        if (field->ID == QLatin1String("EAL"))
            extend(Album);
        else if (field->ID == QLatin1String("EAR"))
            extend(Artist);
        else if (field->ID == QLatin1String("ETT"))
            extend(Title);
        result = 0;
    }
    return result;
}

// Starts from zeros, so short texts are zero-padded and a text that fills its field has no
// terminator.
QByteArray TID3v1Tag::TagBlock() const
{
    QByteArray block(kID3v1TagSize, '\0');
    std::memcpy(block.data(), "TAG", 3);
    auto put = [&](Field f, const QString &value) {
        QByteArray bytes;
        if (SetANSIText) {
            bytes = StringToWindows1252(value);
        } else {
            // Without SetANSIText only the low byte of each UTF-16 unit is stored: U+00E9 becomes
            // E9, but U+0416 becomes 16 and cannot be recovered.
            for (QChar c : value)
                bytes.append(char(c.unicode() & 0xFF));
        }
        bytes.truncate(f.width);
        std::memcpy(block.data() + f.offset, bytes.constData(), bytes.size());
    };
    put(kTitle, Title);
    put(kArtist, Artist);
    put(kAlbum, Album);
    put(kYear, Year);
    put(kComment, Comment);
    block[127] = char(ID3v1GenreFromString(Genre));
    // Has to follow the writing of the comment. A comment of 28 bytes or fewer leaves byte 125
    // zero and the track goes to 126; from 29 bytes on the comment takes precedence and the track
    // is not written.
    if (block[125] == 0)
        block[126] = char(Track);
    return block;
}

// Gives the offset from which SaveToStream overwrites. For 1000 bytes ending in a tag it is 872,
// or 835 if lyrics are written and a 37-byte Lyrics3 block stands before the tag. Without a tag or
// block it is the end of the stream, so the new tail is appended.
int64_t TID3v1Tag::TailStart(TStream &stream, bool writeLyrics)
{
    // The new tail replaces the old tag (and the Lyrics3 block before it when lyrics are
    // written); an older Lyrics3 block stays when they are not.
    const int64_t size = stream.GetSize();
    const bool hasTag = EndsWithID3v1Tag(stream);
    int64_t start = hasTag ? size - kID3v1TagSize : size;
    if (writeLyrics) {
        try {
            // Without an ID3v1 tag the block is sought at the very end of the stream.
            const int64_t lyrics = Lyrics3v2BlockStart(stream, hasTag ? kID3v1TagSize : 0);
            if (lyrics >= 0)
                start = lyrics;
        } catch (const EReadError &) {
            // A malformed block is left where it is.
        }
    }
    return start;
}

// Lyrics come first: readers find the tag by its distance from the end, and the Lyrics3 block by
// its distance from the tag.
QByteArray TID3v1Tag::Tail(bool writeLyrics) const
{
    return (writeLyrics ? LyricsBlock() : QByteArray()) + TagBlock();
}

// True when a save with the same writeLyrics would put back exactly the bytes already there. A
// stream without a tag gives an empty old tail, which never equals the new one.
bool TID3v1Tag::TailMatches(TStream &stream, bool writeLyrics)
{
    const int64_t start = TailStart(stream, writeLyrics);
    return readAt(stream, start, int(stream.GetSize() - start)) == Tail(writeLyrics);
}

// Returns 4 if the old tail could not be read, in which case nothing has been written, and 5 if
// writing failed. The 128-byte tag is always written; writeLyrics decides only about the block
// before it.
int TID3v1Tag::SaveToStream(TStream &stream, bool writeLyrics)
{
    int64_t cutFrom = 0;
    QByteArray oldTail;
    try {
        cutFrom = TailStart(stream, writeLyrics);
        oldTail = readAt(stream, cutFrom, int(stream.GetSize() - cutFrom));
    } catch (const std::exception &) {
        return 4;
    }
    // The whole tail is built first and goes out in one write, so that no moment exists at
    // which the file holds neither the old tag nor the new one.
    const QByteArray tail = Tail(writeLyrics);
    // On failure the old bytes are written back at the same offset. That is an attempt only: its
    // own result is ignored and 5 is returned either way.
    if (!ReplaceTail(stream, cutFrom, tail)) {
        ReplaceTail(stream, cutFrom, oldTail);
        return 5;
    }
    return 0;
}

int TID3v1Tag::SaveToFile(const QString &fileName, bool writeLyrics)
{
    struct timespec mtime {};
    // Read before the file is opened, because writing changes the time that is to be kept.
    const bool haveTime = PreserveFileDateTime && GetFileModificationTime(fileName, mtime);
    int result = 3;
    try {
        std::unique_ptr<TFileStream> file;
        try {
            file = std::make_unique<TFileStream>(fileName, TFileMode::fmOpenReadWrite);
        } catch (const EFOpenError &) {
            // A new file is created only when none exists. If it exists but cannot be opened, the
            // exception goes on to the outer handler and the result is 3, so an existing file is
            // not replaced by an empty one.
            if (QFileInfo::exists(fileName))
                throw;
            file = std::make_unique<TFileStream>(fileName, TFileMode::fmCreate);
        }
        result = SaveToStream(*file, writeLyrics);
        if (result == 0) {
            // Written data may fail only on its way to the disk. Flushing and closing here turns
            // such an error into 5, and SourceFileName changes only after both succeeded.
            try {
                file->FlushToDisk();
                file->Close();
                SourceFileName = fileName;
            } catch (const EWriteError &) {
                result = 5;
            }
        }
    } catch (const std::exception &) {
        return 3;
    }
    // Done once the stream object is gone, since its scope ended with the try block; a write after
    // this would change the time again.
    if (haveTime)
        SetFileModificationTime(fileName, mtime);
    return result;
}

// Makes tail the last bytes of the stream, starting at from, and reports failure as false instead
// of raising, so that SaveToStream can go on to restore the old bytes.
bool TID3v1Tag::ReplaceTail(TStream &stream, int64_t from, const QByteArray &tail)
{
    try {
        stream.SetPosition(from);
        stream.WriteBytes(tail);
        // A shorter tail leaves the old bytes behind it until the cut; a crash in between
        // leaves the old tag last in the file, which still reads.
        if (stream.GetSize() != from + tail.size())
            stream.SetSize(from + tail.size());
        // Read back and compared, so a write that raised nothing but did not store the bytes still
        // counts as failed.
        return readAt(stream, from, int(tail.size())) == tail;
    } catch (const std::exception &) {
        return false;
    }
}

// Chooses the text to save for a field. EAL, EAR and ETT follow the current Album, Artist and
// Title, so an edit of those reaches the Lyrics3 block; other fields keep their own data.
QString TID3v1Tag::LyricsFieldContent(const TID3LyricsFrame &field) const
{
    const QString *shown = field.ID == QLatin1String("EAL")   ? &Album
                           : field.ID == QLatin1String("EAR") ? &Artist
                           : field.ID == QLatin1String("ETT") ? &Title
                                                              : nullptr;
    // The field's own text stays while the value shown for it is that text trimmed: a save
    // that changed nothing else keeps its blanks.
    if (!shown || (TrimText && TrimControls(field.Data) == *shown))
        return field.Data;
    return *shown;
}

// Layout: "LYRICSBEGIN", the IND field, the other fields, six size digits, "LYRICS200". With no
// other frames the size is 11 + 8 + 3 = 22, and the whole block is 37 bytes.
QByteArray TID3v1Tag::LyricsBlock() const
{
    QByteArray block("LYRICSBEGIN");
    block += "IND00003";
    block += FindLyricsFrame(QStringLiteral("LYR")) ? '1' : '0';
    block += LyricsHasTimeStamp ? '1' : '0';
    block += InhibitTracksForRandomSelection ? '1' : '0';
    for (const auto &f : LyricsFrames) {
        // IND was already written above from the current flags; a loaded IND frame would repeat it
        // with old values.
        if (f->Data.isEmpty() || f->ID == QLatin1String("IND"))
            continue;
        // The sizes have 5 and 6 digits: longer contents are cut at a character
        // boundary, and fields that no longer fit the block are left out.
        const QByteArray bytes = utf8Cut(LyricsFieldContent(*f), kLyrics3MaxFieldSize);
        // The ID is padded or cut to exactly 3 bytes, because the reader relies on an 8-byte
        // header.
        QByteArray field = StringToWindows1252(f->ID).leftJustified(3, ' ', true);
        // The length is taken from the encoded bytes after the cut, not from the characters of the
        // text: "é" counts as 2.
        field += zeroPadded(bytes.size(), 5) + bytes;
        // Skips only this field; a shorter one later in the list may still fit.
        if (block.size() + field.size() > kLyrics3MaxBlockSize)
            continue;
        block += field;
    }
    // The size is taken before the digits and the end marker are appended, which is how
    // Lyrics3v2BlockStart and LoadLyricsTag count it.
    block += zeroPadded(block.size(), 6) + "LYRICS200";
    return block;
}

// Handles a Lyrics3 block that is itself the end of the stream: it is replaced there, or a new one
// is appended if none is found. A block with malformed size digits raises before anything is
// written, and kID3v1ResultNoTag is returned.
int TID3v1Tag::LyricsTagSaveToStream(TStream &stream)
{
    try {
        const int64_t old = Lyrics3v2BlockStart(stream, 0);
        const int64_t from = old >= 0 ? old : stream.GetSize();
        return ReplaceTail(stream, from, LyricsBlock()) ? 0 : kID3v1ResultNoTag;
    } catch (const std::exception &) {
        return kID3v1ResultNoTag;
    }
}

// Always adds, even if the ID already exists; use SetLyricsFrame to reuse a frame. The list owns
// the frame, and the pointer stays valid while the list grows, until the frame itself is deleted.
TID3LyricsFrame *TID3v1Tag::AddLyricsFrame(const QString &id)
{
    LyricsFrames.push_back(std::make_unique<TID3LyricsFrame>(this, id));
    return LyricsFrames.back().get();
}

// Returns the first frame with this ID or null; the comparison is case-sensitive. The list keeps
// ownership.
TID3LyricsFrame *TID3v1Tag::FindLyricsFrame(const QString &id) const
{
    for (const auto &f : LyricsFrames)
        if (f->ID == id)
            return f.get();
    return nullptr;
}

bool TID3v1Tag::DeleteLyricsFrame(int index)
{
    return EraseOwned(LyricsFrames, index);
}

// Deletes the first match only; false when there is none.
bool TID3v1Tag::DeleteLyricsFrame(const QString &id)
{
    const TID3LyricsFrame *f = FindLyricsFrame(id);
    return f && DeleteLyricsFrame(f->Index());
}

TID3LyricsFrame *TID3v1Tag::SetLyricsFrame(const QString &id, const QString &data)
{
    TID3LyricsFrame *f = FindLyricsFrame(id);
    if (!f)
        f = AddLyricsFrame(id);
    f->Data = data;
    return f;
}

// Searches from the back, so the last LYR frame counts if a file holds several.
QString TID3v1Tag::GetLyrics() const
{
    for (auto it = LyricsFrames.rbegin(); it != LyricsFrames.rend(); ++it)
        if ((*it)->ID == QLatin1String("LYR"))
            return (*it)->Data;
    return {};
}

// An empty text removes the frame instead of storing an empty one, and creates none if there was
// none.
void TID3v1Tag::SetLyrics(const QString &text)
{
    TID3LyricsFrame *f = FindLyricsFrame(QStringLiteral("LYR"));
    if (f && text.isEmpty())
        DeleteLyricsFrame(f->Index());
    else if (f)
        f->Data = text;
    else if (!text.isEmpty())
        AddLyricsFrame(QStringLiteral("LYR"))->Data = text;
}

// Cuts the tag and a Lyrics3 block before it with a single SetSize, as the block comes first and
// everything after its start goes. Size digits that are not decimal raise before the cut, so the
// stream stays as it was and kID3v1ResultNoTag is returned.
int RemoveID3v1TagFromStream(TStream &stream)
{
    try {
        const int64_t size = stream.GetSize();
        if (!EndsWithID3v1Tag(stream))
            return kID3v1ResultNoTag;
        // In a stream of fewer than 137 bytes this position is negative; readAt then gives zeros
        // and only the tag is cut.
        if (readAt(stream, size - kID3v1TagSize - 9, 9) != "LYRICS200") {
            stream.SetSize(size - kID3v1TagSize);
            return 0;
        }
        const int64_t start = Lyrics3v2BlockStart(stream, kID3v1TagSize);
        if (start >= 0)
            stream.SetSize(start);
        return 0;
    } catch (const std::exception &) {
        return kID3v1ResultNoTag;
    }
}

// A missing file counts as having no tag, while one that cannot be opened for writing gives 3.
int RemoveID3v1TagFromFile(const QString &fileName, bool preserveDate)
{
    if (!QFileInfo::exists(fileName))
        return kID3v1ResultNoTag;
    struct timespec mtime {};
    const bool haveTime = preserveDate && GetFileModificationTime(fileName, mtime);
    int result;
    try {
        // Declared inside the try block so that the file is closed before its old modification
        // time is set below.
        TFileStream file(fileName, TFileMode::fmOpenReadWrite);
        result = RemoveID3v1TagFromStream(file);
    } catch (const std::exception &) {
        return 3;
    }
    if (haveTime)
        SetFileModificationTime(fileName, mtime);
    return result;
}
