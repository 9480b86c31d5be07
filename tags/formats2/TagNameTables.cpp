/*
 * Translates between common tag names and the identifiers of ID3v2, MP4, RIFF INFO and ASF by
 * scanning constant tables from top to bottom. Reading compares the identifier column of a
 * format's table and returns the name. Writing upper-cases the name, tries a short extra table
 * first and then the name column of the same main table, so a name may go out under an identifier
 * that reads back as another name. The last two functions do the same for APEv2 cover names, where
 * the array position is the picture type. Nothing here is modified after start-up, so the calls
 * depend on no order.
 */
#include "tags/formats2/TagNameTables.h"

#include <algorithm>
#include <iterator>

namespace {

// One row of a table, both members pointing at string literals. The name has to be in upper case,
// because the reverse lookup upper-cases what it is given before an exact comparison; a row with a
// lower-case name could be read but not found for writing.
struct TNamePair {
    const char16_t *id;
    const char16_t *name;
};

// Rows in table order: the first equal key decides.
constexpr TNamePair kID3v2[] = {
    {u"TPE1", u"ARTIST"},
    {u"TIT2", u"TITLE"},
    {u"TPE2", u"ALBUMARTIST"},
    {u"TCOM", u"COMPOSER"},
    {u"TIT3", u"SUBTITLE"},
    {u"TPE4", u"MIXARTIST"},
    {u"TALB", u"ALBUM"},
    {u"TCOP", u"COPYRIGHT"},
    {u"TIT1", u"GROUPING"},
    {u"TCON", u"GENRE"},
    {u"TDRL", u"RELEASEDATE"},
    {u"TDRC", u"RECORDINGDATE"},
    {u"TYER", u"YEAR"},
    {u"TRCK", u"TRACKNUMBER"},
    {u"TPOS", u"DISCNUMBER"},
    {u"TBPM", u"BPM"},
    {u"TKEY", u"KEY"},
    {u"TPE3", u"CONDUCTOR"},
    {u"TEXT", u"LYRICIST"},
    {u"TPRO", u"PRODUCED"},
    {u"TSTU", u"STUDIO"},
    {u"TPUB", u"PUBLISHER"},
    {u"TENC", u"ENCODEDBY"},
    {u"TSSE", u"SOFTWARESETTINGS"},
    {u"TSRC", u"ISRC"},
    {u"TSST", u"DISCSUBTITLE"},
    {u"TLAN", u"LANGUAGE"},
    {u"TMED", u"MEDIA"},
    {u"TIPL", u"TIPL"},
    {u"TMCL", u"TMCL"},
    {u"TMOO", u"MOOD"},
    {u"COMM", u"COMMENT"},
    {u"USLT", u"LYRICS"},
    {u"TSOP", u"ARTISTSORT"},
    {u"TSOT", u"TITLESORT"},
    {u"TSO2", u"ALBUMARTISTSORT"},
    {u"TSOA", u"ALBUMSORT"},
    {u"TOPE", u"ORIGINALARTIST"},
    {u"TOAL", u"ORIGINALTITLE"},
    {u"TOLY", u"ORIGINALLYRICIST"},
    {u"TOFN", u"ORIGINALFILENAME"},
    {u"TDOR", u"ORIGINALRELEASEDATE"},
    {u"WOAR", u"ARTISTURL"},
    {u"WOAF", u"AUDIOFILEURL"},
    {u"WCOM", u"BUYCDURL"},
    {u"WPUB", u"PUBLISHERURL"},
    {u"WORS", u"RADIOSTATIONURL"},
    {u"WCOP", u"COPYRIGHTURL"},
    {u"WOAS", u"OFFICIALAUDIOSOURCEURL"},
    {u"WPAY", u"PAYMENTURL"},
    {u"TOWN", u"FILEOWNER"},
    {u"TRSN", u"RADIOSTATIONNAME"},
    {u"TRSO", u"RADIOSTATIONOWNER"},
};
// Aliases for writing only. "TRACK" goes out as TRCK, yet TRCK reads back as TRACKNUMBER, because
// reading consults kID3v2 alone.
constexpr TNamePair kID3v2ReverseExtra[] = {{u"TRCK", u"TRACK"}, {u"TPOS", u"DISC"}};

// The comparison covers the whole text, so the blank in "xid " belongs to the key. GENRE has no
// row: deleteFormatFields in TagsLibrary.cpp handles it through SetGenre instead.
constexpr TNamePair kMP4[] = {
    {u"\u00A9ART", u"ARTIST"},
    {u"\u00A9nam", u"TITLE"},
    {u"aART", u"ALBUMARTIST"},
    {u"\u00A9wrt", u"COMPOSER"},
    {u"\u00A9alb", u"ALBUM"},
    {u"cprt", u"COPYRIGHT"},
    {u"\u00A9grp", u"GROUPING"},
    {u"\u00A9day", u"RELEASEDATE"},
    {u"pgap", u"GAPLESSPLAYBACK"},
    {u"cpil", u"PARTOFCOMPILATION"},
    {u"tmpo", u"BPM"},
    {u"SErg", u"RATING"},
    {u"tvnn", u"TVNETWORK"},
    {u"tvsh", u"SHOW"},
    {u"tven", u"EPISODE"},
    {u"tvsn", u"SEASONNUMBER"},
    {u"tves", u"EPISODENUMBER"},
    {u"hdvd", u"HDVIDEO"},
    {u"desc", u"DESCRIPTION"},
    {u"ldes", u"LONGDESCRIPTION"},
    {u"\u00A9cmt", u"COMMENT"},
    {u"stdo", u"STUDIO"},
    {u"TPUB", u"PUBLISHER"},
    {u"\u00A9enc", u"ENCODEDBY"},
    {u"\u00A9too", u"ENCODERTOOL"},
    {u"TIPL", u"TIPL"},
    {u"TMCL", u"TMCL"},
    {u"\u00A9lyr", u"LYRICS"},
    {u"soar", u"ARTISTSORT"},
    {u"sonm", u"TITLESORT"},
    {u"soaa", u"ALBUMARTISTSORT"},
    {u"soal", u"ALBUMSORT"},
    {u"soco", u"COMPOSERSORT"},
    {u"sosn", u"SHOWSORT"},
    {u"pcst", u"PODCAST"},
    {u"purl", u"PODCASTURL"},
    {u"keyw", u"PODCASTKEYWORDS"},
    {u"catg", u"PODCASTCATEGORY"},
    {u"apID", u"PURCHASEACCOUNT"},
    {u"akID", u"PURCHASEACCOUNTTYPE"},
    {u"purd", u"PURCHASEDATE"},
    {u"SEpc", u"PLAYCOUNT"},
    {u"plID", u"ITUNESALBUMID"},
    {u"atID", u"ITUNESARTISTID"},
    {u"cmID", u"ITUNESCOMPOSERID"},
    {u"sfID", u"ITUNESCOUNTRYID"},
    {u"geID", u"ITUNESGENREID"},
    {u"xid ", u"XID"},
};
// Several names may share an atom here. YEAR, RELEASE DATE and the main table's RELEASEDATE all go
// to the ©day atom, which reads back as RELEASEDATE.
constexpr TNamePair kMP4ReverseExtra[] = {
    {u"aART", u"ALBUM ARTIST"},
    {u"\u00A9day", u"RELEASE DATE"},
    {u"\u00A9day", u"YEAR"},
    {u"cpil", u"PART OF COMPILATION"},
};
// Read from the file, never written back under these names.
constexpr const char16_t *kMP4NoReverse[] = {u"RATING", u"PUBLISHER", u"PLAYCOUNT"};

constexpr TNamePair kRIFF[] = {
    {u"IART", u"ARTIST"},      {u"INAM", u"TITLE"},
    {u"ICOM", u"COMPOSER"},    {u"IURL", u"URL"},
    {u"IALB", u"ALBUM"},       {u"IPRD", u"ALBUM"},
    {u"ICOP", u"COPYRIGHT"},   {u"BCPR", u"COPYRIGHT"},
    {u"IGNR", u"GENRE"},       {u"ICRD", u"RECORDINGDATE"},
    {u"IYER", u"YEAR"},        {u"ITRK", u"TRACKNUMBER"},
    {u"itrk", u"TRACKNUMBER"}, {u"IBPM", u"BPM"},
    {u"BKEY", u"KEY"},         {u"BTPO", u"TEMPO"},
    {u"IENG", u"PRODUCED"},    {u"STDO", u"STUDIO"},
    {u"IPUB", u"PUBLISHER"},   {u"ITCH", u"ENCODEDBY"},
    {u"ISFT", u"ENCODERTOOL"}, {u"IKEY", u"KEYWORDS"},
    {u"ISRF", u"MEDIA"},       {u"TIPL", u"TIPL"},
    {u"TMCL", u"TMCL"},        {u"BEND", u"MUSICEND"},
    {u"BERG", u"MUSICENERGY"}, {u"BTXR", u"MUSICTEXTURE"},
    {u"HKST", u"HOOKSTART"},   {u"HKEN", u"HOOKEND"},
    {u"ICMT", u"COMMENT"},     {u"ILYR", u"LYRICS"},
    {u"ISBJ", u"SUBJECT"},     {u"IARL", u"ARCHIVAL LOCATION"},
};
// Checked before the forward rows: ALBUM is written as IPRD, not IALB.
constexpr TNamePair kRIFFReverseExtra[] = {{u"IPRD", u"ALBUM"}, {u"ITRK", u"TRACK"}};

// Attributes that must not show up as tags. Without this list they would, since
// WMAAttributeToTagName passes an attribute it has no row for through under its own name.
constexpr const char16_t *kWMAIgnored[] = {
    u"Duration",
    u"Bitrate",
    u"Seekable",
    u"Stridable",
    u"Broadcast",
    u"Is_Protected",
    u"Is_Trusted",
    u"Signature_Name",
    u"HasAudio",
    u"HasImage",
    u"HasScript",
    u"HasVideo",
    u"CurrentBitrate",
    u"OptimalBitrate",
    u"HasAttachedImages",
    u"Can_Skip_Backward",
    u"Can_Skip_Forward",
    u"NumberOfFrames",
    u"FileSize",
    u"HasArbitraryDataStream",
    u"HasFileTransferStream",
    u"WM/ContainerFormat",
    u"WMFSDKVersion",
    u"WMFSDKNeeded",
    u"IsVBR",
    u"WM/ASFPacketCount",
    u"WM/ASFSecurityObjectsSize",
    u"WM/Picture",
    u"WM/StreamTypeInfo",
    u"WM/PeakBitrate",
    u"ASFLeakyBucketPairs",
};
// Reading and writing differ for dates: "WM/Year" reads as RECORDINGDATE, while YEAR is also
// written to "WM/Year" through the extra table, so a YEAR tag reads back as RECORDINGDATE.
constexpr TNamePair kWMA[] = {
    {u"Author", u"ARTIST"},
    {u"Title", u"TITLE"},
    {u"WM/AlbumArtist", u"ALBUMARTIST"},
    {u"WM/Composer", u"COMPOSER"},
    {u"WM/SubTitle", u"SUBTITLE"},
    {u"WM/ModifiedBy", u"MIXARTIST"},
    {u"WM/AlbumTitle", u"ALBUM"},
    {u"Copyright", u"COPYRIGHT"},
    {u"WM/ContentGroupDescription", u"GROUPING"},
    {u"WM/Genre", u"GENRE"},
    {u"WM/ReleaseYear", u"RELEASEDATE"},
    {u"WM/Year", u"RECORDINGDATE"},
    {u"WM/Track", u"TRACK"},
    {u"WM/TrackNumber", u"TRACKNUMBER"},
    {u"WM/PartOfSet", u"DISC"},
    {u"WM/BeatsPerMinute", u"BPM"},
    {u"WM/InitialKey", u"KEY"},
    {u"WM/Conductor", u"CONDUCTOR"},
    {u"WM/Writer", u"LYRICIST"},
    {u"WM/Produced", u"PRODUCED"},
    {u"WM/Studio", u"STUDIO"},
    {u"WM/Publisher", u"PUBLISHER"},
    {u"WM/EncodedBy", u"ENCODEDBY"},
    {u"WM/EncodingSettings", u"SOFTWARESETTINGS"},
    {u"WM/ISRC", u"ISRC"},
    {u"WM/CatalogNo", u"CATALOGNUMBER"},
    {u"WM/SetSubTitle", u"DISCSUBTITLE"},
    {u"WM/PartOfSeries", u"PARTOFSERIES"},
    {u"WM/Language", u"LANGUAGE"},
    {u"WM/Media", u"MEDIA"},
    {u"WM/Producer", u"PRODUCER"},
    {u"WM/Arranger", u"ARRANGER"},
    {u"WM/Engineer", u"ENGINEER"},
    {u"WM/DJMixer", u"DJMIXER"},
    {u"WM/Mixer", u"MIXER"},
    {u"WM/TIPL", u"TIPL"},
    {u"WM/TMCL", u"TMCL"},
    {u"WM/SharedUserRating", u"RATING"},
    {u"WM/Popularity", u"POPULARITY"},
    {u"WM/Quality", u"QUALITY"},
    {u"WM/Mood", u"MOOD"},
    {u"WM/Situation", u"SITUATION"},
    {u"WM/Preference", u"PREFERENCE"},
    {u"Description", u"COMMENT"},
    {u"WM/Lyrics", u"LYRICS"},
    {u"WM/Tempo", u"TEMPO"},
    {u"WM/ArtistSortOrder", u"ARTISTSORT"},
    {u"WM/TitleSortOrder", u"TITLESORT"},
    {u"WM/AlbumArtistSortOrder", u"ALBUMARTISTSORT"},
    {u"WM/AlbumSortOrder", u"ALBUMSORT"},
    {u"WM/OriginalArtist", u"ORIGINALARTIST"},
    {u"WM/OriginalTitle", u"ORIGINALTITLE"},
    {u"WM/OriginalLyricist", u"ORIGINALLYRICIST"},
    {u"WM/OriginalFilename", u"ORIGINALFILENAME"},
    {u"WM/OriginalReleaseYear", u"ORIGINALRELEASEDATE"},
    {u"WM/PromotionURL", u"URL"},
    {u"WM/AuthorURL", u"ARTISTURL"},
    {u"WM/AudioFileURL", u"AUDIOFILEURL"},
    {u"WM/BuyCDURL", u"BUYCDURL"},
    {u"WM/PublisherURL", u"PUBLISHERURL"},
    {u"WM/RadioURL", u"RADIOSTATIONURL"},
    {u"CopyrightURL", u"COPYRIGHTURL"},
    {u"WM/AudioSourceURL", u"OFFICIALAUDIOSOURCEURL"},
    {u"WM/PaymentURL", u"PAYMENTURL"},
    {u"WM/FileOwner", u"FILEOWNER"},
    {u"WM/RadioStationName", u"RADIOSTATIONNAME"},
    {u"WM/RadioStationOwner", u"RADIOSTATIONOWNER"},
    {u"WM/Playcount", u"PLAYCOUNT"},
};
// The track and disc attributes are written under one name each; no name gives "WM/Track".
constexpr TNamePair kWMAReverseExtra[] = {
    {u"WM/TrackNumber", u"TRACK"},
    {u"WM/PartOfSet", u"DISCNUMBER"},
    {u"WM/Year", u"YEAR"},
};

// Taking the array by reference lets the compiler deduce N, so a row can be added to a table
// without keeping a count in step.
template <size_t N>
QString idToName(const TNamePair (&table)[N], const QString &id)
{
    for (const TNamePair &row : table)
        if (id == QStringView(row.id))
            return QString::fromUtf16(row.name);
    // No row matched: the null QString counts as empty, which is what the callers test for.
    return {};
}

// Expects the name already in upper case and does no conversion itself; "Artist" would match
// nothing. When rows share a name, the topmost one gives the identifier.
template <size_t N>
QString nameToId(const TNamePair (&table)[N], const QString &upperName)
{
    for (const TNamePair &row : table)
        if (upperName == QStringView(row.name))
            return QString::fromUtf16(row.id);
    return {};
}

// The extra rows take precedence over the main table. For RIFF, "album" becomes "ALBUM" and
// matches IPRD in the extra table, so the main table, whose first ALBUM row is IALB, is not
// searched.
template <size_t N, size_t M>
QString reverseLookup(const TNamePair (&extra)[M], const TNamePair (&table)[N], const QString &name)
{
    const QString upper = AsciiUpperCase(name);
    const QString id = nameToId(extra, upper);
    // An empty text is the sign for "not found", so an extra row must not have an empty
    // identifier, or the search would go on into the main table.
    return id.isEmpty() ? nameToId(table, upper) : id;
}

} // namespace

QString ID3v2FrameIDToTagName(const TFrameID &frameID)
{
    return idToName(kID3v2, FrameIDToString(frameID));
}

QString MP4AtomToTagName(const TAtomName &atom)
{
    // The rows write the first character of some atoms as U+00A9, so they match only if
    // AtomNameToString renders the byte 0xA9 as that one character.
    return idToName(kMP4, AtomNameToString(atom));
}

QString RIFFINFOIDToTagName(const QString &id)
{
    // Case counts here, and an ID without a row gives the empty text; deleteFormatFields therefore
    // compares the raw ID as well as the mapped name.
    return idToName(kRIFF, id);
}

// There are three outcomes: "Duration" is on the ignored list and gives the empty text, "Author"
// has a row and gives ARTIST, and an attribute found in neither place comes back unchanged. An
// empty result thus means "skip this attribute", not "unknown".
QString WMAAttributeToTagName(const QString &attribute)
{
    for (const char16_t *ignored : kWMAIgnored)
        if (attribute == QStringView(ignored))
            return {};
    const QString name = idToName(kWMA, attribute);
    return name.isEmpty() ? attribute : name;
}

QString TagNameToID3v2FrameID(const QString &name)
{
    return reverseLookup(kID3v2ReverseExtra, kID3v2, name);
}

QString TagNameToMP4Atom(const QString &name)
{
    // The excluded names do have rows in kMP4, for instance PUBLISHER with TPUB, so they must be
    // refused before the lookup finds them. The comparison is exact, hence the upper-casing first;
    // reverseLookup repeats it without effect.
    const QString upper = AsciiUpperCase(name);
    for (const char16_t *excluded : kMP4NoReverse)
        if (upper == QStringView(excluded))
            return {};
    return reverseLookup(kMP4ReverseExtra, kMP4, upper);
}

QString TagNameToRIFFINFOID(const QString &name)
{
    return reverseLookup(kRIFFReverseExtra, kRIFF, name);
}

QString TagNameToWMAAttribute(const QString &name)
{
    const QString id = reverseLookup(kWMAReverseExtra, kWMA, name);
    // The fallback returns the caller's spelling, not the upper-cased one, so a custom field keeps
    // its case when it is written. "discnumber" has an extra row and gives "WM/PartOfSet", which
    // reads back as DISC.
    return id.isEmpty() ? name : id;
}

namespace {
// Item names by picture type, as APEv2 taggers store pictures.
constexpr const char16_t *kAPEv2CoverArtNames[] = {
    u"Cover Art (Other)",
    u"Cover Art (Png Icon)",
    u"Cover Art (Icon)",
    u"Cover Art (Front)",
    u"Cover Art (Back)",
    u"Cover Art (Leaflet)",
    u"Cover Art (Media)",
    u"Cover Art (Lead Artist)",
    u"Cover Art (Artist)",
    u"Cover Art (Conductor)",
    u"Cover Art (Band)",
    u"Cover Art (Composer)",
    u"Cover Art (Lyricist)",
    u"Cover Art (Recording Location)",
    u"Cover Art (During Recording)",
    u"Cover Art (During Performance)",
    u"Cover Art (Video Capture)",
    u"Cover Art (Fish)",
    u"Cover Art (Illustration)",
    u"Cover Art (Band Logotype)",
    u"Cover Art (Publisher Logotype)",
};
} // namespace

int APEv2CoverArtNameToPictureType(const QString &itemName)
{
    // The loop index is the result, so the array's order is part of the format: moving an entry
    // would change the type of pictures already stored.
    for (int type = 0; type < int(std::size(kAPEv2CoverArtNames)); ++type)
        if (SameTextAscii(itemName, QString::fromUtf16(kAPEv2CoverArtNames[type])))
            return type;
    // Zero is also the type of "Cover Art (Other)", so a caller cannot tell an unknown name from
    // that one.
    return 0;
}

QString APEv2PictureTypeToCoverArtName(uint32_t pictureType)
{
    // The parameter is unsigned, so one comparison covers the whole range; a negative number
    // converted to it becomes large and takes the fallback too. A picture of type 21 is stored
    // under entry 3 and reads back as type 3.
    return pictureType < std::size(kAPEv2CoverArtNames) ? QString::fromUtf16(kAPEv2CoverArtNames[pictureType])
                                                        : QString::fromUtf16(kAPEv2CoverArtNames[3]);
}
