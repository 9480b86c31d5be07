// The Windows Media fields of TMP4Tag: finding, adding and deleting "Xtra" fields, their typed
// values by name, the atom a save writes, and the mirroring of freeform items into fields.
#include "tags/formats2/MP4TagLibrary.h"

#include "tags/formats2/AsciiText.h"
#include "tags/formats2/NamedItems.h"

#include <cmath>

namespace {

// Picks the conversion for a mirrored value. In SetCommon, Rating rescales a number from 0-255 to
// 0-99, Texts splits at ";" into several properties, Text stores the value whole and GUID parses
// it. GetCommon treats only Rating and Texts specially and reads the rest as plain text.
enum class TXtraKind { Rating, Text, Texts, GUID };

struct TCommonXtra {
    const char *common;
    const char *alias; // a second freeform name, or nullptr
    const char *field;
    TXtraKind kind;
};

// A name and its alias share one field, so writing "KEY" replaces what "InitialKey" stored in
// WM/InitialKey. commonXtra takes the first row that matches.
constexpr TCommonXtra kCommonXtras[] = {
    {"RATING", "SharedUserRating", "WM/SharedUserRating", TXtraKind::Rating},
    {"AuthorURL", nullptr, "WM/AuthorURL", TXtraKind::Text},
    {"PromotionURL", nullptr, "WM/PromotionURL", TXtraKind::Text},
    {"SubTitle", nullptr, "WM/SubTitle", TXtraKind::Text},
    {"Category", nullptr, "WM/Category", TXtraKind::Texts},
    {"Producer", nullptr, "WM/Producer", TXtraKind::Text},
    {"EncodedBy", nullptr, "WM/EncodedBy", TXtraKind::Text},
    {"Conductor", nullptr, "WM/Conductor", TXtraKind::Text},
    {"ParentalRating", nullptr, "WM/ParentalRating", TXtraKind::Text},
    {"Writer", "WRITTEN_BY", "WM/Writer", TXtraKind::Text},
    {"Director", "DIRECTED_BY", "WM/Director", TXtraKind::Text},
    {"Publisher", nullptr, "WM/Publisher", TXtraKind::Text},
    {"Mood", nullptr, "WM/Mood", TXtraKind::Text},
    {"ContentDistributor", "DISTRIBUTED_BY", "WM/ContentDistributor", TXtraKind::Text},
    {"InitialKey", "KEY", "WM/InitialKey", TXtraKind::Text},
    {"Period", nullptr, "WM/Period", TXtraKind::Text},
    {"PartOfSet", nullptr, "WM/PartOfSet", TXtraKind::Text},
    {"MediaClassPrimaryID", nullptr, "WM/MediaClassPrimaryID", TXtraKind::GUID},
    {"MediaClassSecondaryID", nullptr, "WM/MediaClassSecondaryID", TXtraKind::GUID},
    {"WMContentID", nullptr, "WM/WMContentID", TXtraKind::GUID},
    {"WMCollectionID", nullptr, "WM/WMCollectionID", TXtraKind::GUID},
    {"WMCollectionGroupID", nullptr, "WM/WMCollectionGroupID", TXtraKind::GUID},
};

// The result points into the constant table, so it stays valid and must not be freed; nullptr
// means the name has no mirrored field.
const TCommonXtra *commonXtra(const QString &name)
{
    for (const TCommonXtra &row : kCommonXtras)
        if (SameTextAscii(name, QLatin1String(row.common))
            || (row.alias && SameTextAscii(name, QLatin1String(row.alias))))
            return &row;
    return nullptr;
}

const TMP4AtomID kFreeform("----");

} // namespace

// Appends without looking for an existing field of that name; xtraOf does that check first. Xtras
// owns the result, and because it holds unique_ptrs the pointer survives growth of the vector but
// not the deletion of the field.
TMP4Xtra *TMP4Tag::AddXtra(const QString &name)
{
    Xtras.push_back(std::make_unique<TMP4Xtra>(this));
    Xtras.back()->Name = name;
    return Xtras.back().get();
}

TMP4Xtra *TMP4Tag::FindAtomXtra(const QString &name) const
{
    const int index = FindAtomXtraIndex(name);
    return index < 0 ? nullptr : Xtras[size_t(index)].get();
}

int TMP4Tag::FindAtomXtraIndex(const QString &name) const
{
    return IndexOfName(Xtras, name);
}

// Erasing shifts later fields down by one, so indexes found earlier must be looked up again.
bool TMP4Tag::DeleteXtra(int index)
{
    if (index < 0 || index >= int(Xtras.size()))
        return false;
    Xtras.erase(Xtras.begin() + index);
    return true;
}

bool TMP4Tag::DeleteXtra(const QString &name)
{
    // An unknown name gives a negative index, which the overload above rejects. One call removes
    // one field, even where XtraCount reports several of that name.
    return DeleteXtra(FindAtomXtraIndex(name));
}

int TMP4Tag::XtraCount(const QString &name, bool onlyValid) const
{
    int count = 0;
    // With onlyValid, a field counts only if it has a name and its valid properties hold some
    // bytes.
    for (const auto &xtra : Xtras)
        if (xtra->Name == name && (!onlyValid || (!xtra->Name.isEmpty() && xtra->GetTotalSize(true) != 0)))
            ++count;
    return count;
}

// The result is empty for a missing field, but also for one with several properties when
// multipleValues is off.
QString TMP4Tag::GetTextXtra(const QString &name, bool multipleValues) const
{
    TMP4Xtra *xtra = FindAtomXtra(name);
    return xtra ? xtra->GetAsText(multipleValues) : QString();
}

namespace {

// Adds an empty field when none is found, so the setters call it only after they have refused
// empty names and handled values that delete.
TMP4Xtra &xtraOf(TMP4Tag &tag, const QString &name)
{
    TMP4Xtra *xtra = tag.FindAtomXtra(name);
    return xtra ? *xtra : *tag.AddXtra(name);
}

} // namespace

bool TMP4Tag::SetTextXtra(const QString &name, const QString &value, bool multipleValues)
{
    if (name.isEmpty())
        return false;
    // An empty text means deletion and counts as success even if there was no such field.
    if (value.isEmpty()) {
        DeleteXtra(name);
        return true;
    }
    xtraOf(*this, name).SetAsText(value, multipleValues);
    return true;
}

bool TMP4Tag::GetIntegerXtra(const QString &name, int64_t &value) const
{
    // Cleared first so that a missing field leaves a defined 0 in the output.
    value = 0;
    TMP4Xtra *xtra = FindAtomXtra(name);
    return xtra && xtra->GetAsInteger(value);
}

// Zero is stored like any other number; unlike an empty text it does not delete the field.
bool TMP4Tag::SetIntegerXtra(const QString &name, int64_t value)
{
    if (name.isEmpty())
        return false;
    xtraOf(*this, name).SetAsInteger(value);
    return true;
}

QUuid TMP4Tag::GetGUIDXtra(const QString &name) const
{
    TMP4Xtra *xtra = FindAtomXtra(name);
    return xtra ? xtra->GetAsGUID() : QUuid();
}

bool TMP4Tag::SetGUIDXtra(const QString &name, const QUuid &value)
{
    if (name.isEmpty())
        return false;
    xtraOf(*this, name).SetAsGUID(value);
    return true;
}

bool TMP4Tag::GetFileTimeXtra(const QString &name, QDateTime &value) const
{
    TMP4Xtra *xtra = FindAtomXtra(name);
    return xtra && xtra->GetAsDateTime(value);
}

bool TMP4Tag::SetFileTimeXtra(const QString &name, const QDateTime &value)
{
    if (name.isEmpty())
        return false;
    // An invalid date-time plays the part of the empty text in SetTextXtra: it deletes the field
    // and reports success.
    if (!value.isValid()) {
        DeleteXtra(name);
        return true;
    }
    xtraOf(*this, name).SetAsDateTime(value);
    return true;
}

bool TMP4Tag::CreateXtraAtomStream(TStream &stream) const
{
    // No field with a valid property means no bytes are written, and false tells the caller so.
    const QByteArray atom = BuildXtraAtom(Xtras);
    if (atom.isEmpty())
        return false;
    stream.WriteBytes(atom);
    return true;
}

// Combines the freeform item with its mirrored field. With mp4epXtraHasPriority the field wins
// whenever it yields text; otherwise it is consulted only if the freeform value is empty. Without
// a parsing mode or a table row, the freeform value is returned alone.
QString TMP4Tag::GetCommon(const QString &nameText, const QString &meanText) const
{
    TMP4Atom *atom = FindAtomCommon(kFreeform, nameText, meanText);
    QString value = atom ? atom->GetAsText() : QString();
    const bool parse = XtraUsageConversion == TMP4XtraUsageConversion::mp4eucParse
                       || XtraUsageConversion == TMP4XtraUsageConversion::mp4eucParseAndWrite;
    const TCommonXtra *row = commonXtra(nameText);
    if (!row || !parse || (XtraPriority != TMP4XtraPriority::mp4epXtraHasPriority && !value.isEmpty()))
        return value;
    // Only Texts fields are joined; another kind with several properties gives empty text here and
    // so falls back to the freeform value.
    QString text = GetTextXtra(QLatin1String(row->field), row->kind == TXtraKind::Texts);
    // Scales 0-99 up to 0-255, dropping the fraction: 99 gives 255, and 50 gives 128.78, so 128.
    if (row->kind == TXtraKind::Rating && !text.isEmpty())
        text = QString::number(int64_t(std::trunc(double(text.toLongLong()) / 99.0 * 255.0)));
    return text.isEmpty() ? value : text;
}

bool TMP4Tag::IsCommonXtraName(const QString &nameText)
{
    return commonXtra(nameText) != nullptr;
}

// Works in three steps: an empty value deletes the freeform item, a writing mode then updates or
// deletes the mirrored field, and last a non-empty value goes into the freeform item unless the
// field alone is wanted.
bool TMP4Tag::SetCommon(const QString &nameText, const QString &meanText, const QString &value)
{
    bool result = false;
    if (value.isEmpty()) {
        DeleteAtomCommon(kFreeform, nameText, meanText);
        result = true;
    }
    const bool write = XtraUsageConversion == TMP4XtraUsageConversion::mp4eucWrite
                       || XtraUsageConversion == TMP4XtraUsageConversion::mp4eucParseAndWrite
                       || XtraUsageConversion == TMP4XtraUsageConversion::mp4eucWriteJustXtra;
    bool fieldWritten = false;
    if (const TCommonXtra *row = commonXtra(nameText); row && write) {
        const QString field = QLatin1String(row->field);
        switch (row->kind) {
        case TXtraKind::Rating: {
            // "n" or "name=n"; an empty value clears the field like the text fields.
            bool isNumber = false;
            // "name=128" and "128" both give 128, stored as trunc(128 * 99 / 255) = 49. Text that
            // is no number, or a negative one, leaves the field alone and fieldWritten false.
            const qsizetype equals = value.indexOf(u'=');
            const int64_t n = (equals < 0 ? value : value.mid(equals + 1)).toLongLong(&isNumber);
            if (value.isEmpty()) {
                DeleteXtra(field);
                fieldWritten = true;
            } else if (isNumber && n >= 0)
                fieldWritten = SetIntegerXtra(field, int64_t(std::trunc(double(n) * 99.0 / 255.0)));
            break;
        }
        case TXtraKind::Text:
        case TXtraKind::Texts: fieldWritten = SetTextXtra(field, value, row->kind == TXtraKind::Texts); break;
        case TXtraKind::GUID: {
            // A text that is no GUID leaves the field alone; the value still goes into the
            // freeform item below, so nothing the user typed is lost.
            const QUuid guid = QUuid::fromString(value);
            if (value.isEmpty()) {
                DeleteXtra(field);
                fieldWritten = true;
            } else if (!guid.isNull())
                fieldWritten = SetGUIDXtra(field, guid);
            break;
        }
        }
    }
    // The freeform item is skipped only when the field really took the value; a name without a row
    // or a rejected rating still reaches the code below.
    if (XtraUsageConversion == TMP4XtraUsageConversion::mp4eucWriteJustXtra && fieldWritten)
        return true;
    if (value.isEmpty())
        return result;
    // Reuses the matching item so that a second write does not add a duplicate.
    TMP4Atom *atom = FindAtomCommon(kFreeform, nameText, meanText);
    return (atom ? atom : AddAtom(kFreeform))->SetAsCommonText(nameText, meanText, value);
}
