/*
 * Keeps one list of common tags and one of pictures beside a tag object for each format, and
 * carries deletions from the tag list over to those objects. Entries are owned by the lists and
 * reach their TTags through Parent, finding their own place by search. Setting a non-empty value
 * changes the list alone, whereas Delete first strips the matching fields from every format and
 * then drops the entry; Remove drops the entry only. Assign copies the loaded format objects and
 * lets LoadTags build the list from them. The closing functions turn MIME types and encoded FLAC
 * picture blocks into the form the picture list uses.
 */
#include "tags/formats2/TagsLibrary.h"

#include "platform/files/FileStream.h"
#include "tags/formats2/Base64Stream.h"
#include "tags/formats2/NamedItems.h"
#include "tags/formats2/TagNameTables.h"

#include <QFileInfo>
#include <optional>

// --- TTag ---

void TTag::Clear()
{
    // Only the texts are emptied; Parent is kept, so the tag still belongs to its list and can
    // still find its index.
    Name.clear();
    Value.clear();
    Language.clear();
    Description.clear();
}

bool TTag::Assign(const TTag *other)
{
    // Clearing comes first, so a null source leaves an empty tag and still counts as success. The
    // source must be a different tag, or its texts would be gone before they are copied.
    Clear();
    if (other) {
        Name = other->Name;
        Value = other->Value;
        Language = other->Language;
        Description = other->Description;
    }
    return true;
}

// Stores each "name=value" entry as two lines, the name and then the value. GetAsList relies on
// this strict pairing.
bool TTag::SetAsList(const QStringList &list)
{
    Value.clear();
    for (const QString &entry : list) {
        // Only the first equals sign splits: "A=b=c" gives the lines "A" and "b=c". An entry
        // without one gives its text and an empty line, which keeps the number of lines even.
        const qsizetype eq = entry.indexOf(u'=');
        Value += (eq < 0 ? entry : entry.left(eq)) + QStringLiteral("\r\n") + (eq < 0 ? QString() : entry.mid(eq + 1))
                 + QStringLiteral("\r\n");
    }
    return true;
}

// Reverses SetAsList: "A\r\n1\r\n" splits into "A", "1" and an empty text, the last is dropped,
// and "A=1" results. An entry stored without an equals sign comes back with one, "A" as "A=",
// because its empty value line is joined like any other.
bool TTag::GetAsList(QStringList &list) const
{
    list.clear();
    QStringList lines = Value.split(QStringLiteral("\r\n"));
    // SetAsList ends the value with a line break: no line follows it.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    // Steps in pairs and stops when no partner is left, so a value with an odd number of lines
    // loses its last line in the list instead of reading past the end.
    for (qsizetype i = 0; i + 1 < lines.size(); i += 2)
        list.append(lines[i] + u'=' + lines[i + 1]);
    return true;
}

// Searches the parent's list for this very object, not for an equal name, since names may repeat.
// The index is worked out on each call because erasing an earlier entry shifts the later ones.
int TTag::Index() const
{
    if (!Parent)
        return -1;
    for (size_t i = 0; i < Parent->Tags.size(); ++i)
        if (Parent->Tags[i].get() == this)
            return int(i);
    return -1;
}

// An index of -1 is turned away by the range check in TTags::Remove. On success the list has
// destroyed this object, so the caller must not use the pointer afterwards.
bool TTag::Remove()
{
    return Parent && Parent->Remove(Index());
}

// Destroys this object like Remove, but has its fields taken out of the format objects first.
bool TTag::Delete()
{
    return Parent && Parent->Delete(Index());
}

// --- TCoverArt ---

void TCoverArt::Clear()
{
    Name.clear();
    Stream.Clear();
    Description.clear();
    MIMEType.clear();
    CoverType = 0;
    PictureFormat = TTagPictureFormat::tpfUnknown;
    Width = Height = ColorDepth = NoOfColors = 0;
}

bool TCoverArt::Assign(const TCoverArt *other)
{
    // As with TTag, a null source gives an empty picture and success, and the source must not be
    // this same picture.
    Clear();
    if (other) {
        Name = other->Name;
        Stream.WriteBytes(other->Stream.Bytes());
        // Writing leaves the position behind the last byte; the rewind lets the next reader start
        // at the beginning of the picture.
        Stream.SetPosition(0);
        CoverType = other->CoverType;
        Description = other->Description;
        MIMEType = other->MIMEType;
        PictureFormat = other->PictureFormat;
        Width = other->Width;
        Height = other->Height;
        ColorDepth = other->ColorDepth;
        NoOfColors = other->NoOfColors;
    }
    return true;
}

int TCoverArt::Index() const
{
    if (!Parent)
        return -1;
    for (size_t i = 0; i < Parent->CoverArts.size(); ++i)
        if (Parent->CoverArts[i].get() == this)
            return int(i);
    return -1;
}

// Unlike deleting a tag, this touches the picture list alone: DeleteCoverArt does not reach into
// the format objects.
bool TCoverArt::Delete()
{
    return Parent && Parent->DeleteCoverArt(Index());
}

// --- TTags: the lists ---

TTags::TTags()
{
    // The settings are copied from kTagsDefaults at construction, each into the format object that
    // uses it.
    FlacTag.PaddingSizeToWrite = kTagsDefaults.PaddingSizeToWrite;
    ID3v2Tag.PaddingToWrite = kTagsDefaults.PaddingSizeToWrite;
    MP4Tag.PaddingToWrite = kTagsDefaults.PaddingSizeToWrite;
    OggVorbisAndOpusTag.PaddingSizeToWrite = kTagsDefaults.PaddingSizeToWrite;
    OggVorbisAndOpusTag.ParsePlayTime = kTagsDefaults.ParseOggPlayTime;
    Clear();
}

TTags::~TTags() = default;

void TTags::Clear()
{
    // Empties the list without the field-by-field removal that Delete does; the format objects are
    // cleared as a whole just below.
    DeleteAllTags();
    DeleteAllCoverArts();
    APEv2Tag.Clear();
    FlacTag.Clear();
    ID3v1Tag.Clear();
    ID3v2Tag.Clear();
    MP4Tag.Clear();
    OggVorbisAndOpusTag.Clear();
    WAVTag.Clear();
    WMATag.Clear();
    SourceAudioAttributes.FreeReaders();
    FileName.clear();
    Loaded = false;
    UnreadableTagTypes = 0;
}

// Deletes every tag of the name, ignoring ASCII case, and returns how many went. With three
// COMMENT tags, the first two deletions run while others of the name remain; the third sees a
// count of 1 and sweeps out whatever the formats still hold under it.
int TTags::Clear(const QString &name)
{
    int deleted = 0;
    // Runs backwards so that an erased entry shifts only entries already visited.
    for (int i = Count() - 1; i >= 0; --i)
        if (SameTextAscii(Tags[size_t(i)]->Name, name) && Delete(i))
            ++deleted;
    return deleted;
}

// Appends without looking for an existing tag of the name, so names can repeat; SetTag is the call
// that reuses one. The returned pointer survives growth of the list, because the vector moves the
// owning pointers and not the tags.
TTag *TTags::Add(const QString &name)
{
    try {
        auto tag = std::make_unique<TTag>(this);
        tag->Name = name;
        Tags.push_back(std::move(tag));
        return Tags.back().get();
    } catch (const std::exception &) {
        return nullptr;
    }
}

// The result is an index, not a yes or no: 0 is a hit, and callers treat a negative number as
// absent.
int TTags::Exists(const QString &name) const
{
    return IndexOfName(Tags, name);
}

TTag *TTags::Tag(const QString &name) const
{
    const int index = Exists(name);
    return index < 0 ? nullptr : Tags[size_t(index)].get();
}

// Delete uses this count to learn whether the tag it is about to drop is the last of its name.
int TTags::TypeCount(const QString &name) const
{
    int count = 0;
    for (const auto &tag : Tags)
        if (SameTextAscii(tag->Name, name))
            ++count;
    return count;
}

QString TTags::GetTag(const QString &name) const
{
    const TTag *tag = Tag(name);
    // A missing tag and a tag with an empty value look the same to the caller; Exists tells them
    // apart.
    return tag ? tag->Value : QString();
}

int TTags::SetTag(const QString &name, const QString &value)
{
    // Setting an empty value means deletion: every tag of the name goes, along with its fields in
    // the formats, and -1 says that no entry is left.
    if (value.isEmpty()) {
        Clear(name);
        return -1;
    }
    int index = Exists(name);
    if (index < 0) {
        Add(name);
        // Add appends, so the new tag is the last entry.
        index = Count() - 1;
    }
    Tags[size_t(index)]->Value = value;
    return index;
}

int TTags::SetList(const QString &name, const QStringList &list)
{
    // A temporary tag that serves only to format the list as text and does not enter Tags. An
    // empty list gives an empty value, which SetTag takes as a request to delete the name.
    TTag scratch(this);
    scratch.SetAsList(list);
    return SetTag(name, scratch.Value);
}

// Collects the distinct values of all tags of the name in list order. Case is ignored, so "Rock",
// "rock" and "Pop" give "Rock" and "Pop"; the spelling met first stays.
bool TTags::GetMultipleList(const QString &name, QStringList &list) const
{
    list.clear();
    for (const auto &tag : Tags)
        if (SameTextAscii(tag->Name, name) && !ItemAlreadyOnList(list, tag->Value))
            list.append(tag->Value);
    return !list.isEmpty();
}

bool TTags::ItemAlreadyOnList(const QStringList &list, const QString &text)
{
    for (const QString &line : list)
        if (SameTextAscii(line, text))
            return true;
    return false;
}

bool TTags::Delete(int index)
{
    if (index < 0 || index >= Count())
        return false;
    const TTag &tag = *Tags[size_t(index)];
    // Has to run before the erase: tag refers into the list entry, and the count of 1 means "last
    // of its name" only while the entry itself is still counted.
    deleteFormatFields(tag, TypeCount(tag.Name) == 1);
    Tags.erase(Tags.begin() + index);
    return true;
}

// Deletes a single tag, where Clear with a name deletes them all. An unknown name gives a negative
// index, which the other overload answers with false.
bool TTags::Delete(const QString &name)
{
    return Delete(Exists(name));
}

// Drops the list entry only; the format objects keep their fields.
bool TTags::Remove(int index)
{
    if (index < 0 || index >= Count())
        return false;
    Tags.erase(Tags.begin() + index);
    return true;
}

void TTags::RemoveEmptyTags()
{
    // Goes backwards because Delete shifts the entries behind the erased one. It is Delete and not
    // Remove, so the formats lose the fields too.
    for (int i = Count() - 1; i >= 0; --i)
        if (Tags[size_t(i)]->Value.isEmpty())
            Delete(i);
}

void TTags::DeleteAllTags()
{
    Tags.clear();
    Tags.reserve(kTagListBlock);
}

void TTags::ReSetAlreadyParsedState()
{
    for (const auto &tag : Tags)
        tag->AlreadyParsed = false;
    for (const auto &picture : CoverArts)
        picture->AlreadyParsed = false;
}

// --- TTags: pictures ---

TCoverArt *TTags::CoverArt(const QString &name) const
{
    // Picture names are compared exactly, case included, unlike tag names.
    for (const auto &picture : CoverArts)
        if (picture->Name == name)
            return picture.get();
    return nullptr;
}

TCoverArt *TTags::AddCoverArt(const QString &name)
{
    try {
        auto picture = std::make_unique<TCoverArt>(this);
        picture->Name = name;
        // A placeholder text; the overload that takes a file name replaces it with the file's
        // name.
        picture->Description = QStringLiteral("No description");
        CoverArts.push_back(std::move(picture));
        return CoverArts.back().get();
    } catch (const std::exception &) {
        return nullptr;
    }
}

TCoverArt *TTags::AddCoverArt(const QString &name, TStream &stream, const QString &mimeType)
{
    TCoverArt *picture = AddCoverArt(name);
    if (!picture)
        return nullptr;
    picture->MIMEType = mimeType;
    picture->PictureFormat = MIMETypeToPictureFormat(mimeType);
    // The whole stream is copied wherever its position stood. The file overload depends on this,
    // having already read four bytes to identify the type.
    stream.SetPosition(0);
    picture->Stream.CopyFrom(stream, stream.Size());
    picture->Stream.SetPosition(0);
    return picture;
}

// Identifies the picture by its first bytes and not by the file extension. Content it does not
// recognise is still added, with an empty MIME type and an unknown format; a file that does not
// exist gives nullptr.
TCoverArt *TTags::AddCoverArt(const QString &name, const QString &fileName)
{
    const QFileInfo info(fileName);
    if (!info.exists())
        return nullptr;
    TFileStream file(fileName, TFileMode::fmOpenRead);
    // Four bytes are enough for the longest signature tested, and the TIFF tests compare all four.
    // Those two are built with an explicit length because they contain a zero byte, at which a
    // plain C string would end: "MM\x00\x2A" would shrink to "MM".
    const QByteArray head = file.ReadBytes(4);
    QString mimeType;
    if (head.startsWith("\xFF\xD8"))
        mimeType = QStringLiteral("image/jpeg");
    else if (head.startsWith("\x89\x50"))
        mimeType = QStringLiteral("image/png");
    else if (head.startsWith("GI"))
        mimeType = QStringLiteral("image/gif");
    else if (head.startsWith("BM"))
        mimeType = QStringLiteral("image/bmp");
    else if (head == QByteArray("II\x2A\x00", 4) || head == QByteArray("MM\x00\x2A", 4))
        mimeType = QStringLiteral("image/tiff");
    TCoverArt *picture = AddCoverArt(name, file, mimeType);
    if (picture)
        picture->Description = info.fileName();
    return picture;
}

bool TTags::DeleteCoverArt(int index)
{
    if (index < 0 || index >= CoverArtCount())
        return false;
    CoverArts.erase(CoverArts.begin() + index);
    return true;
}

void TTags::DeleteAllCoverArts()
{
    CoverArts.clear();
    CoverArts.reserve(kCoverArtListBlock);
}

// --- TTags: deleting a tag's fields from the formats ---

namespace {

// Clears the broadcast-extension or cart field the name stands for; false for other names.
bool clearBroadcastField(TWAVTag &wav, const QString &name)
{
    // Names are matched ignoring ASCII case.
    const auto is = [&](const char *field) { return SameTextAscii(name, QString::fromLatin1(field)); };
    TBEXT &b = wav.BEXT;
    if (is("BEXT Description"))
        b.SetDescription({});
    else if (is("BEXT Originator"))
        b.SetOriginator({});
    else if (is("BEXT OriginatorReference"))
        b.SetOriginatorReference({});
    else if (is("BEXT OriginationDate"))
        b.SetOriginationDate({});
    else if (is("BEXT OriginationTime"))
        b.SetOriginationTime({});
    else if (is("BEXT UMID"))
        b.SetUMID({});
    else if (is("BEXT CodingHistory"))
        b.SetCodingHistory({});
    else if (is("BEXT TimeReference"))
        b.SetTimeReference(0);
    else if (is("BEXT Version"))
        b.SetVersion(0);
    else if (is("BEXT LoudnessValue"))
        b.SetLoudnessValue(0);
    else if (is("BEXT LoudnessRange"))
        b.SetLoudnessRange(0);
    else if (is("BEXT MaxTruePeakLevel"))
        b.SetMaxTruePeakLevel(0);
    else if (is("BEXT MaxMomentaryLoudness"))
        b.SetMaxMomentaryLoudness(0);
    else if (is("BEXT MaxShortTermLoudness"))
        b.SetMaxShortTermLoudness(0);
    else {
        // CART names are tried in turn: the table of named texts, then the two single fields, then
        // the numbered post timers.
        TCART &c = wav.CART;
        for (const TCART::TNamedText &t : TCART::kNamedTexts)
            if (is(t.name)) {
                c.SetText(t.field, {});
                return true;
            }
        if (is("CART TagText"))
            c.SetTagText({});
        else if (is("CART LevelReference"))
            c.SetLevelReference(0);
        else {
            // Builds "CART PostTimer0", "CART PostTimer1" and so on up to kPostTimerCount - 1 and
            // compares each with the name.
            for (int i = 0; i < TCART::kPostTimerCount; ++i)
                if (is(qPrintable(QStringLiteral("CART PostTimer%1").arg(i)))) {
                    c.ClearPostTimer(i);
                    return true;
                }
            // Tells deleteFormatFields that the name is no broadcast field, so that it goes on to
            // the INFO items; true makes it skip them, even if the field was already empty.
            return false;
        }
    }
    return true;
}

// The items of the name whose text (as textOf gives it, the common tag's view) is the value,
// or with everyOne every item of the name.
template <typename Frames, typename TextOf>
void deleteItems(Frames &frames, const QString &name, const QString &value, bool everyOne, TextOf &&textOf)
{
    // Backwards, so that erasing does not disturb the indices still to come. With everyOne set,
    // the text is not even fetched.
    for (int i = int(frames.size()) - 1; i >= 0; --i) {
        auto &item = *frames[size_t(i)];
        if (SameTextAscii(item.Name, name) && (everyOne || SameTextAscii(textOf(item), value)))
            frames.erase(frames.begin() + i);
    }
}

template <typename Frames>
void deleteItems(Frames &frames, const QString &name, const QString &value, bool everyOne)
{
    // The usual view of an item is GetAsText; APEv2 frames call the longer overload with
    // GetAsLines instead.
    deleteItems(frames, name, value, everyOne, [](auto &item) { return item.GetAsText(); });
}

// The frames of the tag's frame ID. A comment or lyrics frame is one of several, told apart by
// language and description: while other tags of the name remain, only the tag's own goes. Every
// other kind is written from all tags of its name at the next save, so all its frames go.
void deleteID3v2Frames(TID3v2Tag &id3v2, const QString &frameID, const TTag &tag, bool lastOfName)
{
    // With two artist tags and one deleted, all TPE1 frames go and the save restores the survivor.
    // With two comments, only the frame belonging to the deleted tag may go.
    if (lastOfName || ID3v2FrameKind(StringToFrameID(frameID)) != 3)
        TTags::ClearAllID3v2FramesByID(id3v2, frameID);
    else
        TTags::ClearID3v2ContentFrames(id3v2, frameID, tag);
}

} // namespace

// Works on the format objects in memory, one format after the other. Both tag and its value are
// references into the list, so the entry has to exist until this returns.
void TTags::deleteFormatFields(const TTag &tag, bool lastOfName)
{
    // The comparisons with literals below are exact and need the upper-cased name; those through
    // SameTextAscii take the name as it is.
    const QString upper = AsciiUpperCase(tag.Name);
    const QString &value = tag.Value;

    // The list's last tag of a name takes every field of the name with it, whatever its text: a
    // field of another format that the list did not show would come back at the next load.
    deleteItems(APEv2Tag.Frames, tag.Name, value, lastOfName, [](TAPEv2Frame &item) { return item.GetAsLines(); });
    deleteItems(FlacTag.Tags, tag.Name, value, lastOfName);
    deleteItems(OggVorbisAndOpusTag.Frames, tag.Name, value, lastOfName);

    // ID3v1 has a single place for each of these, so there is no value to match and no second item
    // to spare. A track of 0 stands for no track number.
    if (upper == u"TITLE")
        ID3v1Tag.Title.clear();
    else if (upper == u"ARTIST")
        ID3v1Tag.Artist.clear();
    else if (upper == u"ALBUM")
        ID3v1Tag.Album.clear();
    else if (upper == u"YEAR")
        ID3v1Tag.Year.clear();
    else if (upper == u"COMMENT")
        ID3v1Tag.Comment.clear();
    else if (upper == u"GENRE")
        ID3v1Tag.Genre.clear();
    else if (upper == u"TRACKNUMBER" || upper == u"TRACK")
        ID3v1Tag.Track = 0;

    // All user-defined frames share one frame ID, so the ID cannot tell them apart: the tag's name
    // is looked for in the frame's description. While other tags of the name remain, the content
    // has to match as well.
    if (tag.ExtTagType == TExtTagType::ettTXXX || tag.ExtTagType == TExtTagType::ettWXXX) {
        const bool txxx = tag.ExtTagType == TExtTagType::ettTXXX;
        ID3v2Tag.DeleteFramesWhere([&](int i) {
            if (!FrameIDEqualsString(ID3v2Tag.Frames[size_t(i)]->ID,
                                     txxx ? QStringLiteral("TXXX") : QStringLiteral("WXXX")))
                return false;
            QString description;
            const QString content = txxx ? ID3v2Tag.GetUnicodeUserDefinedTextInformation(i, description)
                                         : ID3v2Tag.GetUnicodeUserDefinedURLLink(i, description);
            return SameTextAscii(description, tag.Name) && (lastOfName || SameTextAscii(content, value));
        });
    } else if (const QString frameID = TagNameToID3v2FrameID(upper); !frameID.isEmpty()) {
        deleteID3v2Frames(ID3v2Tag, frameID, tag, lastOfName);
    }

    // Every atom of the name: the next save writes the remaining tags of the name again.
    if (upper == u"GENRE")
        MP4Tag.SetGenre(QString()); // numbered and text genres alike
    else if (const QString atom = TagNameToMP4Atom(upper); !atom.isEmpty())
        MP4Tag.DeleteAllAtoms(AtomName(atom));
    // A name with a Windows Media field loses that field too, or the tag would come back.
    if (TMP4Tag::IsCommonXtraName(tag.Name))
        MP4Tag.SetCommon(tag.Name, QStringLiteral("com.apple.iTunes"), QString());
    else
        while (
            MP4Tag.DeleteAtomCommon(AtomName(QStringLiteral("----")), tag.Name, QStringLiteral("com.apple.iTunes"))) {
        }

    // RIFF items carry INFO IDs, not common names: every item whose ID maps to the name goes,
    // so that a deleted tag does not come back on the next load.
    if (!clearBroadcastField(WAVTag, tag.Name))
        for (int i = WAVTag.Count() - 1; i >= 0; --i) {
            // A reference into the frame, valid only until DeleteFrame removes it.
            const QString &id = WAVTag.Frames[size_t(i)]->Name;
            // Deleting ALBUM takes both IALB and IPRD items, although only IPRD is written for it.
            // The second comparison catches a tag named after the raw ID itself.
            if (RIFFINFOIDToTagName(id) == upper || id == upper)
                WAVTag.DeleteFrame(i);
        }

    // The zero-based "WM/Track" would give the track number back on the next load.
    const QString attribute = TagNameToWMAAttribute(upper);
    // Either name maps to "WM/TrackNumber", so "WM/Track" would not be matched by the attribute
    // and needs this separate test.
    const bool track = upper == u"TRACKNUMBER" || upper == u"TRACK";
    // Goes by name alone, whatever the value. For a name without a row the attribute is the
    // upper-cased name, "MYFIELD" for "MyField", which is why the comparison ignores case.
    for (int i = WMATag.Count() - 1; i >= 0; --i) {
        const QString &name = WMATag.Frames[size_t(i)]->Name;
        if (SameTextAscii(name, attribute) || (track && name == u"WM/Track"))
            WMATag.DeleteFrame(i);
    }
}

// --- TTags: copying and size ---

bool TTags::Assign(TTags &source)
{
    // Formats the source has not loaded are skipped below and stay as cleared here. The source
    // must be another object, since its contents would be lost at this point.
    Clear();
    try {
        FileName = source.FileName;
        Loaded = source.Loaded;
        UnreadableTagTypes = source.UnreadableTagTypes;
        if (source.APEv2Tag.Loaded)
            APEv2Tag.Assign(source.APEv2Tag);
        if (source.FlacTag.Loaded)
            FlacTag.Assign(source.FlacTag);
        if (source.ID3v1Tag.Loaded)
            ID3v1Tag.Assign(source.ID3v1Tag);
        if (source.ID3v2Tag.Loaded)
            ID3v2Tag.Assign(source.ID3v2Tag);
        if (source.MP4Tag.Loaded())
            MP4Tag.Assign(source.MP4Tag);
        if (source.OggVorbisAndOpusTag.Loaded)
            OggVorbisAndOpusTag.Assign(source.OggVorbisAndOpusTag);
        if (source.WAVTag.Loaded)
            WAVTag.Assign(source.WAVTag);
        if (source.WMATag.Loaded)
            WMATag.Assign(&source.WMATag);
        // The source's tag and picture lists are not copied, so this has to come last, once the
        // format objects it works from are in place.
        LoadTags();
        return true;
    } catch (const std::exception &) {
        // Nothing is rolled back: after a failure the object may hold some of the formats and not
        // the others.
        return false;
    }
}

// Adds up the loaded formats only. ID3v2 and WAV contribute the size held in their Size member,
// ID3v1 a constant, and the others a figure calculated at the time of the call.
int64_t TTags::Size()
{
    int64_t size = 0;
    if (APEv2Tag.Loaded)
        size += APEv2Tag.CalculateTagSize();
    // Each format as its own object computes it: the comment block with the other blocks and
    // the padding, the item list, the comment packet with its padding.
    if (FlacTag.Loaded)
        size += FlacTag.CalculateTagSize(true);
    if (ID3v1Tag.Loaded)
        size += kID3v1TagSize;
    if (ID3v2Tag.Loaded)
        size += ID3v2Tag.Size;
    if (MP4Tag.Loaded())
        size += int64_t(MP4Tag.CalculateSize());
    if (OggVorbisAndOpusTag.Loaded)
        size += OggVorbisAndOpusTag.CalculateTagSize(true);
    if (WAVTag.Loaded)
        size += WAVTag.Size;
    if (WMATag.Loaded)
        size += WMATag.CalculateTagSize();
    return size;
}

// --- pictures as other formats describe them ---

TTagPictureFormat MIMETypeToPictureFormat(const QString &mimeType)
{
    if (SameTextAscii(mimeType, QStringLiteral("image/gif")))
        return TTagPictureFormat::tpfGIF;
    if (SameTextAscii(mimeType, QStringLiteral("image/bmp")))
        return TTagPictureFormat::tpfBMP;
    if (SameTextAscii(mimeType, QStringLiteral("image/png")))
        return TTagPictureFormat::tpfPNG;
    // Accepts "image/jpg" beside the registered "image/jpeg", as both spellings occur.
    if (SameTextAscii(mimeType, QStringLiteral("image/jpeg")) || SameTextAscii(mimeType, QStringLiteral("image/jpg")))
        return TTagPictureFormat::tpfJPEG;
    return TTagPictureFormat::tpfUnknown;
}

// Undoes two layers: the text is Base64, and the bytes inside form a FLAC picture block. The
// block's description goes to info and the bare image bytes to pictureStream.
bool DecodeMetaDataBlockPicture(const QString &text, TStream &pictureStream, TMetaDataBlockPictureInfo &info)
{
    // Resets info first, so a caller that reuses it does not find the previous picture's values
    // when the text cannot be decoded.
    info = TMetaDataBlockPictureInfo();
    try {
        // Base64 uses ASCII characters only, so Latin-1 gives one byte for each character.
        TMemoryStream encoded(text.toLatin1());
        TMemoryStream decoded;
        DecodeBase64Stream(encoded, decoded);
        TFlacTagCoverArtInfo block;
        if (!ReadFlacPicture(decoded.Bytes(), block))
            return false;
        info.PictureType = block.PictureType;
        info.MIMEType = block.MIMEType;
        info.Description = block.Description;
        info.Width = block.Width;
        info.Height = block.Height;
        info.ColorDepth = block.ColorDepth;
        info.NoOfColors = block.NoOfColors;
        info.SizeOfPictureData = block.SizeOfPictureData;
        // Nothing empties pictureStream beforehand, so the caller should pass an empty one. It is
        // then rewound for reading.
        pictureStream.WriteBuffer(block.PictureData, block.SizeOfPictureData);
        pictureStream.SetPosition(0);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}
