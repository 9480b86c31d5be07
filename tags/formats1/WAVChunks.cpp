/*
 * Turns the raw bytes of the bext, cart and EVNT chunks into typed values and, for the first two,
 * back. The fixed parts BEXTChunk and CARTChunk are themselves the storage of their fields: a
 * getter decodes at an offset and a setter patches the bytes there, so both arrays must keep their
 * full kFixedSize. Text passes through EncodeFixedText on the way in and DecodeFixedText on the
 * way out. Coding history and tag text have no fixed length and live in arrays of their own. Event
 * records are only parsed into a list.
 */
#include "tags/formats1/WAVChunks.h"

#include "platform/files/CodePages.h"
#include "tags/formats1/Bounds.h"
#include "tags/formats1/ChunkIO.h"
#include "tags/formats1/ID3v2Helpers.h"

#include <QStringDecoder>
#include <QStringList>

#include <cstring>

namespace {

// EVNT: the fixed fields of one event, and the events whose wParam counts trailing bytes.
constexpr int kEventFixedSize = 24;
constexpr uint16_t kEventTokenData = 3;
constexpr uint16_t kEventBookmark = 4;
constexpr int kUMIDSize = 64;

// Bytes up to the first 0, or all of them.
QByteArray upToZero(const QByteArray &bytes)
{
    const qsizetype zero = bytes.indexOf('\0');
    return zero >= 0 ? bytes.left(zero) : bytes;
}

// Zeroing the whole field first keeps the end of a longer old text from showing behind a shorter
// new one. A text that fills the field has no terminator, which ReadFixedText allows for by its
// length.
void writeField(QByteArray &chunk, TFixedField field, const QString &text)
{
    char *p = chunk.data() + field.offset;
    std::memset(p, 0, size_t(field.length));
    WriteFixedText(EncodeFixedText(text, field.length), p, field.length);
}

} // namespace

QByteArray EncodeFixedText(const QString &text, int limit)
{
    bool lossless = false;
    QByteArray ansi = StringToWindows1252(text, &lossless);
    if (lossless)
        return ansi;
    QString t = text;
    QByteArray utf8 = t.toUtf8();
    // With limit 4, two characters of 3 UTF-8 bytes each make 6, so one is dropped and 3 bytes
    // remain; limit -1 skips the loop.
    while (limit >= 0 && utf8.size() > limit && !t.isEmpty()) {
        // A surrogate pair goes as a whole, since half of one has no valid UTF-8 form.
        t.chop(t.size() >= 2 && t.back().isLowSurrogate() && t[t.size() - 2].isHighSurrogate() ? 2 : 1);
        utf8 = t.toUtf8();
    }
    return utf8;
}

QString DecodeFixedText(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end an error instead of input held for a next
    // call, so such bytes are read as Windows-1252.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        text.clear();
    return text.isEmpty() ? Windows1252ToString(bytes) : text;
}

QString ReadFixedText(const char *field, int length)
{
    return DecodeFixedText(upToZero(QByteArray(field, length)));
}

void WriteFixedText(const QByteArray &bytes, char *field, int length)
{
    for (int i = 0; i < length && i < bytes.size(); ++i) {
        field[i] = bytes[i];
        if (bytes[i] == '\0')
            break;
    }
}

QString TBEXT::Text(TFixedField field) const
{
    return ReadFixedText(BEXTChunk.constData() + field.offset, field.length);
}

void TBEXT::SetText(TFixedField field, const QString &text)
{
    writeField(BEXTChunk, field, text);
}

uint16_t TBEXT::word(int offset) const
{
    TMemoryStream m(BEXTChunk.mid(offset, 2));
    return ReadU16LE(m);
}

void TBEXT::setWord(int offset, uint16_t value)
{
    // Low byte first, as word() reads it: 0x0102 is stored as 02 01.
    BEXTChunk[offset] = char(value);
    BEXTChunk[offset + 1] = char(value >> 8);
}

uint64_t TBEXT::TimeReference() const
{
    TMemoryStream m(BEXTChunk.mid(kTimeReference, 8));
    return ReadU64LE(m);
}

void TBEXT::SetTimeReference(uint64_t value)
{
    PatchU64LE(BEXTChunk, kTimeReference, value);
}

QString TBEXT::UMID() const
{
    if (Version() == 0)
        return {};
    return QString::fromLatin1(BEXTChunk.mid(kUMID.offset, kUMIDSize).toHex(' ').toUpper());
}

void TBEXT::SetUMID(const QString &text)
{
    std::memset(BEXTChunk.data() + kUMID.offset, 0, kUMIDSize);
    const QStringList parts = text.split(' ');
    // A part that is no hexadecimal number still takes its place as 0, so the bytes after it do
    // not shift.
    for (int i = 0; i < parts.size() && i < kUMIDSize; ++i) {
        bool ok = false;
        const uint value = parts[i].toUInt(&ok, 16);
        BEXTChunk[kUMID.offset + i] = char(ok ? value : 0);
    }
}

QString TBEXT::CodingHistory() const
{
    return DecodeFixedText(upToZero(CodingHistoryBytes));
}

void TBEXT::SetCodingHistory(const QString &text)
{
    CodingHistoryBytes = EncodeFixedText(text, -1);
}

void TBEXT::Clear()
{
    BEXTChunk.fill('\0');
    CodingHistoryBytes.clear();
}

bool TBEXT::Assign(const TBEXT &other)
{
    BEXTChunk = other.BEXTChunk;
    // Going through the text drops whatever follows the first 0 byte; the fixed part above is
    // copied byte for byte.
    SetCodingHistory(other.CodingHistory());
    return true;
}

QString TCART::Text(TFixedField field) const
{
    return ReadFixedText(CARTChunk.constData() + field.offset, field.length);
}

void TCART::SetText(TFixedField field, const QString &text)
{
    writeField(CARTChunk, field, text);
}

uint32_t TCART::LevelReference() const
{
    TMemoryStream m(CARTChunk.mid(kLevelReference, 4));
    return ReadU32LE(m);
}

void TCART::SetLevelReference(uint32_t value)
{
    PatchU32LE(CARTChunk, kLevelReference, value);
}

void TCART::SetPostTimer(const QByteArray &bytes)
{
    QByteArray timers = bytes.left(kPostTimerSize);
    // left() and resize() together give exactly 64 bytes, so the replacement cannot change the
    // length of CARTChunk.
    timers.resize(kPostTimerSize, '\0');
    CARTChunk.replace(kPostTimer, kPostTimerSize, timers);
}

bool TCART::GetPostTimer(int index, TCART_TIMER &timer) const
{
    if (index < 0 || index >= kPostTimerCount)
        return false;
    // A timer takes 8 bytes, 4 of usage and 4 of value: index 2 has them at 700 and 704.
    const int at = kPostTimer + index * 8;
    timer.Usage = ReadFixedText(CARTChunk.constData() + at, 4);
    TMemoryStream m(CARTChunk.mid(at + 4, 4));
    timer.Value = ReadU32LE(m);
    return true;
}

bool TCART::SetPostTimer(int index, const TCART_TIMER &timer)
{
    if (index < 0 || index >= kPostTimerCount)
        return false;
    // Without this, a usage shorter than 4 characters would keep the end of the old one.
    ClearPostTimer(index);
    const int at = kPostTimer + index * 8;
    for (int i = 0; i < 4 && i < timer.Usage.size(); ++i)
        CARTChunk[at + i] = char(timer.Usage[i].unicode() & 0xFF);
    PatchU32LE(CARTChunk, at + 4, timer.Value);
    return true;
}

void TCART::ClearPostTimer(int index)
{
    if (index >= 0 && index < kPostTimerCount)
        std::memset(CARTChunk.data() + kPostTimer + index * 8, 0, 8);
}

QString TCART::TagText() const
{
    return DecodeFixedText(upToZero(TagTextBytes));
}

void TCART::SetTagText(const QString &text)
{
    TagTextBytes = EncodeFixedText(text, -1);
}

void TCART::Clear()
{
    CARTChunk.fill('\0');
    TagTextBytes.clear();
}

bool TCART::Assign(const TCART &other)
{
    CARTChunk = other.CARTChunk;
    SetTagText(other.TagText());
    return true;
}

void TEVNT::Read(TStream &stream, int64_t end)
{
    while (FitsWithin(stream.Position(), kEventFixedSize, end)) {
        TSPEVENT e;
        e.EventID = ReadU16LE(stream);
        e.ParamType = ReadU16LE(stream);
        e.StreamNumber = ReadU32LE(stream);
        e.AudioStreamOffset = ReadU64LE(stream);
        e.wParam = ReadU32LE(stream);
        e.lParam = ReadU32LE(stream);
        if ((e.EventID == kEventTokenData || e.EventID == kEventBookmark) && e.wParam > 0) {
            // The byte count comes from the file: never beyond the chunk.
            const int64_t count = std::min<int64_t>(e.wParam, end - stream.Position());
            QByteArray bytes(count, '\0');
            ReadZeroFilled(stream, bytes.data(), count);
            (e.EventID == kEventTokenData ? e.TOKENDATA : e.BOOKMARK) = bytes;
            const int64_t position = stream.Position();
            // Rounded in stream offsets, not in offsets within the chunk: 61 becomes 64 + 2 = 66.
            stream.SetPosition(((position + 3) / 4) * 4 + 2);
        }
        SPEVENTS.push_back(std::move(e));
    }
}
