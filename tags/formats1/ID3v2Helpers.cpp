/*
 * Holds the low-level reading and conversion steps that the tag code builds on: numbers, frame
 * IDs, encoded strings, dates and the extent of a tag. Most stream reads go through
 * ReadZeroFilled, so a short stream yields zeros where data is missing. ReadEncodedString finds
 * the end of a value, leaves the stream behind it and passes the bytes to DecodeText. The tag size
 * functions build on each other and put the position back, whereas the field readers move it
 * forward.
 */
#include "tags/formats1/ID3v2Helpers.h"

#include "platform/files/CodePages.h"

#include <QDate>
#include <QStringDecoder>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// The search for a value's end reads a few bytes first and doubles from there up to a block:
// most values are short, and a frame of thousands of short values must cost about its own
// size, not a block per value.
constexpr int64_t kFirstScan = 64;
// This and kFirstScan are even, so a full chunk never splits a two-byte code unit.
constexpr int64_t kScanBlock = 4096;
const QDate kDateTimeEpoch(1899, 12, 30);

bool isFrameIDChar(uint8_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
} // namespace

// Returns what Read reports, so a caller can still tell a short read from real zeros. With a count
// of 0 or less the destination is left untouched.
int64_t ReadZeroFilled(TStream &stream, void *destination, int64_t count)
{
    if (count <= 0)
        return 0;
    std::memset(destination, 0, size_t(count));
    return stream.Read(destination, count);
}

uint8_t ReadByteZeroFilled(TStream &stream)
{
    uint8_t b = 0;
    ReadZeroFilled(stream, &b, 1);
    return b;
}

// n must not exceed the four bytes of the buffer. Missing bytes count as low-order zeros: if only
// 12 34 is left of four bytes, the result is 0x12340000.
uint32_t ReadBigEndianZeroFilled(TStream &stream, int n)
{
    uint8_t b[4] = {};
    ReadZeroFilled(stream, b, n);
    uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | b[i];
    return v;
}

uint32_t ReadSyncSafeZeroFilled(TStream &stream)
{
    uint8_t b[4] = {};
    ReadZeroFilled(stream, b, 4);
    return DecodeSyncSafeInteger(b);
}

// Each byte gives its low seven bits and the top bit is ignored: 00 00 02 01 is 2 * 128 + 1 = 257.
uint32_t DecodeSyncSafeInteger(const uint8_t *bytes, int n)
{
    uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 7) | (bytes[i] & 0x7F);
    return v;
}

void EncodeSyncSafeInteger(uint32_t value, uint8_t *out, int n)
{
    // Filled from the last byte backwards, as the lowest seven bits come off first: 257 becomes 00
    // 00 02 01.
    for (int i = n - 1; i >= 0; --i) {
        out[i] = uint8_t(value & 0x7F);
        value >>= 7;
    }
}

bool IsValidFrameID(const TFrameID &id)
{
    return std::all_of(id.begin(), id.end(), isFrameIDChar);
}

// For three-character IDs. Held in a TFrameID with a zero as fourth byte, such an ID would fail
// IsValidFrameID.
bool IsValidFrameID22(const uint8_t *id3)
{
    return isFrameIDChar(id3[0]) && isFrameIDChar(id3[1]) && isFrameIDChar(id3[2]);
}

bool SameFrameID(const TFrameID &a, const TFrameID &b)
{
    return a == b;
}

// All four bytes count, so a shorter text matches only an ID padded with zeros, not every ID that
// starts with it.
bool FrameIDEqualsString(const TFrameID &id, const QString &text)
{
    return id == FourCharsToFrameID(text);
}

// Short text is padded with zeros and long text cut after four characters: "TT2" becomes 54 54 32
// 00.
TFrameID StringToFrameID(const QString &text)
{
    TFrameID id{};
    for (int i = 0; i < 4 && i < text.size(); ++i)
        id[i] = uint8_t(text.at(i).unicode() & 0xFF);
    return id;
}

TFrameID FourCharsToFrameID(const QString &text)
{
    return StringToFrameID(text);
}

QString FrameIDToString(const TFrameID &id)
{
    QString s;
    for (int i = 0; i < 3; ++i)
        s += QChar(id[i]);
    // Leaves out the zero padding, so a three-character ID comes back as three characters.
    if (id[3] != 0)
        s += QChar(id[3]);
    return s;
}

void ClearFrameID(TFrameID &id)
{
    id.fill(0);
}

QString LanguageIDToString(const TLanguageID &id)
{
    QString s;
    for (uint8_t b : id)
        if (b != 0)
            s += QChar(b);
    return s;
}

uint8_t ReadTextEncodingByte(TStream &stream)
{
    uint8_t b = 0;
    ReadZeroFilled(stream, &b, 1);
    if (b > kEncodingUTF8) {
        // The byte already belongs to the next field. At the end of the stream b stays 0, so there
        // is no step back over a byte that was never read.
        stream.Seek(-1, TSeekOrigin::soCurrent);
        return kEncodingLatin1;
    }
    return b;
}

bool ReadUnicodeBOM(TStream &stream, bool defaultBigEndian)
{
    uint8_t bom[2];
    ReadZeroFilled(stream, bom, 2);
    if (bom[0] == 0xFF && bom[1] == 0xFE)
        return false;
    if (bom[0] == 0xFE && bom[1] == 0xFF)
        return true;
    // Without a mark these two bytes are the first character of the text.
    stream.Seek(-2, TSeekOrigin::soCurrent);
    return defaultBigEndian;
}

QString DecodeText(const QByteArray &bytes, int encoding, bool bigEndian)
{
    switch (encoding) {
    case kEncodingLatin1: return Latin1ToString(bytes);
    case kEncodingUTF16:
    case kEncodingUTF16BE: {
        const bool be = encoding == kEncodingUTF16BE || bigEndian;
        // An odd last byte is dropped. Units are put together byte by byte, so the result does not
        // depend on the machine's byte order.
        QString s(bytes.size() / 2, Qt::Uninitialized);
        for (qsizetype i = 0; i < s.size(); ++i) {
            const auto hi = uint8_t(bytes[2 * i + (be ? 0 : 1)]);
            const auto lo = uint8_t(bytes[2 * i + (be ? 1 : 0)]);
            s[i] = QChar(char16_t((hi << 8) | lo));
        }
        return s;
    }
    case kEncodingUTF8: return QString::fromUtf8(bytes);
    default: return Windows1252ToString(bytes);
    }
}

QString ReadEncodedString(TStream &stream, int encoding, bool *bigEndian, bool *terminated)
{
    bool be = bigEndian ? *bigEndian : false;
    if (encoding == kEncodingUTF16) {
        be = ReadUnicodeBOM(stream, be);
        if (bigEndian)
            *bigEndian = be;
    }
    const int unit = (encoding == kEncodingUTF16 || encoding == kEncodingUTF16BE) ? 2 : 1;
    bool ended = false;
    // Taken after the byte order mark, so the final seek counts text bytes alone.
    const int64_t start = stream.Position();
    QByteArray bytes;
    // Scan block-wise for a zero code unit; a short last unit reads as zero-filled.
    for (int64_t scan = kFirstScan;; scan = std::min(scan * 2, kScanBlock)) {
        QByteArray chunk = stream.ReadBytes(scan);
        if (chunk.isEmpty()) {
            ended = bytes.isEmpty(); // a read at the very end yields a zero unit
            break;
        }
        // Completes half a unit with a zero, which also keeps chunk[i + 1] below within bounds.
        if (chunk.size() % unit)
            chunk.append(QByteArray(unit - chunk.size() % unit, '\0'));
        qsizetype zeroAt = -1;
        // Steps by whole units: in 41 00 00 01 the two zeros in the middle belong to different
        // characters and end nothing.
        for (qsizetype i = 0; i < chunk.size(); i += unit) {
            if (chunk[i] == 0 && (unit == 1 || chunk[i + 1] == 0)) {
                zeroAt = i;
                break;
            }
        }
        if (zeroAt >= 0) {
            bytes.append(chunk.left(zeroAt));
            ended = true;
            break;
        }
        bytes.append(chunk);
    }
    // The scan reads ahead, so the position must return to just behind the terminator. A value at
    // 10 holding "abc" and a zero leaves the stream at 14, even though up to 64 bytes were read.
    if (!bytes.isEmpty() || ended)
        stream.Seek(start + bytes.size() + (bytes.isEmpty() && start >= stream.GetSize() ? 0 : unit),
                    TSeekOrigin::soBeginning);
    if (terminated)
        *terminated = ended;
    return DecodeText(bytes, encoding, be);
}

int DaysInMonth(int year, int month)
{
    return QDate(year, month, 1).daysInMonth();
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second)
{
    const double days = double(kDateTimeEpoch.daysTo(QDate(year, month, day)));
    const double time = (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
    // Before the epoch the time is subtracted, so the fraction still holds the time of day: 29
    // December 1899, 06:00 is -1.25.
    return days < 0 ? days - time : days + time;
}

bool DecodeDateTime(TDateTime value, int &year, int &month, int &day, int &hour, int &minute, int &second)
{
    // Refuses values that are not finite or too large before the conversion to whole days; the
    // outputs then stay as they were.
    if (!std::isfinite(value) || std::fabs(value) > 3.0e6)
        return false;
    const double whole = std::trunc(value);
    const QDate date = kDateTimeEpoch.addDays(qint64(whole));
    // Truncation and the absolute fraction mirror EncodeDateTime: -1.25 gives day -1 and 21600
    // seconds, 06:00. Rounding may reach 86400, which the cap holds at 23:59:59 so that the hour
    // never becomes 24.
    qint64 secs = std::llround(std::fabs(value - whole) * 86400.0);
    secs = std::min<qint64>(secs, 86399);
    year = date.year();
    month = date.month();
    day = date.day();
    hour = int(secs / 3600);
    minute = int(secs / 60 % 60);
    second = int(secs % 60);
    return true;
}

namespace {
// Only ever sets error and never clears it, so the caller must start with false and can check once
// after several parts.
int numberOr(const QString &digits, int low, int high, int fallback, bool &error)
{
    bool ok = false;
    const int v = digits.toInt(&ok);
    if (ok && v >= low && v <= high)
        return v;
    error = true;
    return fallback;
}
} // namespace

TDateTime DateFromYYYYMMDD(const QString &text, bool &error)
{
    const int year = numberOr(text.mid(0, 4), 1, 9999, 2000, error);
    const int month = numberOr(text.mid(4, 2), 1, 12, 1, error);
    // Comes last because the limit depends on the year and month accepted above: "20230231" gives
    // 1 February 2023 with error set.
    const int day = numberOr(text.mid(6, 2), 1, DaysInMonth(year, month), 1, error);
    return EncodeDateTime(year, month, day);
}

uint32_t ReadID3v2TagSize(TStream &stream)
{
    const int64_t pos = stream.Position();
    uint8_t header[10];
    ReadZeroFilled(stream, header, 10);
    stream.SetPosition(pos);
    if (std::memcmp(header, kID3v2Marker, 3) != 0)
        return 0;
    // Size bytes 00 00 02 01 give 257 + 10 = 267, or 277 with a version 4 footer.
    return DecodeSyncSafeInteger(header + 6) + 10 + ID3v2FooterBytes(header[3], header[5]);
}

int64_t ID3v2TagSizeWithinStream(TStream &stream)
{
    const int64_t size = ReadID3v2TagSize(stream);
    // ReadID3v2TagSize has put the position back, so it still marks the tag's start. A tag that
    // ends exactly at the end of the stream is accepted.
    return stream.Position() + size > stream.Size() ? -1 : size;
}

int64_t LeadingID3v2TagSize(TStream &stream)
{
    const int64_t position = stream.Position();
    stream.SetPosition(0);
    // Turns the -1 of a damaged size into 0, so callers can use the result directly as an offset.
    const int64_t size = std::max<int64_t>(ID3v2TagSizeWithinStream(stream), 0);
    stream.SetPosition(position);
    return size;
}

// A read that fails or comes up short counts as no marker. The position is not put back: after a
// full read it stands three bytes further on.
bool CheckID3Marker(TStream &stream)
{
    char marker[3];
    try {
        if (stream.Read(marker, 3) != 3)
            return false;
    } catch (const std::exception &) {
        return false;
    }
    return std::memcmp(marker, kID3v2Marker, 3) == 0;
}

// Characters inside the text are kept; text made up of such characters alone becomes empty.
QString TrimControls(const QString &text)
{
    qsizetype b = 0, e = text.size();
    while (b < e && text.at(b).unicode() <= 32)
        ++b;
    while (e > b && text.at(e - 1).unicode() <= 32)
        --e;
    return text.mid(b, e - b);
}

QChar ASCIIUpper(QChar c)
{
    return c >= u'a' && c <= u'z' ? QChar(c.unicode() - (u'a' - u'A')) : c;
}

bool SameTextIgnoringASCIICase(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (ASCIIUpper(a.at(i)) != ASCIIUpper(b.at(i)))
            return false;
    return true;
}
