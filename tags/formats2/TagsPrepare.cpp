#include "tags/formats2/TagsPrepare.h"

#include "tags/formats2/TagNameTables.h"

#include <algorithm>
#include <unordered_map>

namespace {

const QString kTrackNumber = QStringLiteral("TRACKNUMBER");
const QString kTrack = QStringLiteral("TRACK");
const QString kDiscNumber = QStringLiteral("DISCNUMBER");
const QString kDisc = QStringLiteral("DISC");
const QString kTotalTracks = QStringLiteral("TOTALTRACKS");
const QString kTrackTotal = QStringLiteral("TRACKTOTAL");
const QString kTotalDiscs = QStringLiteral("TOTALDISCS");
const QString kDiscTotal = QStringLiteral("DISCTOTAL");

bool is(const QString &name, const QString &common)
{
    return SameTextAscii(name, common);
}

bool isTrackName(const QString &name)
{
    return is(name, kTrackNumber) || is(name, kTrack);
}

bool isDiscName(const QString &name)
{
    return is(name, kDiscNumber) || is(name, kDisc);
}

bool isListName(const QString &name)
{
    return is(name, QStringLiteral("TIPL")) || is(name, QStringLiteral("TMCL"));
}

// The whole text as a decimal integer (blanks around it allowed), else the default.
int64_t integerOr(const QString &text, int64_t fallback)
{
    bool ok = false;
    const int64_t value = text.trimmed().toLongLong(&ok);
    return ok ? value : fallback;
}

int32_t int32Or0(const QString &text)
{
    bool ok = false;
    const int32_t value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

// The digits a text starts with (after blanks), so that "5/10" gives 5; the default without.
int64_t leadingNumberOr(const QString &text, int64_t fallback)
{
    const QString trimmed = text.trimmed();
    qsizetype digits = 0;
    while (digits < trimmed.size() && digits < 18 && trimmed[digits].isDigit() && trimmed[digits].unicode() < 128)
        ++digits;
    return digits == 0 ? fallback : trimmed.left(digits).toLongLong();
}

// A "name=value" list of an involvement list's lines (taken in pairs), as the formats store it.
QStringList involvementList(const TTag &tag)
{
    QStringList list;
    tag.GetAsList(list);
    return list;
}

// A number with "/" and the first non-empty total behind it; a value that already holds a
// total is kept as it is.
QString numberWithTotal(const TTags &tags, const QString &value, const QString &total, const QString &otherTotal)
{
    if (value.contains(u'/'))
        return value;
    QString count = tags.GetTag(total);
    if (count.isEmpty())
        count = tags.GetTag(otherTotal);
    return count.isEmpty() ? value : value + u'/' + count;
}

// A total that a format writes behind its number ("3/12"): written once more on its own it
// would come back as a second total at the next load.
bool totalWrittenWithNumber(const TTags &tags, const QString &name)
{
    if (is(name, kTotalTracks) || is(name, kTrackTotal))
        return tags.Exists(kTrackNumber) >= 0 || tags.Exists(kTrack) >= 0;
    if (is(name, kTotalDiscs) || is(name, kDiscTotal))
        return tags.Exists(kDiscNumber) >= 0 || tags.Exists(kDisc) >= 0;
    return false;
}

// Step 1 of the formats whose item names are the common names: every item of a common name goes,
// whatever the case of either name (these formats' names ignore case). So does a track item
// that the load split into TRACKNUMBER and TOTALTRACKS ("Track=4/9"): the common tags hold it
// now, and kept beside them it would come back as a second track number at the next load.
template <typename Items>
void deleteItemsOfCommonNames(const TTags &tags, Items &items)
{
    for (int i = int(items.size()) - 1; i >= 0; --i) {
        auto &item = *items[size_t(i)];
        const bool split = isTrackName(item.Name) && item.GetAsText().contains(u'/');
        if (split || std::ranges::any_of(tags.Tags, [&](const auto &tag) { return is(tag->Name, item.Name); }))
            items.erase(items.begin() + i);
    }
}

// Step 2: one item per common tag, in list order. add(name) gives a new item of the name.
template <typename AddItem>
void addCommonItems(const TTags &tags, AddItem &&add)
{
    for (const auto &tag : tags.Tags) {
        auto *item = add(tag->Name);
        if (isListName(tag->Name))
            item->SetAsList(involvementList(*tag));
        else
            item->SetAsText(tag->Value);
    }
}

// APEv2 keys are unique in a tag (readers keep one item of a key): the several values of a name
// go into one item, separated by zero bytes, which the loader shows one a line; so lines are
// written back as values and an untouched multi-value item is written as it was read.
void addAPEv2Items(const TTags &tags, TAPEv2Tag &ape)
{
    const auto &list = tags.Tags;
    for (size_t i = 0; i < list.size(); ++i) {
        const TTag &tag = *list[i];
        const auto sameName = [&](const auto &other) { return is(other->Name, tag.Name); };
        if (std::any_of(list.begin(), list.begin() + qsizetype(i), sameName))
            continue;
        if (isListName(tag.Name)) {
            ape.AddFrame(tag.Name)->SetAsList(involvementList(tag));
            continue;
        }
        QStringList values;
        for (size_t j = i; j < list.size(); ++j)
            if (sameName(list[j]))
                values << list[j]->Value;
        ape.AddFrame(tag.Name)->SetAsText(values.join(QChar(0)).replace(QStringLiteral("\r\n"), QChar(0)));
    }
}

// FLAC and Ogg pictures carry the same fields.
template <typename Info>
Info pictureInfo(const TCoverArt &picture)
{
    Info info;
    info.PictureType = picture.CoverType;
    info.MIMEType = picture.MIMEType;
    info.Description = picture.Description;
    info.Width = picture.Width;
    info.Height = picture.Height;
    info.ColorDepth = picture.ColorDepth;
    info.NoOfColors = picture.NoOfColors;
    return info;
}

TLanguageID languageOf(const TTag &tag)
{
    const QString language = tag.Language.size() == 3 ? tag.Language : QStringLiteral("eng");
    TLanguageID id{};
    for (int i = 0; i < 3; ++i)
        id[size_t(i)] = uint8_t(language[i].unicode());
    return id;
}

// MP4 "covr" data types by picture content, else by the picture's MIME type.
uint32_t mp4PictureDataType(TCoverArt &picture)
{
    TTagPictureFormat format = TTags::PictureStreamType(&picture.Stream);
    if (format == TTagPictureFormat::tpfUnknown)
        format = MIMETypeToPictureFormat(picture.MIMEType);
    switch (format) {
    case TTagPictureFormat::tpfPNG: return 14;
    case TTagPictureFormat::tpfBMP: return 27;
    case TTagPictureFormat::tpfGIF: return 12;
    default: return kMP4DataTypeJPEG;
    }
}

} // namespace

// --- APEv2, FLAC, Ogg ---

void TTags::PrepareAPEv2Tag()
{
    APEv2Tag.UpperCaseFieldNamesToWrite = UpperCaseFieldNamesToWrite;
    // Binary items are told by their type: a common tag of their name replaces them with text,
    // and a text that happens to begin with "BINARY" is written like any other.
    deleteItemsOfCommonNames(*this, APEv2Tag.Frames);
    addAPEv2Items(*this, APEv2Tag);
    APEv2Tag.DeleteAllCoverArts();
    for (const auto &picture : CoverArts) {
        picture->Stream.SetPosition(0);
        // The item name carries the picture type: a back cover stays a back cover.
        APEv2Tag.AddCoverArtFrame(APEv2PictureTypeToCoverArtName(picture->CoverType), &picture->Stream,
                                  picture->Description);
    }
}

void TTags::PrepareFlacTag()
{
    FlacTag.UpperCaseFieldNamesToWrite = UpperCaseFieldNamesToWrite;
    deleteItemsOfCommonNames(*this, FlacTag.Tags);
    addCommonItems(*this, [&](const QString &name) { return FlacTag.AddTag(name); });
    FlacTag.DeleteAllCoverArts();
    for (const auto &picture : CoverArts) {
        picture->Stream.SetPosition(0);
        auto info = pictureInfo<TFlacTagCoverArtInfo>(*picture);
        info.SizeOfPictureData = uint32_t(picture->Stream.Size());
        FlacTag.SetCoverArt(FlacTag.AddMetaDataCoverArt(nullptr, 0), &picture->Stream, info);
    }
}

void TTags::PrepareOggVorbisAndOpusTag()
{
    OggVorbisAndOpusTag.UpperCaseFieldNamesToWrite = UpperCaseFieldNamesToWrite;
    deleteItemsOfCommonNames(*this, OggVorbisAndOpusTag.Frames);
    addCommonItems(*this, [&](const QString &name) { return OggVorbisAndOpusTag.AddFrame(name); });
    OggVorbisAndOpusTag.DeleteAllCoverArts();
    for (const auto &picture : CoverArts) {
        picture->Stream.SetPosition(0);
        auto info = pictureInfo<TOpusVorbisCoverArtInfo>(*picture);
        info.SizeOfPictureData = uint32_t(picture->Stream.Size());
        OggVorbisAndOpusTag.AddCoverArtFrame(&picture->Stream, info);
    }
}

// --- ID3v1 ---

void TTags::PrepareID3v1Tag()
{
    ID3v1Tag.Revision1 = true;
    ID3v1Tag.Title = GetTag(QStringLiteral("TITLE"));
    ID3v1Tag.Artist = GetTag(QStringLiteral("ARTIST"));
    ID3v1Tag.Album = GetTag(QStringLiteral("ALBUM"));
    QString year = GetTag(QStringLiteral("YEAR"));
    if (year.isEmpty())
        year = GetTag(QStringLiteral("RELEASEDATE"));
    if (year.isEmpty())
        year = GetTag(QStringLiteral("RECORDINGDATE"));
    ID3v1Tag.Year = year;
    ID3v1Tag.Comment = GetTag(QStringLiteral("COMMENT"));
    // "5/10" is track 5.
    uint8_t track = uint8_t(leadingNumberOr(GetTag(kTrackNumber), 0));
    if (track == 0)
        track = uint8_t(leadingNumberOr(GetTag(kTrack), 0));
    ID3v1Tag.Track = track;
    ID3v1Tag.Genre = GetTag(QStringLiteral("GENRE"));
}

// --- ID3v2 ---

bool TTags::ClearAllID3v2FramesByID(TID3v2Frames &tag, const QString &frameID)
{
    const QString id = frameID.left(4);
    return tag.DeleteFramesWhere([&](int i) { return FrameIDToString(tag.Frames[size_t(i)]->ID) == id; });
}

namespace {

// The descriptions of a tag's user-text frames, each decoded once for as long as its frame's
// bytes stay as they were: a save looks through all of them for every user text it writes.
class TUserTextDescriptions {
public:
    const QString &of(const TID3v2Frames &tag, int index)
    {
        const TID3v2Frame *frame = tag.Frames[size_t(index)].get();
        TDecoded &decoded = byFrame_[frame];
        // The bytes held here stay allocated, so a changed frame, or a new one at a freed frame's
        // address, never shares them.
        if (!decoded.payload.isSharedWith(frame->Payload())) {
            decoded.payload = frame->Payload();
            decoded.description = tag.GetUserDefinedTextDescription(index);
        }
        return decoded.description;
    }

private:
    struct TDecoded {
        QByteArray payload;
        QString description;
    };
    std::unordered_map<const TID3v2Frame *, TDecoded> byFrame_;
};

bool clearUserTexts(TID3v2Frames &tag, const QString &description, TUserTextDescriptions &descriptions)
{
    return tag.DeleteFramesWhere([&](int i) {
        return FrameIDEqualsString(tag.Frames[size_t(i)]->ID, QStringLiteral("TXXX"))
               && SameTextAscii(descriptions.of(tag, i), description);
    });
}

} // namespace

bool TTags::ClearAllID3v2FramesTXXXByDescription(TID3v2Frames &tag, const QString &description)
{
    TUserTextDescriptions descriptions;
    return clearUserTexts(tag, description, descriptions);
}

void TTags::ClearID3v2ContentFrames(TID3v2Frames &tag, const QString &frameID, const TTag &common)
{
    const TLanguageID written = languageOf(common);
    tag.DeleteFramesWhere([&](int i) {
        if (!FrameIDEqualsString(tag.Frames[size_t(i)]->ID, frameID))
            return false;
        TLanguageID language{};
        QString description;
        tag.GetUnicodeContent(i, language, description);
        const bool sameLanguage = language == written || LanguageIDToString(language) == common.Language;
        return sameLanguage && description == common.Description;
    });
}

namespace {

// A text frame's values as the loader joined them with CR LF go back as separate values, so that
// a frame read and saved unchanged reads the same again.
QStringList frameValues(const QStringList &tagValues)
{
    QStringList values;
    for (const QString &value : tagValues)
        values += value.split(QStringLiteral("\r\n"));
    return values;
}

// A name with a frame of its own that the file holds only as user text ("MOOD" as a TXXX
// frame, as taggers write it in ID3v2.3, which has no TMOO) stays there: writing the frame too
// would put the value into the file twice.
bool heldAsUserText(const TID3v2Frames &tag, const QString &name, const QString &frameID)
{
    if (tag.FrameExists(frameID) >= 0)
        return false;
    for (int i = 0; i < tag.FrameCount(); ++i) {
        if (!FrameIDEqualsString(tag.Frames[size_t(i)]->ID, QStringLiteral("TXXX")))
            continue;
        QString description;
        tag.GetUnicodeUserDefinedTextInformation(i, description);
        if (SameTextAscii(description, name))
            return true;
    }
    return false;
}

} // namespace

void TTags::PrepareID3v2Tag()
{
    TID3v2Tag &tag = ID3v2Tag;
    const bool utf8 = ID3v2WriteUTF8Text;
    const auto setText = [&](int index, const QString &text) {
        return utf8 ? tag.SetUTF8Text(index, text) : tag.SetUnicodeText(index, text);
    };
    const auto setValues = [&](int index, const QStringList &values) {
        return utf8 ? tag.SetUTF8TextMultiple(index, values) : tag.SetUnicodeTextMultiple(index, values);
    };
    const auto setUserText = [&](int index, const QString &description, const QStringList &values) {
        return utf8 ? tag.SetUTF8UserDefinedTextInformationMultiple(index, description, values)
                    : tag.SetUnicodeUserDefinedTextInformationMultiple(index, description, values);
    };
    TUserTextDescriptions descriptions;

    for (const auto &commonTag : Tags) {
        const TTag &common = *commonTag;
        const QString &name = common.Name;
        if (totalWrittenWithNumber(*this, name))
            continue;
        const QString frameID = TagNameToID3v2FrameID(name);
        QStringList values;
        GetMultipleList(name, values);

        if (isTrackName(name) || isDiscName(name)) {
            const bool track = isTrackName(name);
            const QString text = track ? numberWithTotal(*this, common.Value, kTotalTracks, kTrackTotal)
                                       : numberWithTotal(*this, common.Value, kTotalDiscs, kDiscTotal);
            ClearAllID3v2FramesByID(tag, frameID);
            setText(tag.AddFrame(frameID), text);
        } else if (!frameID.isEmpty() && !heldAsUserText(tag, name, frameID)) {
            const int kind = ID3v2FrameKind(StringToFrameID(frameID));
            if (kind == 3)
                ClearID3v2ContentFrames(tag, frameID, common);
            else
                ClearAllID3v2FramesByID(tag, frameID);
            const int index = tag.AddFrame(frameID);
            switch (kind) {
            case 1: setValues(index, frameValues(values)); break;
            case 2: setUserText(index, common.Description, values); break;
            case 3:
                utf8 ? tag.SetUTF8Content(index, common.Value, languageOf(common), common.Description)
                     : tag.SetUnicodeContent(index, common.Value, languageOf(common), common.Description);
                break;
            case 4:
                utf8 ? tag.SetUTF8ListFrame(index, involvementList(common))
                     : tag.SetUnicodeListFrame(index, involvementList(common));
                break;
            case 5: tag.SetURL(index, common.Value); break;
            case 6:
                utf8 ? tag.SetUTF8UserDefinedURLLink(index, common.Value, common.Description)
                     : tag.SetUnicodeUserDefinedURLLink(index, common.Value, common.Description);
                break;
            default: setText(index, common.Value); break;
            }
        } else if (is(name, QStringLiteral("PLAYCOUNT"))) {
            ClearAllID3v2FramesByID(tag, QStringLiteral("PCNT"));
            tag.SetPlayCount(tag.AddFrame(QStringLiteral("PCNT")), uint32_t(integerOr(common.Value, 0)));
        } else if (common.ExtTagType == TExtTagType::ettWXXX) {
            utf8 ? tag.SetUTF8UserDefinedURLLinkByDescription(common.Description, common.Value)
                 : tag.SetUnicodeUserDefinedURLLinkByDescription(common.Description, common.Value);
        } else {
            clearUserTexts(tag, name, descriptions);
            setUserText(tag.AddFrame(QStringLiteral("TXXX")), name, values);
        }
    }

    tag.DeleteAllCoverArts();
    for (const auto &picture : CoverArts) {
        picture->Stream.SetPosition(0);
        tag.SetUnicodeCoverPictureFromStream(tag.AddFrame(QStringLiteral("APIC")), picture->Description,
                                             picture->Stream, picture->MIMEType, int(picture->CoverType));
    }
}

// --- MP4 ---

void TTags::PrepareMP4Tag()
{
    TMP4Tag &tag = MP4Tag;
    const QString kMean = QStringLiteral("com.apple.iTunes");
    for (const char *atom : {"SErg", "SEpc", "TIPL", "TMCL"})
        tag.DeleteAllAtoms(atom);

    // A number and its total: "7/9" as it stands, else the number with the first non-empty total.
    const auto numberPair = [&](const QString &value, const QString &total, const QString &otherTotal) {
        const qsizetype slash = value.indexOf(u'/');
        if (slash >= 0)
            return std::pair(int(integerOr(value.left(slash), 0)), int(integerOr(value.mid(slash + 1), 0)));
        const QString count = GetTag(total).isEmpty() ? GetTag(otherTotal) : GetTag(total);
        return std::pair(int(integerOr(value, 0)), int(integerOr(count, 0)));
    };
    const auto freeform = [&](const QString &name) {
        if (TMP4Atom *atom = tag.FindAtomCommon(AtomName(QStringLiteral("----")), name, kMean))
            return atom;
        TMP4Atom *atom = tag.AddAtom(QStringLiteral("----"));
        atom->mean.SetAsText(kMean);
        atom->name.SetAsText(name);
        return atom;
    };

    for (const auto &commonTag : Tags) {
        const TTag &common = *commonTag;
        const QString &name = common.Name;
        if (is(name, kTotalTracks) || is(name, kTotalDiscs) || totalWrittenWithNumber(*this, name))
            continue;
        if (is(name, QStringLiteral("GENRE"))) {
            // Unchanged genres keep their atoms, numbered ones among them.
            QStringList genres;
            for (const auto &other : Tags)
                if (is(other->Name, name))
                    genres << other->Value;
            if (genres != tag.GetGenres())
                tag.SetGenres(genres);
        } else if (is(name, QStringLiteral("MEDIA"))) {
            tag.SetMediaType(common.Value);
        } else if (is(name, QStringLiteral("PURCHASECOUNTRY"))) {
            tag.SetPurchaseCountry(common.Value);
        } else if (isTrackName(name)) {
            const auto [track, total] = numberPair(common.Value, kTotalTracks, kTrackTotal);
            tag.SetTrack(track, total);
        } else if (isDiscName(name)) {
            const auto [disc, total] = numberPair(common.Value, kTotalDiscs, kDiscTotal);
            tag.SetDisc(disc, total);
        } else {
            const QString atomName = TagNameToMP4Atom(name);
            const TAtomName id = AtomName(atomName);
            const auto atomIs = [&](const char *four) {
                return !atomName.isEmpty() && id == AtomName(QString::fromLatin1(four));
            };
            QStringList values;
            GetMultipleList(name, values);
            if (atomName.isEmpty() && TMP4Tag::IsCommonXtraName(name)) {
                // The Windows Media field is read before the freeform item: both get the value,
                // or the field's old value would come back on the next load.
                // The field holds one value: the first, which it gives back in the first's place.
                tag.SetCommon(name, kMean, values.value(0));
                if (TMP4Atom *atom = tag.FindAtomCommon(AtomName(QStringLiteral("----")), name, kMean))
                    atom->SetAsTexts(values);
            } else if (atomName.isEmpty()) {
                freeform(name)->SetAsTexts(values);
            } else if (atomIs("pgap") || atomIs("cpil") || atomIs("hdvd") || atomIs("pcst")) {
                tag.SetBool(id, common.Value != u"0");
            } else if (atomIs("tmpo")) {
                tag.SetInteger16(id, uint16_t(integerOr(common.Value, 0)));
            } else if (atomIs("tvsn") || atomIs("tves")) {
                tag.SetInteger32(id, uint32_t(integerOr(common.Value, 0)));
            } else if (atomIs("akID")) {
                tag.SetInteger8(id, uint8_t(integerOr(common.Value, 0)));
            } else if (atomIs("TMCL") || atomIs("TIPL")) {
                freeform(name)->SetAsList(involvementList(common));
            } else if (TypeCount(name) > 1) {
                // Several values stay in their one atom, where taggers put them.
                tag.SetTexts(id, values);
            } else {
                tag.SetText(id, common.Value);
            }
        }
    }

    if (TMP4Atom *covr = tag.FindAtom("covr"))
        tag.DeleteAtom(covr->Index());
    TMP4Atom *covr = nullptr;
    for (const auto &picture : CoverArts) {
        if (!covr)
            covr = tag.AddAtom("covr");
        TMP4AtomData *data = covr->AddData();
        // The data type tells readers the image format: a PNG labelled JPEG is misread.
        data->DataType = mp4PictureDataType(*picture);
        picture->Stream.SetPosition(0);
        data->Data.CopyFrom(picture->Stream, picture->Stream.Size());
        picture->Stream.SetPosition(0);
    }
}

// --- RIFF WAVE: INFO, bext, cart ---

namespace {

// A bext or cart field set from the value; false for any other name.
bool setBroadcastField(TWAVTag &wav, const QString &name, const QString &value)
{
    const auto named = [&](const char *field) { return SameTextAscii(name, QString::fromLatin1(field)); };
    if (!name.startsWith(u"BEXT ", Qt::CaseInsensitive) && !name.startsWith(u"CART ", Qt::CaseInsensitive))
        return false;
    TBEXT &b = wav.BEXT;
    struct TBextText {
        const char *name;
        void (TBEXT::*set)(const QString &);
    };
    static const TBextText bextTexts[] = {
        {"BEXT Description", &TBEXT::SetDescription},
        {"BEXT Originator", &TBEXT::SetOriginator},
        {"BEXT OriginatorReference", &TBEXT::SetOriginatorReference},
        {"BEXT OriginationDate", &TBEXT::SetOriginationDate},
        {"BEXT OriginationTime", &TBEXT::SetOriginationTime},
        {"BEXT UMID", &TBEXT::SetUMID},
        {"BEXT CodingHistory", &TBEXT::SetCodingHistory},
    };
    for (const TBextText &field : bextTexts)
        if (named(field.name)) {
            (b.*field.set)(value);
            return true;
        }
    struct TBextWord {
        const char *name;
        void (TBEXT::*set)(uint16_t);
    };
    static const TBextWord bextWords[] = {
        {"BEXT Version", &TBEXT::SetVersion},
        {"BEXT LoudnessValue", &TBEXT::SetLoudnessValue},
        {"BEXT LoudnessRange", &TBEXT::SetLoudnessRange},
        {"BEXT MaxTruePeakLevel", &TBEXT::SetMaxTruePeakLevel},
        {"BEXT MaxMomentaryLoudness", &TBEXT::SetMaxMomentaryLoudness},
        {"BEXT MaxShortTermLoudness", &TBEXT::SetMaxShortTermLoudness},
    };
    for (const TBextWord &field : bextWords)
        if (named(field.name)) {
            (b.*field.set)(uint16_t(int32Or0(value)));
            return true;
        }
    if (named("BEXT TimeReference")) {
        // Samples since midnight: far beyond 32 bits at common rates.
        bool ok = false;
        const uint64_t reference = value.trimmed().toULongLong(&ok);
        b.SetTimeReference(ok ? reference : 0);
        return true;
    }

    TCART &c = wav.CART;
    for (const TCART::TNamedText &field : TCART::kNamedTexts)
        if (named(field.name)) {
            c.SetText(field.field, value);
            return true;
        }
    if (named("CART TagText")) {
        c.SetTagText(value);
        return true;
    }
    if (named("CART LevelReference")) {
        c.SetLevelReference(uint32_t(int32Or0(value)));
        return true;
    }
    for (int i = 0; i < TCART::kPostTimerCount; ++i)
        if (named(qPrintable(QStringLiteral("CART PostTimer%1").arg(i)))) {
            const qsizetype blank = value.indexOf(u' ');
            TCART_TIMER timer;
            timer.Usage = blank < 0 ? QString() : value.left(blank);
            bool ok = false;
            const uint32_t number = (blank < 0 ? value : value.mid(blank + 1)).trimmed().toUInt(&ok);
            timer.Value = ok ? number : 0;
            c.SetPostTimer(i, timer);
            return true;
        }
    return false;
}

} // namespace

namespace {

// The first INFO item of the ID gets the text; the others of the ID go, or their values would
// come back beside it at the next load.
void setInfoText(TWAVTag &wav, const QString &id, const QString &text)
{
    const int first = wav.FrameExists(id);
    for (int i = wav.Count() - 1; first >= 0 && i > first; --i)
        if (wav.Frames[size_t(i)]->Name == id)
            wav.DeleteFrame(i);
    wav.SetTextFrameText(id, text);
}

} // namespace

void TTags::PrepareWAVTag()
{
    for (const auto &commonTag : Tags) {
        const TTag &common = *commonTag;
        if (setBroadcastField(WAVTag, common.Name, common.Value))
            continue;
        const QString id = TagNameToRIFFINFOID(common.Name);
        if (id.isEmpty())
            continue;
        if (TypeCount(common.Name) > 1) {
            QStringList values;
            GetMultipleList(common.Name, values);
            setInfoText(WAVTag, id, values.join(QStringLiteral(", ")));
        } else if (isListName(common.Name)) {
            // Replaced, not appended: the list loaded from the file is this very tag.
            for (int i = WAVTag.Count() - 1; i >= 0; --i)
                if (SameTextAscii(WAVTag.Frames[size_t(i)]->Name, common.Name))
                    WAVTag.DeleteFrame(i);
            WAVTag.AddFrame(common.Name)->SetAsList(involvementList(common));
        } else if (isTrackName(common.Name)) {
            // The loader splits "3/12" into number and total; INFO has no field for the total.
            setInfoText(WAVTag, id, numberWithTotal(*this, common.Value, kTotalTracks, kTrackTotal));
        } else {
            setInfoText(WAVTag, id, common.Value);
        }
    }
}

// --- WMA ---

void TTags::PrepareWMATag()
{
    TWMATag &tag = WMATag;
    for (const auto &commonTag : Tags) {
        const QString attribute = TagNameToWMAAttribute(commonTag->Name);
        for (int i = tag.Count() - 1; i >= 0; --i)
            if (SameTextAscii(tag.Frames[size_t(i)]->Name, attribute))
                tag.DeleteFrame(i);
    }

    for (const auto &commonTag : Tags) {
        const TTag &common = *commonTag;
        const QString &name = common.Name;
        if (isTrackName(name)) {
            // Zero-based; "5/10" is track 5.
            tag.SetTextFrameText(QStringLiteral("WM/Track"), QString::number(leadingNumberOr(common.Value, 1) - 1));
            tag.SetTextFrameText(QStringLiteral("WM/TrackNumber"),
                                 numberWithTotal(*this, common.Value, kTotalTracks, kTrackTotal));
        } else if (isDiscName(name)) {
            tag.SetTextFrameText(QStringLiteral("WM/PartOfSet"),
                                 numberWithTotal(*this, common.Value, kTotalDiscs, kDiscTotal));
        } else if (!totalWrittenWithNumber(*this, name)) {
            const QString attribute = TagNameToWMAAttribute(name);
            if (attribute.isEmpty())
                continue;
            if (isListName(name))
                tag.AddFrame(QStringLiteral("WM/") + AsciiUpperCase(name))->SetAsList(involvementList(common));
            else
                tag.AddFrame(attribute)->SetAsText(common.Value);
        }
    }

    tag.DeleteAllCoverArts();
    for (const auto &picture : CoverArts) {
        picture->Stream.SetPosition(0);
        tag.AddCoverArtFrame(&picture->Stream, picture->MIMEType, uint8_t(picture->CoverType), picture->Description);
    }
}
