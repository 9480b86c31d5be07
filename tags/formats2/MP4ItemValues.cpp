// Item-level operations of TMP4Tag: finding, adding and deleting item atoms, typed values by ID,
// and the items with a structure of their own (track and disc pairs, genre, media kind, store
// country), plus merging whole tags.
#include "tags/formats2/MP4TagLibrary.h"

#include "tags/formats1/ID3v1Library.h"
#include "tags/formats2/AsciiText.h"

namespace {

// One number of the "stik" item and its text. Reading goes by value over all rows, writing by text
// over the rows marked as written.
struct TMediaKind {
    uint16_t value;
    const char *text;
    bool written; // 0 and 9 both read as "Movie"; 9 is the one written
};
constexpr TMediaKind kMediaKinds[] = {
    {0, "Movie", false}, {1, "Music", true},    {2, "Audiobook", true}, {6, "Music Video", true},
    {9, "Movie", true},  {10, "TV Show", true}, {11, "Booklet", true},  {14, "Ringtone", true},
};

struct TStoreFront {
    uint32_t value;
    const char *text;
};
// Used in both directions, so a name may stand here only once. Numbers outside the table still
// pass through the getter and setter as digits.
constexpr TStoreFront kStoreFronts[] = {
    {143441, "United States"}, {143442, "France"},  {143443, "Germany"},     {143444, "United Kingdom"},
    {143445, "Austria"},       {143446, "Belgium"}, {143447, "Finland"},     {143448, "Greece"},
    {143449, "Ireland"},       {143450, "Italy"},   {143451, "Luxembourg"},  {143452, "Netherlands"},
    {143453, "Portugal"},      {143454, "Spain"},   {143455, "Canada"},      {143456, "Sweden"},
    {143457, "Norway"},        {143458, "Denmark"}, {143459, "Switzerland"}, {143460, "Australia"},
    {143461, "New Zealand"},   {143462, "Japan"},
};

const TMP4AtomID kTrack("trkn");
const TMP4AtomID kDisc("disk");
const TMP4AtomID kGenreIndex("gnre");
// The hex escape ends at "g", which is no hex digit, so the bytes are A9 67 65 6E.
const TMP4AtomID kGenreText("\xA9gen");
const TMP4AtomID kMediaKind("stik");
const TMP4AtomID kStoreFront("sfID");
const TMP4AtomID kFreeform("----");

// Track and disc pairs read through the 48-bit reader: the low 32 bits are number << 16 | total.
uint32_t pairOf(const TMP4Tag &tag, const TMP4AtomID &id)
{
    // A missing atom gives 0, so number and total both read as 0.
    TMP4Atom *atom = tag.FindAtom(id);
    return atom ? atom->GetAsInteger48() : 0;
}

} // namespace

// Appends without looking for an atom of the same ID, so callers that want just one must search
// first. The tag owns the atom; the returned pointer is valid until that atom is deleted. Adding
// more atoms does not move it, since each atom is its own heap object.
TMP4Atom *TMP4Tag::AddAtom(const TMP4AtomID &id)
{
    Atoms.push_back(std::make_unique<TMP4Atom>(this));
    Atoms.back()->ID = id.Bytes();
    return Atoms.back().get();
}

// Gives the first match in tag order. Later atoms of the same ID stay hidden from the single-value
// getters below, which all come through here.
TMP4Atom *TMP4Tag::FindAtom(const TMP4AtomID &id) const
{
    for (const auto &atom : Atoms)
        if (atom->ID == id.Bytes())
            return atom.get();
    return nullptr;
}

// Freeform items share the ID "----", so only name and mean together tell one from another.
TMP4Atom *TMP4Tag::FindAtomCommon(const TMP4AtomID &id, const QString &nameText, const QString &meanText) const
{
    for (const auto &atom : Atoms)
        if (atom->ID == id.Bytes() && SameTextAscii(atom->name.GetAsText(), nameText)
            && SameTextAscii(atom->mean.GetAsText(), meanText))
            return atom.get();
    return nullptr;
}

// Counts the values of the first "covr" atom, not the atoms of that ID.
int TMP4Tag::CoverArtCount() const
{
    const TMP4Atom *covr = FindAtom("covr");
    return covr ? covr->Count() : 0;
}

// Destroys the atom, so pointers to it become invalid, and the atoms behind it move down by one
// index. An index out of range changes nothing and gives false.
bool TMP4Tag::DeleteAtom(int index)
{
    if (index < 0 || index >= Count())
        return false;
    Atoms.erase(Atoms.begin() + index);
    return true;
}

// Removes the first match only; DeleteAllAtoms is the one that clears duplicates.
bool TMP4Tag::DeleteAtom(const TMP4AtomID &id)
{
    TMP4Atom *atom = FindAtom(id);
    return atom && DeleteAtom(atom->Index());
}

bool TMP4Tag::DeleteAtomCommon(const TMP4AtomID &id, const QString &nameText, const QString &meanText)
{
    TMP4Atom *atom = FindAtomCommon(id, nameText, meanText);
    return atom && DeleteAtom(atom->Index());
}

bool TMP4Tag::DeleteAllAtoms(const TMP4AtomID &id)
{
    bool deleted = false;
    // Runs backwards because a deletion shifts the atoms behind it. With matches at 1 and 2, going
    // forward would delete 1 and then step over the other, which had moved into its place.
    for (int i = Count() - 1; i >= 0; --i)
        if (Atoms[size_t(i)]->ID == id.Bytes()) {
            DeleteAtom(i);
            deleted = true;
        }
    return deleted;
}

// --- typed values by ID ---

QString TMP4Tag::GetText(const TMP4AtomID &id) const
{
    TMP4Atom *atom = FindAtom(id);
    return atom ? atom->GetAsText() : QString();
}

// The result tells a missing item from a stored 0, which the fixed-width getters below cannot do.
// The value is cleared first, so it is defined when there is no atom.
bool TMP4Tag::GetInteger(const TMP4AtomID &id, uint64_t &value) const
{
    value = 0;
    TMP4Atom *atom = FindAtom(id);
    return atom && atom->GetAsInteger(value);
}

uint8_t TMP4Tag::GetInteger8(const TMP4AtomID &id) const
{
    TMP4Atom *atom = FindAtom(id);
    return atom ? atom->GetAsInteger8() : 0;
}

uint16_t TMP4Tag::GetInteger16(const TMP4AtomID &id) const
{
    TMP4Atom *atom = FindAtom(id);
    return atom ? atom->GetAsInteger16() : 0;
}

uint32_t TMP4Tag::GetInteger32(const TMP4AtomID &id) const
{
    TMP4Atom *atom = FindAtom(id);
    return atom ? atom->GetAsInteger32() : 0;
}

// Returns 32 bits; the full value goes to the optional pointer, which is cleared when the atom is
// missing so that no old content is left in it.
uint32_t TMP4Tag::GetInteger48(const TMP4AtomID &id, uint64_t *value) const
{
    if (TMP4Atom *atom = FindAtom(id))
        return atom->GetAsInteger48(nullptr, value);
    if (value)
        *value = 0;
    return 0;
}

// The optional halves are cleared when the atom is missing, just as the returned value is 0.
uint64_t TMP4Tag::GetInteger64(const TMP4AtomID &id, uint32_t *low, uint32_t *high) const
{
    if (TMP4Atom *atom = FindAtom(id))
        return atom->GetAsInteger64(low, high);
    if (low)
        *low = 0;
    if (high)
        *high = 0;
    return 0;
}

bool TMP4Tag::GetBool(const TMP4AtomID &id) const
{
    TMP4Atom *atom = FindAtom(id);
    return atom && atom->GetAsBool();
}

bool TMP4Tag::GetList(const TMP4AtomID &id, QStringList &list) const
{
    list.clear();
    TMP4Atom *atom = FindAtom(id);
    return atom && atom->GetAsList(list);
}

// Empty text removes the item in all its atoms and counts as success, even when there was none.
bool TMP4Tag::SetText(const TMP4AtomID &id, const QString &text)
{
    if (text.isEmpty()) {
        DeleteAllAtoms(id);
        return true;
    }
    // The atom's other values would come back beside the new text.
    return SetTexts(id, {text});
}

bool TMP4Tag::SetTexts(const TMP4AtomID &id, const QStringList &texts)
{
    // So would a second atom of the ID, as some taggers write one per value.
    TMP4Atom *atom = FindAtom(id);
    // Keeps the first atom, with its place in the tag, and deletes the later ones from the back.
    // With atoms of the ID at 2, 5 and 7 it deletes 7, then 5, and writes into 2. Only atoms
    // behind the kept one go, so its index and pointer hold throughout the loop.
    for (int i = Count() - 1; atom && i > atom->Index(); --i)
        if (Atoms[size_t(i)]->ID == id.Bytes())
            DeleteAtom(i);
    return (atom ? atom : AddAtom(id))->SetAsTexts(texts);
}

namespace {

// Finds the first atom of the ID or appends a new one, so the setters below work for new and
// existing items alike. Unlike SetTexts, it leaves further atoms of the ID alone.
TMP4Atom &atomOf(TMP4Tag &tag, const TMP4AtomID &id)
{
    TMP4Atom *atom = tag.FindAtom(id);
    return atom ? *atom : *tag.AddAtom(id);
}

} // namespace

bool TMP4Tag::SetInteger8(const TMP4AtomID &id, uint8_t value)
{
    return atomOf(*this, id).SetAsInteger8(value);
}

bool TMP4Tag::SetInteger16(const TMP4AtomID &id, uint16_t value)
{
    return atomOf(*this, id).SetAsInteger16(value);
}

bool TMP4Tag::SetInteger32(const TMP4AtomID &id, uint32_t value)
{
    return atomOf(*this, id).SetAsInteger32(value);
}

bool TMP4Tag::SetInteger48(const TMP4AtomID &id, uint64_t value)
{
    return atomOf(*this, id).SetAsInteger48(value);
}

// Takes the value in two parts, the lower 32 bits first and then the upper 16.
bool TMP4Tag::SetInteger48(const TMP4AtomID &id, uint32_t low, uint16_t high)
{
    return atomOf(*this, id).SetAsInteger48(low, high);
}

bool TMP4Tag::SetInteger64(const TMP4AtomID &id, uint64_t value)
{
    return atomOf(*this, id).SetAsInteger64(value);
}

bool TMP4Tag::SetInteger64(const TMP4AtomID &id, uint32_t low, uint32_t high)
{
    return atomOf(*this, id).SetAsInteger64(low, high);
}

bool TMP4Tag::SetBool(const TMP4AtomID &id, bool value)
{
    return atomOf(*this, id).SetAsBool(value);
}

bool TMP4Tag::SetList(const TMP4AtomID &id, const QStringList &list)
{
    return atomOf(*this, id).SetAsList(list);
}

// --- structured items ---

int TMP4Tag::GetTrack() const
{
    // Track 3 of 12 is read as 0x0003000C: the upper half gives 3, the lower half 12.
    return int(pairOf(*this, kTrack) >> 16);
}

int TMP4Tag::GetTotalTracks() const
{
    return int(pairOf(*this, kTrack) & 0xFFFF);
}

int TMP4Tag::GetDisc() const
{
    return int(pairOf(*this, kDisc) >> 16);
}

int TMP4Tag::GetTotalDiscs() const
{
    return int(pairOf(*this, kDisc) & 0xFFFF);
}

bool TMP4Tag::SetTrack(int track, int totalTracks)
{
    // Cut to 16 bits, the width of the stored fields: 65536 becomes 0 and -1 becomes 65535. The
    // test for "nothing to store" runs on the cut values. They are held in 64 bits because the
    // shift by 32 below needs the room.
    const uint64_t number = uint16_t(track), total = uint16_t(totalTracks);
    if (number == 0 && total == 0) {
        DeleteAtom(kTrack);
        return true;
    }
    // 00 00, track, total, 00 00
    return SetInteger64(kTrack, number << 32 | total << 16);
}

bool TMP4Tag::SetDisc(int disc, int totalDiscs)
{
    // The same 16-bit cut as in SetTrack. The disc item is two bytes shorter, so disc 1 of 2
    // becomes 00 00 00 01 00 02.
    const uint64_t number = uint16_t(disc), total = uint16_t(totalDiscs);
    if (number == 0 && total == 0) {
        DeleteAtom(kDisc);
        return true;
    }
    // 00 00, disc, total
    return SetInteger48(kDisc, number << 16 | total);
}

QString TMP4Tag::GetGenre() const
{
    if (TMP4Atom *gnre = FindAtom(kGenreIndex)) {
        // The stored number is one above the ID3v1 index: 18 stands for index 17, "Rock". A number
        // outside the list falls through to the text item.
        const int n = gnre->GetAsInteger16();
        if (n >= 1 && n <= ID3v1GenreCount())
            return ID3v1GenreToString(n - 1);
    }
    return GetText(kGenreText);
}

bool TMP4Tag::SetGenre(const QString &text)
{
    // Both forms go first, because GetGenre prefers the number and an old one would hide the new
    // text. This also makes empty text a plain removal.
    DeleteAllAtoms(kGenreIndex);
    DeleteAllAtoms(kGenreText);
    if (text.isEmpty())
        return true;
    // A name from the ID3v1 list is stored as its number, so "Rock" at index 17 is written as 18.
    // Any other name goes into the text item.
    for (int i = 0; i < ID3v1GenreCount(); ++i)
        if (SameTextAscii(ID3v1GenreToString(i), text))
            return SetInteger16(kGenreIndex, uint16_t(i + 1));
    return SetText(kGenreText, text);
}

// Collects the values of all genre atoms in tag order, numbers and texts mixed, where GetGenre
// stops at one. Numbers outside the list and data that is not marked as text are left out.
QStringList TMP4Tag::GetGenres() const
{
    QStringList genres;
    for (const auto &atom : Atoms) {
        if (atom->ID == kGenreIndex.Bytes()) {
            for (const auto &data : atom->Datas) {
                const int n = data->GetAsInteger16();
                if (n >= 1 && n <= ID3v1GenreCount())
                    genres << ID3v1GenreToString(n - 1);
            }
        } else if (atom->ID == kGenreText.Bytes()) {
            for (const auto &data : atom->Datas)
                if (data->DataType == kMP4DataTypeText)
                    genres << data->GetAsText();
        }
    }
    return genres;
}

bool TMP4Tag::SetGenres(const QStringList &genres)
{
    // An empty list gives an empty string here, which removes the genre. Two or more names are all
    // stored as text, even those that have an ID3v1 number.
    if (genres.size() < 2)
        return SetGenre(genres.value(0));
    DeleteAllAtoms(kGenreIndex);
    DeleteAllAtoms(kGenreText);
    return SetTexts(kGenreText, genres);
}

// An unknown kind gives empty text, the same as a missing item.
QString TMP4Tag::GetMediaType() const
{
    TMP4Atom *stik = FindAtom(kMediaKind);
    if (!stik)
        return {};
    // Read by the payload's length: encoders write the kind as one byte as well as two.
    uint64_t value = 0;
    if (!stik->GetAsInteger(value))
        return {};
    for (const TMediaKind &kind : kMediaKinds)
        if (kind.value == value)
            return QString::fromLatin1(kind.text);
    return {};
}

// The text must match a row exactly, including upper and lower case. Any other text, empty text
// too, gives false and leaves the stored kind as it was. "Movie" passes over the row for 0 and
// writes 9.
bool TMP4Tag::SetMediaType(const QString &text)
{
    for (const TMediaKind &kind : kMediaKinds)
        if (kind.written && text == QLatin1String(kind.text))
            return SetInteger16(kMediaKind, kind.value);
    return false;
}

QString TMP4Tag::GetPurchaseCountry() const
{
    uint64_t value = 0;
    // The result can be ignored: a missing item leaves the value 0, which is answered with empty
    // text.
    GetInteger(kStoreFront, value);
    if (value == 0)
        return {};
    for (const TStoreFront &front : kStoreFronts)
        if (front.value == value)
            return QString::fromLatin1(front.text);
    // A number outside the table comes back as digits, which SetPurchaseCountry turns into the
    // same number again.
    return QString::number(value);
}

bool TMP4Tag::SetPurchaseCountry(const QString &text)
{
    uint32_t value = 0;
    for (const TStoreFront &front : kStoreFronts)
        if (text == QLatin1String(front.text))
            value = front.value;
    if (value == 0)
        value = text.toUInt(); // 0 when the text is no number
    // Text that is neither a known name nor a number stores 0, which GetPurchaseCountry reads as
    // empty. The item itself stays in the tag.
    return SetInteger32(kStoreFront, value);
}

// --- several values ---

bool TMP4Tag::GetMultipleValuesMultipleAtoms(const TMP4AtomID &id, QStringList &list) const
{
    list.clear();
    for (const auto &atom : Atoms)
        if (atom->ID == id.Bytes())
            list.append(atom->GetAsText());
    return !list.isEmpty();
}

// Gives each value an atom of its own, added at the end of the tag in list order. An empty list
// just removes the item.
bool TMP4Tag::SetMultipleValuesMultipleAtoms(const TMP4AtomID &id, const QStringList &list)
{
    DeleteAllAtoms(id);
    for (const QString &value : list)
        AddAtom(id)->SetAsText(value);
    return true;
}

// Joins the list into a single text value: "Rock" and "Pop" are stored as "Rock, Pop".
bool TMP4Tag::SetMultipleValuesCommaSeparated(const TMP4AtomID &id, const QStringList &list)
{
    DeleteAllAtoms(id);
    if (!list.isEmpty())
        AddAtom(id)->SetAsText(list.join(QStringLiteral(", ")));
    return true;
}

bool TMP4Tag::MergeTags(const TMP4Tag &other, TMP4MergeMode mode)
{
    // Merging a tag with itself would assign atoms to themselves while the loop runs over the same
    // list.
    if (&other == this)
        return true;
    const bool replace = mode == TMP4MergeMode::mp4mmReplace;
    for (const auto &atom : other.Atoms) {
        // Freeform atoms are matched by name and mean as well, since by ID alone each would match
        // the first "----" atom and take the place of an unrelated item.
        TMP4Atom *match = atom->ID == kFreeform.Bytes()
                              ? FindAtomCommon(atom->ID, atom->name.GetAsText(), atom->mean.GetAsText())
                              : FindAtom(atom->ID);
        // Items missing here are added in either mode; the mode only decides whether an existing
        // one is overwritten.
        if (!match)
            AddAtom(atom->ID)->Assign(*atom);
        else if (replace)
            match->Assign(*atom);
    }
    // The Xtra entries follow the same rule, matched by their name.
    for (const auto &xtra : other.Xtras) {
        TMP4Xtra *match = FindAtomXtra(xtra->Name);
        if (!match)
            AddXtra(xtra->Name)->Assign(*xtra);
        else if (replace)
            match->Assign(*xtra);
    }
    return true;
}
