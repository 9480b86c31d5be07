/*
 * Turns the typed values of Xtra fields into raw bytes and back, and whole lists of fields into
 * one atom and back. A field owns a list of properties, each holding a type code and its bytes;
 * typed setters go through set(), and typed getters decode the bytes anew on each call. Numbers
 * inside values are little-endian, while the sizes, counts and type codes around them are
 * big-endian. ParseXtraAtom expects the content behind the atom header, whereas BuildXtraAtom
 * returns the atom with its header.
 */
#include "tags/formats2/MP4Xtra.h"

#include "tags/formats1/ByteOrder.h"
#include "tags/formats1/OwnedItems.h"
#include "tags/formats2/ByteReader.h"

#include <QLocale>
#include <QStringList>
#include <algorithm>

namespace {

// Bytes before the value: property size (4) and type (2).
constexpr uint32_t kXtraPropertyHeader = 6;
// 100-nanosecond units from 1601-01-01 to 1970-01-01.
constexpr int64_t kFileTimeUnixEpoch = 116444736000000000LL;
constexpr int64_t kFileTimeUnitsPerMs = 10000;

uint64_t littleEndian(const QByteArray &bytes)
{
    uint64_t v = 0;
    // Starting at the last byte leaves the first one lowest: bytes 34 12 give 0x12, then 0x1234.
    // No bytes give 0.
    for (qsizetype i = bytes.size() - 1; i >= 0; --i)
        v = v << 8 | uint8_t(bytes[i]);
    return v;
}

} // namespace

int TMP4XtraProperty::Index() const
{
    return Parent ? IndexOfOwned(Parent->Properties, this) : -1;
}

bool TMP4XtraProperty::GetAsInteger(int64_t &value)
{
    const QByteArray &b = Data.Bytes();
    value = 0;
    if (b.size() != 1 && b.size() != 2 && b.size() != 4 && b.size() != 8)
        return false;
    // Shorter values are zero-extended, not sign-extended: a single FF byte reads as 255, while
    // eight FF bytes read as -1.
    value = int64_t(littleEndian(b));
    AlreadyParsed = true;
    return true;
}

bool TMP4XtraProperty::GetAsDateTime(QDateTime &value)
{
    const QByteArray &b = Data.Bytes();
    if (b.size() != 8)
        return false;
    const int64_t units = int64_t(littleEndian(b));
    // The division drops anything finer than a millisecond: 116444736000010000 units become 1 ms
    // after the Unix epoch.
    value = QDateTime::fromMSecsSinceEpoch((units - kFileTimeUnixEpoch) / kFileTimeUnitsPerMs, Qt::UTC).toLocalTime();
    AlreadyParsed = true;
    return true;
}

bool TMP4XtraProperty::GetAsGUID(QUuid &value)
{
    const QByteArray &b = Data.Bytes();
    if (b.size() != 16)
        return false;
    // Only the last eight bytes of this result survive, as they have the same order in both
    // layouts; the three fields before them are overwritten below.
    value = QUuid::fromRfc4122(b);
    // Stored in memory order: the first three fields little-endian.
    value.data1 = uint32_t(littleEndian(b.left(4)));
    value.data2 = uint16_t(littleEndian(b.mid(4, 2)));
    value.data3 = uint16_t(littleEndian(b.mid(6, 2)));
    AlreadyParsed = true;
    return true;
}

QString TMP4XtraProperty::GetAsText()
{
    const QByteArray &b = Data.Bytes();
    switch (PropType) {
    case kXtraTypeText: {
        // The explicit length keeps zeros inside the text and ignores an odd last byte.
        QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(b.constData()), b.size() / 2);
        // At most one terminator is removed, the counterpart of the one BuildXtraAtom adds.
        if (text.endsWith(QChar(u'\0')))
            text.chop(1);
        AlreadyParsed = true;
        return text;
    }
    case kXtraTypeInteger: {
        int64_t v = 0;
        if (!GetAsInteger(v))
            return {};
        return b.size() == 8 ? QString::number(v) : QString::number(uint64_t(v));
    }
    case kXtraTypeDateTime: {
        QDateTime v;
        return GetAsDateTime(v) ? QLocale::system().toString(v, QLocale::ShortFormat) : QString();
    }
    case kXtraTypeGUID: {
        QUuid v;
        return GetAsGUID(v) ? v.toString(QUuid::WithBraces).toUpper() : QString();
    }
    default: return QStringLiteral("%1 bytes").arg(b.size());
    }
}

// Replaces type and bytes together, so a getter never sees the new bytes under the old type.
// Clearing first keeps the tail of a longer old value from remaining, and the rewind lets stream
// readers begin at the value's start.
void TMP4XtraProperty::set(uint16_t type, const QByteArray &bytes)
{
    PropType = type;
    Data.Clear();
    Data.WriteBytes(bytes);
    Data.SetPosition(0);
}

void TMP4XtraProperty::SetAsText(const QString &value)
{
    set(kXtraTypeText, QByteArray(reinterpret_cast<const char *>(value.utf16()), value.size() * 2));
}

void TMP4XtraProperty::SetAsInteger(int64_t value)
{
    // The value is stored in eight bytes whatever its magnitude, which lets negative numbers
    // survive GetAsInteger.
    QByteArray bytes;
    PutU64LE(bytes, uint64_t(value));
    set(kXtraTypeInteger, bytes);
}

void TMP4XtraProperty::SetAsDateTime(const QDateTime &value)
{
    QByteArray bytes;
    PutU64LE(bytes, uint64_t(value.toMSecsSinceEpoch() * kFileTimeUnitsPerMs + kFileTimeUnixEpoch));
    set(kXtraTypeDateTime, bytes);
}

void TMP4XtraProperty::SetAsGUID(const QUuid &value)
{
    // In memory the first three fields are little-endian, the last eight bytes in order.
    QByteArray bytes;
    PutU32LE(bytes, value.data1);
    PutU16LE(bytes, value.data2);
    PutU16LE(bytes, value.data3);
    bytes.append(value.toRfc4122().mid(8));
    set(kXtraTypeGUID, bytes);
}

void TMP4XtraProperty::Clear()
{
    set(0, {});
}

void TMP4XtraProperty::Assign(const TMP4XtraProperty &source)
{
    set(source.PropType, source.Data.Bytes());
}

// True for text of at least one UTF-16 unit whose last unit isn't zero: "A" is 41 00, so it needs
// one. The stored bytes stay unterminated; GetTotalSize and BuildXtraAtom each account for the two
// extra bytes and must agree on this test.
bool TMP4XtraProperty::NeedsEndingZero() const
{
    const QByteArray &b = Data.Bytes();
    return PropType == kXtraTypeText && b.size() >= 2 && (b[b.size() - 1] != 0 || b[b.size() - 2] != 0);
}

TMP4XtraProperty *TMP4Xtra::AddProperty()
{
    Properties.push_back(std::make_unique<TMP4XtraProperty>(this));
    return Properties.back().get();
}

void TMP4Xtra::Assign(const TMP4Xtra &source)
{
    Name = source.Name;
    Clear();
    for (const auto &p : source.Properties)
        AddProperty()->Assign(*p);
}

QString TMP4Xtra::GetAsText(bool multipleValues)
{
    AlreadyParsed = true;
    if (Properties.empty())
        return {};
    if (Properties.size() == 1)
        return Properties.front()->GetAsText();
    // Several properties without multipleValues give an empty text, not the first value.
    if (!multipleValues)
        return {};
    QStringList parts;
    for (const auto &p : Properties)
        parts.append(p->GetAsText());
    return parts.join(u';');
}

bool TMP4Xtra::GetAsInteger(int64_t &value)
{
    value = 0;
    return !Properties.empty() && Properties.front()->GetAsInteger(value);
}

bool TMP4Xtra::GetAsDateTime(QDateTime &value)
{
    return !Properties.empty() && Properties.front()->GetAsDateTime(value);
}

QUuid TMP4Xtra::GetAsGUID()
{
    QUuid value;
    if (!Properties.empty())
        Properties.front()->GetAsGUID(value);
    return value;
}

void TMP4Xtra::SetAsText(const QString &value, bool multipleValues)
{
    Clear();
    // With multipleValues, "a;b" becomes two properties, which GetAsText joins again with the same
    // separator.
    const QStringList parts = multipleValues ? value.split(u';') : QStringList{value};
    for (const QString &part : parts)
        AddProperty()->SetAsText(part);
}

void TMP4Xtra::SetAsInteger(int64_t value)
{
    firstOrNew().SetAsInteger(value);
}

void TMP4Xtra::SetAsDateTime(const QDateTime &value)
{
    firstOrNew().SetAsDateTime(value);
}

void TMP4Xtra::SetAsGUID(const QUuid &value)
{
    firstOrNew().SetAsGUID(value);
}

// Counts value bytes and added terminators, but not the six-byte property headers.
uint32_t TMP4Xtra::GetTotalSize(bool onlyValid) const
{
    uint64_t total = 0;
    for (const auto &p : Properties)
        if (!onlyValid || p->IsValid())
            total += uint64_t(p->Data.Bytes().size()) + (p->NeedsEndingZero() ? 2 : 0);
    // Capped instead of cut to 32 bits, so that a huge total can't wrap to 0 and pass for an empty
    // field.
    return uint32_t(std::min<uint64_t>(total, UINT32_MAX));
}

int TMP4Xtra::GetTotalValidCount() const
{
    int count = 0;
    for (const auto &p : Properties)
        count += p->IsValid() ? 1 : 0;
    return count;
}

void TMP4Xtra::ReSetAlreadyParsedState()
{
    AlreadyParsed = false;
    for (const auto &p : Properties)
        p->AlreadyParsed = false;
}

QByteArray BuildXtraAtom(const std::vector<std::unique_ptr<TMP4Xtra>> &xtras)
{
    QByteArray records;
    for (const auto &field : xtras) {
        // A field without any value bytes in its valid properties is left out entirely, name
        // included.
        if (field->GetTotalSize(true) == 0)
            continue;
        const QByteArray name = field->Name.toUtf8();
        QByteArray properties;
        uint32_t written = 0;
        for (const auto &p : field->Properties) {
            if (!p->IsValid())
                continue;
            const bool zero = p->NeedsEndingZero();
            const QByteArray &value = p->Data.Bytes();
            // The size covers itself, the type and any terminator: "Hi" takes 4 + 6 + 2 = 12.
            PutU32BE(properties, uint32_t(value.size() + kXtraPropertyHeader + (zero ? 2 : 0)));
            properties.append(char(p->PropType >> 8)).append(char(p->PropType));
            properties.append(value);
            if (zero)
                properties.append(2, '\0');
            // Skipped properties must not be counted, since the reader relies on this number. It
            // precedes the properties in the record, hence their separate buffer.
            ++written;
        }
        // The 12 stands for record size, name length and count, four bytes each. A two-byte name
        // with one 12-byte property gives 26.
        PutU32BE(records, uint32_t(12 + name.size() + properties.size()));
        PutU32BE(records, uint32_t(name.size()));
        records.append(name);
        PutU32BE(records, written);
        records.append(properties);
    }
    // With nothing to store there is no atom at all, rather than a bare header.
    if (records.isEmpty())
        return {};
    QByteArray atom;
    PutU32BE(atom, uint32_t(8 + records.size()));
    atom.append("Xtra", 4);
    return atom + records;
}

void ParseXtraAtom(const QByteArray &content, TMP4Tag *parent, std::vector<std::unique_ptr<TMP4Xtra>> &xtras)
{
    TByteReader r(content);
    while (!r.AtEnd()) {
        r.U32BE(); // the record size repeats what the lengths below give
        auto field = std::make_unique<TMP4Xtra>(parent);
        field->Name = QString::fromUtf8(r.Bytes(r.U32BE()));
        const uint32_t count = r.U32BE();
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t size = r.U32BE();
            // Checked before the unsigned subtraction below, where a size of 5 would wrap to
            // 4294967295.
            if (size < kXtraPropertyHeader)
                throw ETagFormatError(QStringLiteral("Xtra property size %1 is below its header").arg(size));
            TMP4XtraProperty *p = field->AddProperty();
            p->PropType = r.U16BE();
            // A terminator in the file stays in the bytes, so NeedsEndingZero is false for it and
            // saving adds no second one.
            p->Data.WriteBytes(r.Bytes(size - kXtraPropertyHeader));
            p->Data.SetPosition(0);
        }
        // Added only once complete: an exception inside a record drops that field, while those
        // parsed before it remain in the list.
        xtras.push_back(std::move(field));
    }
}
