/*
 * Merges the tags read by each format's own reader into the common list and picture list of TTags.
 * Most merges run twice over a format's items: the first pass removes the common tags whose names
 * the format supplies, the second appends its values, so a format merged later wins over one
 * merged earlier, and several values of one name survive. Pictures are replaced as a whole set
 * when the format holds any. ParseCoverArts and OnlyParseCoverArts narrow the merges that test
 * them. The Load...CoverArts methods take a tag as argument and only append pictures, so clearing
 * old ones is left to their caller.
 */
#include "tags/formats2/TagsMerge.h"

#include "tags/formats1/ID3v2Text.h"
#include "tags/formats2/TagNameTables.h"

#include <QSet>
#include <algorithm>
#include <cmath>

namespace {

const QString kTrackNumber = QStringLiteral("TRACKNUMBER");
const QString kTotalTracks = QStringLiteral("TOTALTRACKS");
const QString kDiscNumber = QStringLiteral("DISCNUMBER");
const QString kTotalDiscs = QStringLiteral("TOTALDISCS");

// Either spelling may carry a pair such as "3/12". The split halves go under kTrackNumber and
// kTotalTracks, whichever spelling the item used.
bool isTrackName(const QString &name)
{
    return SameTextAscii(name, kTrackNumber) || SameTextAscii(name, QStringLiteral("TRACK"));
}

bool isDiscName(const QString &name)
{
    return SameTextAscii(name, kDiscNumber) || SameTextAscii(name, QStringLiteral("DISC"));
}

// Values under these names are lists, so callers move them with GetAsList and SetAsList instead of
// copying the plain text.
bool isListName(const QString &name)
{
    return SameTextAscii(name, QStringLiteral("TIPL")) || SameTextAscii(name, QStringLiteral("TMCL"));
}

} // namespace

// Removes every tag of the name, not just the first, since several values of one name stand as
// several tags.
void TTags::removeTags(const QString &name)
{
    // Runs from the end because Remove shifts the later tags down: going upwards, the tag after a
    // removed one would be skipped.
    for (int i = Count() - 1; i >= 0; --i)
        if (SameTextAscii(Tags[size_t(i)]->Name, name))
            Remove(i);
}

// Splits "3/12" into number "3" and total "12". The value must contain a slash, which callers test
// first: without one, left(-1) and mid(0) would both give the whole text, and the total would
// repeat the number. Only an existing total is replaced here; the old number tags are the business
// of the caller's removal pass.
void TTags::appendNumberPair(const QString &numberName, const QString &totalName, const QString &value)
{
    // The first slash splits, so anything after it, further slashes included, lands in the total.
    // "3/" gives an empty total.
    const qsizetype slash = value.indexOf(u'/');
    Add(numberName)->Value = value.left(slash);
    // From the list only: a merge runs over the format's items and must not change them.
    Remove(Exists(totalName));
    Add(totalName)->Value = value.mid(slash + 1);
}

// Numbers from the pictures already held: with two in the list the result is "Cover art 3". It has
// to be called before AddCoverArt, or the new picture would count itself.
QString TTags::nextCoverArtName() const
{
    return QStringLiteral("Cover art %1").arg(CoverArtCount() + 1);
}

// --- APEv2, FLAC and Ogg: item names are the common names ---

namespace {

// An item's text as the front shows it.
struct PlainText {
    // The call operator is the template, not the struct, so one default reader serves the item
    // types of both FLAC and Ogg.
    template <typename Item>
    QString operator()(Item &item) const
    {
        return item.GetAsText();
    }
};

// APEv2 separates the several values of an item by a zero byte: they are shown one a line,
// as the several values of an ID3v2.4 frame are.
struct APEv2Values {
    QString operator()(TAPEv2Frame &item) const { return item.GetAsLines(); }
};

// Appends the text items of a list whose item names are the common names.
template <typename Items, typename IsText, typename TextOf>
void appendNamedItems(TTags &tags, Items &items, IsText isText, TextOf textOf,
                      void (TTags::*numberPair)(const QString &, const QString &, const QString &))
{
    // Adds without looking for tags of the same name: two ARTIST items become two ARTIST tags.
    // That relies on the removal in mergeNamedItems having finished for the whole list.
    for (auto &item : items) {
        if (!isText(*item))
            continue;
        const QString text = textOf(*item);
        if (isTrackName(item->Name) && text.contains(u'/')) {
            (tags.*numberPair)(kTrackNumber, kTotalTracks, text);
        } else if (isListName(item->Name)) {
            // The list goes across as a list, so that the common tag builds its own text form of
            // the entries.
            QStringList list;
            item->GetAsList(list);
            tags.Add(item->Name)->SetAsList(list);
        } else {
            tags.Add(item->Name)->Value = text;
        }
    }
}

// The private TTags steps a merge pass needs, handed over by the member that runs it.
struct NamedMergeSteps {
    void (TTags::*removeTags)(const QString &);
    void (TTags::*numberPair)(const QString &, const QString &, const QString &);
};

// One merge pass over a list whose item names are the common names: drops the common tags
// its text items replace, resets the pictures when the list holds any, appends its text items.
template <typename Items, typename IsText, typename TextOf = PlainText>
void mergeNamedItems(TTags &tags, Items &items, IsText isText, bool hasCoverArt, const NamedMergeSteps &steps,
                     TextOf textOf = {})
{
    // Removal covers the whole list before anything is appended. In a single loop the second of
    // two items with the same name would delete the tag the first had just added.
    if (!tags.OnlyParseCoverArts)
        for (const auto &item : items)
            if (isText(*item))
                (tags.*steps.removeTags)(item->Name);
    // Runs in picture-only mode too, and also when pictures are not parsed. The new pictures are
    // not added here: the calling member appends them after this pass.
    if (hasCoverArt)
        tags.DeleteAllCoverArts();
    if (!tags.OnlyParseCoverArts)
        appendNamedItems(tags, items, isText, textOf, steps.numberPair);
}

// Gives false for an empty list, which leaves the pictures of formats merged earlier in place.
template <typename Items>
bool holdsCoverArt(const Items &items)
{
    return std::ranges::any_of(items, [](const auto &item) { return item->IsCoverArt(); });
}

// FLAC and Ogg describe a picture with the same fields.
template <typename Info>
void takePictureInfo(TCoverArt &picture, const Info &info)
{
    // Info types need only share these field names; the template ties FLAC's and Ogg's structs
    // together without a common base.
    picture.CoverType = info.PictureType;
    picture.MIMEType = info.MIMEType;
    picture.Description = info.Description;
    picture.Width = info.Width;
    picture.Height = info.Height;
    picture.ColorDepth = info.ColorDepth;
    picture.NoOfColors = info.NoOfColors;
    // The format comes from the picture's bytes, not from the stated MIME type, so the stream must
    // be filled before this function is called.
    picture.PictureFormat = PictureStreamType(&picture.Stream);
}

} // namespace

// The merge has to come first: it deletes the old pictures, and would delete the new ones as well
// if they were added before it.
void TTags::LoadAPEv2Tags()
{
    // Only text items remove and replace common tags. Binary items, pictures among them, leave the
    // text tags alone.
    const auto isText = [](const TAPEv2Frame &f) { return f.Format == TAPEv2FrameFormat::ffText; };
    mergeNamedItems(*this, APEv2Tag.Frames, isText, holdsCoverArt(APEv2Tag.Frames),
                    {&TTags::removeTags, &TTags::appendNumberPair}, APEv2Values());
    if (ParseCoverArts)
        LoadAPEv2CoverArts(APEv2Tag);
}

// Appends the pictures of the given tag, which need not be the member APEv2Tag, and tells whether
// it added any. It neither tests ParseCoverArts nor clears earlier pictures.
bool TTags::LoadAPEv2CoverArts(TAPEv2Tag &tag)
{
    bool added = false;
    for (int i = 0; i < tag.Count(); ++i) {
        TAPEv2Frame &item = *tag.Frames[size_t(i)];
        if (item.Format != TAPEv2FrameFormat::ffBinary || !item.IsCoverArt())
            continue;
        TCoverArt *picture = AddCoverArt(item.Name);
        // The call reports the format through this variable, and the switch turns it into both the
        // MIME type and the common format value, so the two agree.
        TAPEv2PictureFormat format = TAPEv2PictureFormat::pfUnknown;
        tag.GetCoverArtFromFrame(i, picture->Stream, format, picture->Description);
        switch (format) {
        case TAPEv2PictureFormat::pfJPEG:
            picture->MIMEType = QStringLiteral("image/jpeg");
            picture->PictureFormat = TTagPictureFormat::tpfJPEG;
            break;
        case TAPEv2PictureFormat::pfPNG:
            picture->MIMEType = QStringLiteral("image/png");
            picture->PictureFormat = TTagPictureFormat::tpfPNG;
            break;
        case TAPEv2PictureFormat::pfBMP:
            picture->MIMEType = QStringLiteral("image/bmp");
            picture->PictureFormat = TTagPictureFormat::tpfBMP;
            break;
        case TAPEv2PictureFormat::pfGIF:
            picture->MIMEType = QStringLiteral("image/gif");
            picture->PictureFormat = TTagPictureFormat::tpfGIF;
            break;
        // For an unknown format the MIME type and picture format stay as AddCoverArt left them;
        // the picture itself is kept.
        default: break;
        }
        // Pictures are stored under "Cover Art (Front)" and the like, not under the ID3v2
        // descriptions: both name forms give their type back.
        const int type = StringToID3v2PictureType(item.Name);
        // A result of 0 from the ID3v2 lookup counts as "no match" and sends the name to the APEv2
        // lookup. Any other value is taken as it is.
        picture->CoverType = uint32_t(type != 0 ? type : APEv2CoverArtNameToPictureType(item.Name));
        added = true;
    }
    return added;
}

// Works as the APEv2 merge does, but asks the tag for its picture count, as FLAC pictures are
// counted apart from the text comments in Tags.
void TTags::LoadFlacTags()
{
    const auto isText = [](const TVorbisComment &c) { return c.Format == TVorbisCommentFormat::vcfText; };
    mergeNamedItems(*this, FlacTag.Tags, isText, FlacTag.CoverArtCount() > 0,
                    {&TTags::removeTags, &TTags::appendNumberPair});
    if (ParseCoverArts)
        LoadFlacCoverArts(FlacTag);
}

// Appends the given tag's pictures and returns true when it holds at least one. Names are numbered
// by position in this tag, starting at 1, not by the pictures already in the list.
bool TTags::LoadFlacCoverArts(TFlacTag &tag)
{
    bool added = false;
    for (int i = 0; i < tag.CoverArtCount(); ++i) {
        TCoverArt *picture = AddCoverArt(QStringLiteral("Cover art %1").arg(i + 1));
        // Declared inside the loop so that no field of one picture carries over to the next.
        TFlacTagCoverArtInfo info;
        QByteArray bytes;
        // The picture's bytes are copied once, straight into the picture's own stream.
        if (tag.GetCoverArtInfo(i, info, &bytes))
            picture->Stream.SetBytes(bytes);
        // Stands after the stream is set because it detects the picture format from those bytes.
        takePictureInfo(*picture, info);
        added = true;
    }
    return added;
}

// Pictures are comments within Frames here, so the same list is searched for them and merged for
// its text.
void TTags::LoadOggVorbisAndOpusTags()
{
    const auto isText = [](const TOpusTagFrame &f) { return f.Format == TOpusTagFrameFormat::otffText; };
    mergeNamedItems(*this, OggVorbisAndOpusTag.Frames, isText, holdsCoverArt(OggVorbisAndOpusTag.Frames),
                    {&TTags::removeTags, &TTags::appendNumberPair});
    if (ParseCoverArts)
        LoadOggVorbisAndOpusCoverArts(OggVorbisAndOpusTag);
}

// Keeps the comment's own name as the picture's name. Like the FLAC counterpart, it appends
// without clearing and leaves the ParseCoverArts test to the caller.
bool TTags::LoadOggVorbisAndOpusCoverArts(TOpusTag &tag)
{
    bool added = false;
    for (int i = 0; i < tag.Count(); ++i) {
        TOpusTagFrame &comment = *tag.Frames[size_t(i)];
        if (!comment.IsCoverArt())
            continue;
        TCoverArt *picture = AddCoverArt(comment.Name);
        TOpusVorbisCoverArtInfo info;
        // Fills both the stream and the info, so it must precede takePictureInfo, which reads the
        // two together.
        tag.GetCoverArtFromFrame(i, picture->Stream, info);
        takePictureInfo(*picture, info);
        added = true;
    }
    return added;
}

// --- ID3v1 ---

void TTags::LoadID3v1Tags()
{
    // Replaces a common tag only when ID3v1 has a value for it. An empty field leaves the value of
    // a format merged earlier, and removal and adding can sit together because each name occurs
    // once.
    const auto take = [this](const QString &name, const QString &value) {
        if (value.isEmpty())
            return;
        removeTags(name);
        Add(name)->Value = value;
    };
    take(QStringLiteral("TITLE"), ID3v1Tag.Title);
    take(QStringLiteral("ARTIST"), ID3v1Tag.Artist);
    take(QStringLiteral("ALBUM"), ID3v1Tag.Album);
    take(QStringLiteral("YEAR"), ID3v1Tag.Year);
    take(QStringLiteral("COMMENT"), ID3v1Tag.Comment);
    // Track 0 means no track is given, so existing track tags stay. Otherwise the "TRACK" spelling
    // is cleared here and take clears TRACKNUMBER, leaving one track tag.
    if (ID3v1Tag.Track != 0) {
        removeTags(QStringLiteral("TRACK"));
        take(kTrackNumber, QString::number(ID3v1Tag.Track));
    }
    take(QStringLiteral("GENRE"), ID3v1Tag.Genre);
    Loaded = true;
}

// --- ID3v2 ---

namespace {

const QString kTXXX = QStringLiteral("TXXX");
const QString kWXXX = QStringLiteral("WXXX");
const QString kThreeBlanks = QStringLiteral("   ");

// All values joined by CR LF, without trailing control characters (a single one stays).
QString id3v2Text(const TID3v2Tag &tag, int index)
{
    // Empty last values leave line ends behind after the join: "Rock" and "" give "Rock" with CR
    // LF, and the loop below cuts it back to "Rock". The size test keeps one character, so a text
    // made only of control characters shrinks to its first.
    QStringList values;
    tag.GetUnicodeTextMultiple(index, values);
    QString text = values.join(QStringLiteral("\r\n"));
    while (text.size() >= 2 && text.back().unicode() < 32)
        text.chop(1);
    return text;
}

} // namespace

// Merges in two passes over the frames: the first finds the names this tag supplies and removes
// them, the second adds the values. Removing and adding in one pass would lose earlier values of
// repeated frames. Note that the merge also deletes some frames from ID3v2Tag itself.
void TTags::LoadID3v2Tags()
{
    if (!OnlyParseCoverArts) {
        // Sample caches and encoder facts of the old audio would be wrong after a save.
        for (const char *id : {"SESC", "SEFC", "SEBR"})
            while (ID3v2Tag.DeleteFrame(QString::fromLatin1(id))) {
            }
        // Starts only after the deletions above, since they change the frame indexes. User-defined
        // frames have no name in the table, so their description serves as the tag name; the value
        // these calls return is not needed yet.
        for (int i = 0; i < ID3v2Tag.FrameCount(); ++i) {
            const TFrameID &id = ID3v2Tag.Frames[size_t(i)]->ID;
            const QString name = ID3v2FrameIDToTagName(id);
            QString description;
            if (!name.isEmpty()) {
                removeTags(name);
            } else if (FrameIDEqualsString(id, kTXXX)) {
                ID3v2Tag.GetUnicodeUserDefinedTextInformation(i, description);
                removeTags(description);
            } else if (FrameIDEqualsString(id, kWXXX)) {
                ID3v2Tag.GetUnicodeUserDefinedURLLink(i, description);
                removeTags(description);
            }
        }
    }
    // Old pictures go even when ParseCoverArts is off. A tag without APIC frames keeps the
    // pictures of earlier formats.
    if (ID3v2Tag.FrameTypeCount(QStringLiteral("APIC")) > 0)
        DeleteAllCoverArts();

    // The names that text frames gave tags so far: pass 1 removed all others of these names.
    QSet<QString> textNames;
    for (int i = 0; i < ID3v2Tag.FrameCount(); ++i) {
        const TFrameID id = ID3v2Tag.Frames[size_t(i)]->ID;
        if (FrameIDEqualsString(id, QStringLiteral("APIC"))) {
            // Appended straight from the frame, not through LoadID3v2CoverArts, so pictures and
            // text share one pass and keep frame order.
            if (ParseCoverArts)
                appendID3v2Picture(ID3v2Tag, i);
            continue;
        }
        if (OnlyParseCoverArts)
            continue;
        const QString name = ID3v2FrameIDToTagName(id);
        // Handled before the general path because the stored genre text needs converting. It also
        // stays out of textNames, so a second genre frame becomes a tag of its own instead of
        // joining the first.
        if (name == u"GENRE") {
            Add(name)->Value = ID3v2GenreToString(ID3v2Tag.GetUnicodeText(i));
            continue;
        }
        if (name.isEmpty()) {
            QString description;
            if (FrameIDEqualsString(id, kTXXX)) {
                QStringList values;
                ID3v2Tag.GetUnicodeUserDefinedTextInformationMultiple(i, description, values);
                // The description is the tag's name, so a frame without one has nothing to be
                // listed under.
                if (description.isEmpty())
                    continue;
                // Each value becomes a tag of the same name: a frame "MOOD" with "calm" and "dark"
                // gives two MOOD tags. Trimming serves only the blank test; the stored value keeps
                // its spaces.
                for (const QString &value : values) {
                    if (value.trimmed().isEmpty())
                        continue;
                    TTag *tag = Add(description);
                    tag->Value = value;
                    tag->Description = description;
                    // Records which kind of user frame the tag came from, as the name alone cannot
                    // tell a TXXX from a WXXX.
                    tag->ExtTagType = TExtTagType::ettTXXX;
                }
            } else if (FrameIDEqualsString(id, kWXXX)) {
                const QString url = ID3v2Tag.GetUnicodeUserDefinedURLLink(i, description);
                if (url.isEmpty() || description.isEmpty())
                    continue;
                TTag *tag = Add(description);
                tag->Value = url;
                tag->Description = description;
                tag->ExtTagType = TExtTagType::ettWXXX;
            } else if (FrameIDEqualsString(id, QStringLiteral("PCNT"))) {
                Add(QStringLiteral("PLAYCOUNT"))->Value = QString::number(ID3v2Tag.GetPlayCount(i));
            } else if (FrameIDEqualsString(id, QStringLiteral("POPM"))) {
                // The call returns all three parts, but only the rating, 0 to 255, reaches the
                // common list.
                QString email;
                uint8_t rating = 0;
                uint32_t counter = 0;
                ID3v2Tag.GetPopularimeter(i, email, rating, counter);
                Add(QStringLiteral("RATING"))->Value = QString::number(rating);
            }
            // Ends the branch for frames without a table name: one matched by none of the cases
            // above adds nothing.
            continue;
        }

        // Kinds that carry no language or description keep these starting values, three blanks and
        // an empty text. Only kind 3 sets both.
        QString value, description, language = kThreeBlanks;
        // The kind selects the reader for the frame's layout: 1 for text with several values, 3
        // for content with language and description, 4 for a list, 5 for a URL. Another kind still
        // gets its tag, with an empty value.
        const int kind = ID3v2FrameKind(id);
        switch (kind) {
        case 1: value = id3v2Text(ID3v2Tag, i); break;
        case 3: {
            TLanguageID languageID{};
            value = ID3v2Tag.GetUnicodeContent(i, languageID, description);
            language = LanguageIDToString(languageID);
            break;
        }
        case 4: {
            QStringList list;
            ID3v2Tag.GetUnicodeListFrame(i, list);
            // A temporary tag that is used just for its list conversion: SetAsList builds the
            // text, which is then copied into the tag added below.
            TTag scratch(this);
            scratch.SetAsList(list);
            value = scratch.Value;
            break;
        }
        case 5: value = ID3v2Tag.GetURL(i); break;
        default: break;
        }
        // The number pairs are tested before the joining branch, so "3/12" is split and never
        // appended to an earlier value as a further line.
        if (isTrackName(name) && value.contains(u'/')) {
            appendNumberPair(kTrackNumber, kTotalTracks, value);
        } else if (isDiscName(name) && value.contains(u'/')) {
            // Joins only when an earlier text frame of this tag created the name. With frames "A"
            // and "B" of one name, the first adds the tag and the second makes it "A", CR LF, "B".
            // Other kinds, such as comments in two languages, get -1 here and stay separate tags.
            appendNumberPair(kDiscNumber, kTotalDiscs, value);
        } else if (const int first = kind == 1 && textNames.contains(name) ? Exists(name) : -1; first >= 0) {
            // A text frame may stand once in a tag; taggers that write it again mean more
            // values of it. They join the first frame's, as a save writes them: into one frame.
            if (!value.isEmpty())
                Tags[size_t(first)]->Value += QStringLiteral("\r\n") + value;
        } else {
            TTag *tag = Add(name);
            // Only text frames are remembered, so a tag created by another kind of frame is not a
            // target for joining.
            if (kind == 1)
                textNames.insert(name);
            tag->Value = value;
            tag->Description = description;
            tag->Language = language;
        }
    }
    Loaded = true;
}

// Adds the APIC pictures of any given tag to those already held, without testing ParseCoverArts.
// The result is true when at least one such frame was found.
bool TTags::LoadID3v2CoverArts(TID3v2Tag &tag)
{
    bool added = false;
    for (int i = 0; i < tag.FrameCount(); ++i) {
        if (!FrameIDEqualsString(tag.Frames[size_t(i)]->ID, QStringLiteral("APIC")))
            continue;
        appendID3v2Picture(tag, i);
        added = true;
    }
    return added;
}

// Shared by the full merge and LoadID3v2CoverArts. The index must point at an APIC frame, which
// both callers check.
void TTags::appendID3v2Picture(TID3v2Tag &tag, int index)
{
    TCoverArt *picture = AddCoverArt(nextCoverArtName());
    int coverType = 0;
    tag.GetUnicodeCoverPictureStream(index, picture->Stream, picture->MIMEType, picture->Description, coverType);
    picture->CoverType = uint32_t(coverType);
    // Detected from the bytes just read, so it does not depend on the frame's MIME type being
    // right.
    picture->PictureFormat = PictureStreamType(&picture->Stream);
}

// --- MP4 ---

namespace {

const QString kCovr = QStringLiteral("covr");
const QString kFreeform = QStringLiteral("----");

// The reverse of the usual direction: MP4 pictures get their MIME type from the detected format. A
// format outside these four gives an empty text.
QString mimeOf(TTagPictureFormat format)
{
    switch (format) {
    case TTagPictureFormat::tpfJPEG: return QStringLiteral("image/jpeg");
    case TTagPictureFormat::tpfPNG: return QStringLiteral("image/png");
    case TTagPictureFormat::tpfGIF: return QStringLiteral("image/gif");
    case TTagPictureFormat::tpfBMP: return QStringLiteral("image/bmp");
    default: return {};
    }
}

// Windows Media fields of the Xtra atom taken as they are, by their tag name.
constexpr struct {
    // The name in the common list comes first, the name of the Xtra field second. A new row is all
    // that appendMP4Xtras needs to take another text field.
    const char *tag;
    const char *field;
} kXtraFields[] = {
    {"AuthorURL", "WM/AuthorURL"},
    {"PromotionURL", "WM/PromotionURL"},
    {"SubTitle", "WM/SubTitle"},
    {"Category", "WM/Category"},
    {"Producer", "WM/Producer"},
    {"EncodedBy", "WM/EncodedBy"},
    {"Conductor", "WM/Conductor"},
    {"ParentalRating", "WM/ParentalRating"},
    {"Writer", "WM/Writer"},
    {"Director", "WM/Director"},
    {"Publisher", "WM/Publisher"},
    {"Mood", "WM/Mood"},
    {"ContentDistributor", "WM/ContentDistributor"},
    {"InitialKey", "WM/InitialKey"},
    {"Period", "WM/Period"},
    {"PartOfSet", "WM/PartOfSet"},
    {"MediaClassPrimaryID", "WM/MediaClassPrimaryID"},
    {"MediaClassSecondaryID", "WM/MediaClassSecondaryID"},
    {"WMContentID", "WM/WMContentID"},
    {"WMCollectionID", "WM/WMCollectionID"},
    {"WMCollectionGroupID", "WM/WMCollectionGroupID"},
};

} // namespace

// After the two passes over the atoms, the typed getters for genre, media type, numbers and
// country run and replace what the raw atoms gave. They must stay behind the loop, or its plain
// values would be added next to theirs. Xtra fields come last and so take priority.
void TTags::LoadMP4Tags()
{
    if (!OnlyParseCoverArts)
        for (const auto &atom : MP4Tag.Atoms) {
            const QString name = MP4AtomToTagName(atom->ID);
            if (!name.isEmpty())
                removeTags(name);
        }
    // As with the other formats, one picture atom is enough to drop all earlier pictures, whether
    // or not the new ones are parsed.
    if (MP4Tag.FindAtom(kCovr))
        DeleteAllCoverArts();

    for (const auto &atom : MP4Tag.Atoms) {
        const QString id = AtomNameToString(atom->ID);
        if (id == kCovr) {
            if (ParseCoverArts)
                appendMP4Pictures(*atom);
            continue;
        }
        if (OnlyParseCoverArts)
            continue;
        if (id == kFreeform) {
            // A freeform item carries its own name, which is used directly instead of the name
            // table.
            addMP4Values(atom->name.GetAsText(), *atom);
            continue;
        }
        const QString name = MP4AtomToTagName(atom->ID);
        if (name.isEmpty())
            continue;
        if (isListName(name)) {
            QStringList list;
            atom->GetAsList(list);
            Add(id)->SetAsList(list);
        } else {
            addMP4Values(name, *atom);
        }
    }
    if (!OnlyParseCoverArts) {
        // Leaves exactly one tag of the name. The alias clears a second spelling, such as TRACK
        // beside TRACKNUMBER, so that the same number does not show twice.
        const auto take = [this](const QString &name, const QString &alias, const QString &value) {
            removeTags(name);
            if (!alias.isEmpty())
                removeTags(alias);
            Add(name)->Value = value;
        };
        const auto takeText = [&](const QString &name, const QString &text) {
            if (!text.isEmpty())
                take(name, {}, text);
        };
        // Zero counts as not given and changes nothing. For track 3 of 12 the calls leave
        // TRACKNUMBER "3" and TOTALTRACKS "12"; with a total of 0, TOTALTRACKS stays as it was.
        const auto takeNumber = [&](const QString &name, const QString &alias, int number) {
            if (number != 0)
                take(name, alias, QString::number(number));
        };
        // Every genre shows, each as a tag of its own, as several artists do.
        if (const QStringList genres = MP4Tag.GetGenres(); !genres.isEmpty()) {
            // Cleared once ahead of the loop: going through take for each genre would leave only
            // the last one.
            removeTags(QStringLiteral("GENRE"));
            for (const QString &genre : genres)
                Add(QStringLiteral("GENRE"))->Value = genre;
        }
        takeText(QStringLiteral("MEDIA"), MP4Tag.GetMediaType());
        takeNumber(kTrackNumber, QStringLiteral("TRACK"), MP4Tag.GetTrack());
        takeNumber(kTotalTracks, {}, MP4Tag.GetTotalTracks());
        takeNumber(kDiscNumber, QStringLiteral("DISC"), MP4Tag.GetDisc());
        takeNumber(kTotalDiscs, {}, MP4Tag.GetTotalDiscs());
        takeText(QStringLiteral("PURCHASECOUNTRY"), MP4Tag.GetPurchaseCountry());
        if (!MP4Tag.Xtras.empty())
            appendMP4Xtras();
    }
    Loaded = true;
}

// Adds one tag for each text value of the atom, without removing any, so the caller has to clear
// the name first where values are to be replaced.
void TTags::addMP4Values(const QString &name, TMP4Atom &atom)
{
    // Taggers store several artists as several text data children of one atom.
    QStringList texts;
    for (const auto &data : atom.Datas)
        if (data->DataType == kMP4DataTypeText)
            texts << data->GetAsText();
    // With fewer than two text children the atom's own reading is used, which also covers atoms
    // whose data is not text. Three text children give three tags; one or none gives a single tag.
    if (texts.size() < 2)
        texts = QStringList{atom.GetAsText()};
    for (const QString &text : texts)
        Add(name)->Value = text;
}

// Adds one picture for each data child of the atom, numbered from 1 within it. An atom without
// children adds none.
void TTags::appendMP4Pictures(TMP4Atom &covr)
{
    for (int k = 0; k < covr.Count(); ++k) {
        TCoverArt *picture = AddCoverArt(QStringLiteral("Cover art %1").arg(k + 1));
        // Shared with the atom: the picture is held once.
        picture->Stream.SetBytes(covr.Datas[size_t(k)]->GetAsBytes());
        picture->PictureFormat = PictureStreamType(&picture->Stream);
        picture->MIMEType = mimeOf(picture->PictureFormat);
        // No picture type is read from the atom, so each picture gets the same fixed one.
        picture->CoverType = 3;
    }
}

// Reads the Xtra fields once the atoms are merged, because it looks for tags already there and
// overwrites their values. Absent or empty fields change nothing.
void TTags::appendMP4Xtras()
{
    const QString rating = MP4Tag.GetTextXtra(QStringLiteral("WM/SharedUserRating"), false);
    if (!rating.isEmpty()) {
        bool ok = false;
        // Scales a rating of 0 to 99 to 0 to 255 and cuts off the fraction: "99" gives 255, and
        // "50" gives 128 from 128.78. Text that is no number counts as 0.
        const double stars = rating.toDouble(&ok);
        removeTags(QStringLiteral("SharedUserRating"));
        Add(QStringLiteral("SharedUserRating"))->Value =
            QString::number(int64_t(std::trunc((ok ? stars : 0) / 99 * 255)));
    }
    for (const auto &field : kXtraFields) {
        const QString tagName = QString::fromLatin1(field.tag);
        const QString text = MP4Tag.GetTextXtra(QString::fromLatin1(field.field), tagName == u"Category");
        // The field has priority over a freeform item of the same name, whose value it takes
        // in its place.
        if (text.isEmpty())
            continue;
        if (TTag *freeform = Tag(tagName))
            freeform->Value = text;
        else
            Add(tagName)->Value = text;
    }
}

// Unlike its counterparts for the other formats, tests ParseCoverArts itself. It compares picture
// counts, so a picture atom without data children does not make the result true.
bool TTags::LoadMP4CoverArts(TMP4Tag &tag)
{
    if (!ParseCoverArts)
        return false;
    const int before = CoverArtCount();
    for (const auto &atom : tag.Atoms)
        if (AtomNameToString(atom->ID) == kCovr)
            appendMP4Pictures(*atom);
    return CoverArtCount() > before;
}

// --- RIFF WAVE ---

void TTags::LoadWAVTags()
{
    // ffmpeg and other writers store the track as "IPRT": it counts when no item of the name
    // table holds the track.
    const bool tableHasTrack = std::any_of(WAVTag.Frames.begin(), WAVTag.Frames.end(), [](const auto &item) {
        return RIFFINFOIDToTagName(item->Name) == kTrackNumber;
    });
    // Both passes use this one mapping, so the names removed are the very names added later. IPRT
    // falls back to its entry in the name table as soon as another item supplies the track.
    auto fieldName = [&](const QString &id) {
        return !tableHasTrack && id == QLatin1String("IPRT") ? kTrackNumber : RIFFINFOIDToTagName(id);
    };
    for (const auto &item : WAVTag.Frames) {
        const QString name = fieldName(item->Name);
        if (!name.isEmpty())
            removeTags(name);
    }
    for (const auto &item : WAVTag.Frames) {
        const QString name = fieldName(item->Name);
        // Items the table has no name for are not shown in the common list; they remain in WAVTag.
        if (name.isEmpty())
            continue;
        const QString text = item->GetAsText();
        if (name == kTrackNumber && text.contains(u'/')) {
            appendNumberPair(kTrackNumber, kTotalTracks, text);
        } else if (isListName(item->Name)) {
            QStringList list;
            item->GetAsList(list);
            Add(item->Name)->SetAsList(list);
        } else {
            Add(name)->Value = text;
        }
    }
    // The two chunks are read apart from the INFO items and add their own tags, each only when its
    // chunk was loaded.
    if (WAVTag.BEXT.Loaded)
        appendBEXT();
    if (WAVTag.CART.Loaded)
        appendCART();
    Loaded = true;
}

// Lists every field, empty ones too, in the order of the array. The "BEXT " prefix keeps names
// like Description apart from the common tags.
void TTags::appendBEXT()
{
    const TBEXT &b = WAVTag.BEXT;
    const std::pair<const char *, QString> fields[] = {
        {"BEXT Description", b.Description()},
        {"BEXT Originator", b.Originator()},
        {"BEXT OriginatorReference", b.OriginatorReference()},
        {"BEXT OriginationDate", b.OriginationDate()},
        {"BEXT OriginationTime", b.OriginationTime()},
        {"BEXT TimeReference", QString::number(b.TimeReference())},
        {"BEXT Version", QString::number(b.Version())},
        {"BEXT UMID", b.UMID()},
        {"BEXT LoudnessValue", QString::number(b.LoudnessValue())},
        {"BEXT LoudnessRange", QString::number(b.LoudnessRange())},
        {"BEXT MaxTruePeakLevel", QString::number(b.MaxTruePeakLevel())},
        {"BEXT MaxMomentaryLoudness", QString::number(b.MaxMomentaryLoudness())},
        {"BEXT MaxShortTermLoudness", QString::number(b.MaxShortTermLoudness())},
        {"BEXT CodingHistory", b.CodingHistory()},
    };
    for (const auto &[name, value] : fields)
        Add(QString::fromLatin1(name))->Value = value;
}

// Follows the same scheme as appendBEXT: the simple fields from a table, then the timers, then the
// three remaining texts, so the tags appear in that order.
void TTags::appendCART()
{
    const TCART &c = WAVTag.CART;
    const std::pair<const char *, QString> head[] = {
        {"CART Version", c.Version()},
        {"CART Title", c.Title()},
        {"CART Artist", c.Artist()},
        {"CART CutID", c.CutID()},
        {"CART ClientID", c.ClientID()},
        {"CART Category", c.Category()},
        {"CART Classification", c.Classification()},
        {"CART OutCue", c.OutCue()},
        {"CART StartDate", c.StartDate()},
        {"CART StartTime", c.StartTime()},
        {"CART EndDate", c.EndDate()},
        {"CART EndTime", c.EndTime()},
        {"CART ProducerAppID", c.ProducerAppID()},
        {"CART ProducerAppVersion", c.ProducerAppVersion()},
        {"CART UserDef", c.UserDef()},
        {"CART LevelReference", QString::number(c.LevelReference())},
    };
    for (const auto &[name, value] : head)
        Add(QString::fromLatin1(name))->Value = value;
    // Timer names count from 0, and unused timers are listed as well. Usage and value share one
    // text with a blank between: usage "EOD" with value 441000 reads "EOD 441000".
    for (int i = 0; i < TCART::kPostTimerCount; ++i) {
        TCART_TIMER timer;
        c.GetPostTimer(i, timer);
        Add(QStringLiteral("CART PostTimer%1").arg(i))->Value = timer.Usage + u' ' + QString::number(timer.Value);
    }
    Add(QStringLiteral("CART URL"))->Value = c.URL();
    Add(QStringLiteral("CART Reserved"))->Value = c.Reserved();
    Add(QStringLiteral("CART TagText"))->Value = c.TagText();
}

// --- WMA ---

void TTags::LoadWMATags()
{
    const QString kPicture = QStringLiteral("WM/Picture");
    // Removal runs over all attributes first, so several attributes of one name can each add a tag
    // afterwards.
    for (const auto &attribute : WMATag.Frames) {
        const QString name = WMAAttributeToTagName(attribute->Name);
        if (!name.isEmpty())
            removeTags(name);
    }
    bool hasPicture = false;
    for (const auto &attribute : WMATag.Frames)
        hasPicture = hasPicture || attribute->Name == kPicture;
    if (hasPicture)
        DeleteAllCoverArts();

    for (int i = 0; i < WMATag.Count(); ++i) {
        TWMATagFrame &attribute = *WMATag.Frames[size_t(i)];
        const QString name = WMAAttributeToTagName(attribute.Name);
        // The stored "4" shows as "5". The list test also sees a track number left by another
        // format, which then stays; the attribute test looks ahead to a WM/TrackNumber not yet
        // reached by this loop.
        if (attribute.Name == u"WM/Track") {
            // Zero-based: taken only when no one-based number is there, before or after it.
            if (Exists(kTrackNumber) < 0 && WMATag.FrameExists(QStringLiteral("WM/TrackNumber")) < 0)
                Add(kTrackNumber)->Value = QString::number(attribute.GetAsText().toLongLong() + 1);
        } else if (attribute.Name == u"WM/TIPL" || attribute.Name == u"WM/TMCL") {
            QStringList list;
            attribute.GetAsList(list);
            Add(attribute.Name)->SetAsList(list);
        } else if (!name.isEmpty()) {
            const QString text = attribute.GetAsText();
            if (name == kTrackNumber && text.contains(u'/'))
                appendNumberPair(kTrackNumber, kTotalTracks, text);
            else if (name == kDiscNumber && text.contains(u'/'))
                appendNumberPair(kDiscNumber, kTotalDiscs, text);
            else
                Add(name)->Value = text;
        }
        // Stands outside the chain above so that a picture is taken whatever the name table says
        // about its attribute.
        if (attribute.Name == kPicture && ParseCoverArts)
            appendWMAPicture(WMATag, i);
    }
    Loaded = true;
}

// The name is formed from the current count, so pictures continue the numbering of those already
// held. The caller must pass the index of a picture attribute.
void TTags::appendWMAPicture(TWMATag &tag, int index)
{
    TCoverArt *picture = AddCoverArt(nextCoverArtName());
    uint8_t pictureType = 0;
    tag.GetCoverArtFromFrame(index, picture->Stream, picture->MIMEType, pictureType, picture->Description);
    picture->CoverType = pictureType;
    picture->PictureFormat = PictureStreamType(&picture->Stream);
}

// Takes lines of the form NAME=value and appends them without removing tags of the same name. A
// line with no "=", or with nothing before it, is kept whole under tagTypeName.
void TTags::LoadNullTerminatedStrings(const QString &tagTypeName, const QStringList &lines)
{
    for (const QString &line : lines) {
        // Only the first "=" separates: "TITLE=a=b" gives the value "a=b". The "=" padding at the
        // end of a Base64 picture survives for the same reason.
        const qsizetype eq = line.indexOf(u'=');
        const QString name = eq > 0 ? line.left(eq) : QString();
        if (name.isEmpty()) {
            Add(tagTypeName)->Value = line;
        } else if (SameTextAscii(name, QStringLiteral("METADATA_BLOCK_PICTURE"))) {
            TCoverArt *picture = AddCoverArt(QStringLiteral("Cover art %1").arg(CoverArtCount() + 1));
            TMetaDataBlockPictureInfo info;
            DecodeMetaDataBlockPicture(line.mid(eq + 1), picture->Stream, info);
            picture->CoverType = info.PictureType;
            picture->MIMEType = info.MIMEType;
            picture->Description = info.Description;
            picture->Width = info.Width;
            picture->Height = info.Height;
            picture->ColorDepth = info.ColorDepth;
            picture->NoOfColors = info.NoOfColors;
            // Here the format follows the MIME type stated in the block, not the bytes as in
            // takePictureInfo.
            picture->PictureFormat = MIMETypeToPictureFormat(info.MIMEType);
        } else {
            Add(name)->Value = line.mid(eq + 1);
        }
    }
    Loaded = true;
}

// Fills WAVTag, not the common list: LoadWAVTags is the step that turns these items into common
// tags. Earlier items are discarded first, and lines without a name before the "=" are dropped.
void TTags::LoadNullTerminatedWAVRIFFINFOStrings(const QStringList &lines)
{
    WAVTag.Clear();
    for (const QString &line : lines) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq > 0)
            WAVTag.AddFrame(line.left(eq))->SetAsText(line.mid(eq + 1));
    }
    WAVTag.Loaded = true;
    Loaded = true;
}

// Appends the given tag's pictures to those present without testing ParseCoverArts, and reports
// whether the count grew.
bool TTags::LoadWMACoverArts(TWMATag &tag)
{
    const int before = CoverArtCount();
    for (int i = 0; i < tag.Count(); ++i)
        if (tag.Frames[size_t(i)]->Name == u"WM/Picture")
            appendWMAPicture(tag, i);
    return CoverArtCount() > before;
}
