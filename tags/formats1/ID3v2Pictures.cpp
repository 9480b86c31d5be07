/*
 * Reads and writes frames whose payload mixes text fields with binary data or XML: attached
 * pictures, embedded objects, ownership, encryption information, iXML and XMP. Readers take the
 * fields strictly in stored order, since each one starts where the previous one ended, and the
 * matching writers concatenate the same order. Where a payload has an encoding byte, it governs
 * the later descriptive texts, while MIME type and price stay single-byte. Most writers go through
 * setFramePayload, but the picture writer fills the frame's stream directly so that it can copy
 * from another stream. Overloads taking a frame ID or a file name end in the index-based ones.
 */
#include "tags/formats1/ID3v2Pictures.h"

#include "platform/files/CodePages.h"
#include "platform/files/FileStream.h"
#include "tags/formats1/ID3v2Library.h"
#include "tags/formats1/ID3v2Text.h"

#include <QFileInfo>
#include <cstring>
#include <optional>

namespace {

QString latin1String(TStream &s)
{
    return ReadEncodedString(s, kEncodingLatin1);
}

// Pads with a leading zero, so 7 becomes "07"; the eight-character purchase date depends on this.
QString twoDigits(int v)
{
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

} // namespace

// Matches without regard to case, so "jpg" gives "image/jpeg". Other input comes back unchanged,
// which lets a complete MIME type pass through.
QString PictureFormatToMIMEType(const QString &format)
{
    const QString upper = format.toUpper();
    if (upper == QLatin1String("JPG"))
        return QStringLiteral("image/jpeg");
    if (upper == QLatin1String("PNG"))
        return QStringLiteral("image/png");
    if (upper == QLatin1String("GIF"))
        return QStringLiteral("image/gif");
    if (upper == QLatin1String("BMP"))
        return QStringLiteral("image/bmp");
    return format;
}

// ---------------------------------------------------------------- APIC

bool TID3v2Frames::GetUnicodeCoverPictureStream(int frameIndex, TStream &pictureStream, QString &mimeType,
                                                QString &description, int &coverType) const
{
    mimeType.clear();
    description.clear();
    coverType = 0;
    return readFramePayload(frameIndex, [&](TMemoryStream &s) {
        const uint8_t encoding = ReadTextEncodingByte(s);
        mimeType = latin1String(s);
        coverType = ReadByteZeroFilled(s);
        description = ReadEncodedString(s, encoding);
        // The picture is whatever remains after the description. It is written from position 0
        // without truncating the target, so callers should pass an empty stream or old bytes may
        // remain behind a shorter picture. The second rewind leaves the stream ready for reading.
        pictureStream.SetPosition(0);
        const int64_t left = s.Remaining();
        if (left > 0)
            pictureStream.CopyFrom(s, left);
        pictureStream.SetPosition(0);
    });
}

bool TID3v2Frames::GetUnicodeCoverPictureStream(const QString &frameID, TStream &pictureStream, QString &mimeType,
                                                QString &description, int &coverType) const
{
    return GetUnicodeCoverPictureStream(frameIndexOf(frameID), pictureStream, mimeType, description, coverType);
}

bool TID3v2Frames::GetUnicodeCoverPictureInfo(int frameIndex, QByteArray *bytes, QString &mimeType,
                                              QString &description, int &coverType) const
{
    // The bytes pointer is optional: null asks for the texts and cover type only. Clearing first
    // means a failed read leaves an empty array instead of old data.
    if (bytes)
        bytes->clear();
    TMemoryStream picture;
    if (!GetUnicodeCoverPictureStream(frameIndex, picture, mimeType, description, coverType))
        return false;
    if (bytes)
        *bytes = picture.Bytes();
    return true;
}

bool TID3v2Frames::GetUnicodeCoverPictureInfo(const QString &frameID, QByteArray *bytes, QString &mimeType,
                                              QString &description, int &coverType) const
{
    return GetUnicodeCoverPictureInfo(frameIndexOf(frameID), bytes, mimeType, description, coverType);
}

// Parses the payload in place instead of copying it. The returned pointers refer to the payload's
// own bytes and own nothing, so they must not be used once the frame is rewritten or removed. The
// description is not converted; the caller has to interpret it according to encoding.
bool TID3v2Frames::GetCoverPictureInfoPointer(int frameIndex, const char *&data, int64_t &dataSize,
                                              const char *&mimeType, const char *&description, int &encoding,
                                              int &coverType) const
{
    coverType = 0;
    const TID3v2Frame *frame = payloadFrame(frameIndex);
    if (!frame)
        return false;
    const QByteArray &p = frame->Payload();
    const char *base = p.constData();
    const qsizetype n = p.size();
    qsizetype pos = 0;
    // Past the next terminator of unitSize zero bytes, or to the end.
    auto skipString = [&](int unitSize) {
        // Moves in whole units, so in two-byte text only an aligned 00 00 ends the string: 41 00
        // 00 00 is one character plus its terminator. Stepping by single bytes would stop inside
        // it. If no terminator is found, pos ends at n and the fields that follow are empty.
        while (pos + unitSize <= n) {
            const bool zero = unitSize == 1 ? base[pos] == 0 : base[pos] == 0 && base[pos + 1] == 0;
            pos += unitSize;
            if (zero)
                return;
        }
        pos = n;
    };
    // A first byte above kEncodingUTF8 is not taken as an encoding mark. The text then counts as
    // Latin-1 and pos stays 0, so that byte becomes the start of the MIME type, as with a payload
    // that begins directly with "image/png".
    encoding = uint8_t(base[0]) > kEncodingUTF8 ? kEncodingLatin1 : uint8_t(base[0]);
    if (uint8_t(base[0]) <= kEncodingUTF8)
        pos = 1;
    mimeType = base + pos;
    skipString(1);
    if (pos < n)
        coverType = uint8_t(base[pos++]);
    // Steps over either byte order mark so that description points at the first character. The
    // length test comes first because the two bytes may lie beyond the payload.
    if (encoding == kEncodingUTF16 && pos + 2 <= n
        && ((uint8_t(base[pos]) == 0xFF && uint8_t(base[pos + 1]) == 0xFE)
            || (uint8_t(base[pos]) == 0xFE && uint8_t(base[pos + 1]) == 0xFF)))
        pos += 2;
    description = base + pos;
    skipString(encoding == kEncodingUTF16 || encoding == kEncodingUTF16BE ? 2 : 1);
    data = base + pos;
    // Never negative, since pos does not pass n; it is zero when an unterminated string used up
    // the payload.
    dataSize = n - pos;
    return true;
}

bool TID3v2Frames::SetUnicodeCoverPictureFromStream(int frameIndex, const QString &description, TStream &pictureStream,
                                                    const QString &mimeType, int coverType)
{
    TID3v2Frame *frame = Frame(frameIndex);
    if (!frame)
        return false;
    try {
        // The description's encoding comes from the owning tag's setting; frames without a Root
        // use UTF-16.
        const TAPICTextEncoding choice = Root ? Root->APICTextEncodingToWrite : TAPICTextEncoding::ateUnicode;
        const uint8_t encoding = choice == TAPICTextEncoding::ateUnicode ? kEncodingUTF16
                                 : choice == TAPICTextEncoding::ateUTF8  ? kEncodingUTF8
                                                                         : kEncodingLatin1;
        // The header is complete before the stream is cleared, so an exception while converting
        // the texts leaves the old payload in place. Only the low eight bits of coverType fit the
        // format's single byte.
        const QByteArray head = char(encoding) + StringToWindows1252(mimeType) + kZero + char(coverType & 0xFF)
                                + TerminatedText(encoding, description);
        frame->Stream.Clear();
        frame->Stream.WriteBytes(head);
        // The whole picture stream is copied from its start, wherever the caller left the
        // position. It must not be the frame's own stream, which has just been cleared.
        const int64_t size = pictureStream.GetSize();
        pictureStream.SetPosition(0);
        if (size > 0)
            frame->Stream.CopyFrom(pictureStream, size);
        frame->Stream.SetPosition(0);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

bool TID3v2Frames::SetUnicodeCoverPictureFromStream(const QString &frameID, const QString &description,
                                                    TStream &pictureStream, const QString &mimeType, int coverType)
{
    return SetUnicodeCoverPictureFromStream(frameForWriting(frameID), description, pictureStream, mimeType, coverType);
}

bool TID3v2Frames::SetUnicodeCoverPictureFromFile(int frameIndex, const QString &description,
                                                  const QString &pictureFileName, const QString &mimeType,
                                                  int coverType)
{
    // Checked before the file is opened, so a bad index costs no file access. Failure to open the
    // file throws, and the handler below turns that into false.
    if (!Frame(frameIndex))
        return false;
    try {
        TFileStream file(pictureFileName, TFileMode::fmOpenRead);
        return SetUnicodeCoverPictureFromStream(frameIndex, description, file, mimeType, coverType);
    } catch (const std::exception &) {
        return false;
    }
}

bool TID3v2Frames::SetUnicodeCoverPictureFromFile(const QString &frameID, const QString &description,
                                                  const QString &pictureFileName, const QString &mimeType,
                                                  int coverType)
{
    // Tested before frameForWriting runs, so a path that is not a file fails without touching the
    // frame list.
    if (!QFileInfo(pictureFileName).isFile())
        return false;
    return SetUnicodeCoverPictureFromFile(frameForWriting(frameID), description, pictureFileName, mimeType, coverType);
}

int TID3v2Frames::GetFrameIndexOfCoverArtIndex(int coverArtIndex) const
{
    int count = 0;
    // The predicate counts its own calls and accepts the one whose zero-based number equals
    // coverArtIndex: index 2 is the third APIC frame offered. A negative index matches nothing.
    return findFrame(QStringLiteral("APIC"), [&](int) { return count++ == coverArtIndex; });
}

// Decodes the APIC frames and writes them back, so that their descriptions take on the text
// encoding currently chosen for writing. The result says whether such a frame exists, not whether
// each rewrite succeeded.
bool TID3v2Tag::RewriteCoverArts()
{
    const TFrameID apic = StringToFrameID(QStringLiteral("APIC"));
    bool any = false;
    for (int i = FrameCount() - 1; i >= 0; --i) {
        if (Frames[i]->ID != apic)
            continue;
        any = true;
        // A fresh stream for each frame keeps bytes of a larger picture out of the next one. The
        // copy is also necessary because the writer clears the frame's stream before filling it.
        TMemoryStream picture;
        QString mime, description;
        int type = 0;
        if (GetUnicodeCoverPictureStream(i, picture, mime, description, type))
            SetUnicodeCoverPictureFromStream(i, description, picture, mime, type);
    }
    return any;
}

// ---------------------------------------------------------------- GEOB, OWNE, AENC

QByteArray TID3v2Frames::GetGEOB(int frameIndex, QString &mimeType, QString &fileName,
                                 QString &contentDescription) const
{
    mimeType.clear();
    fileName.clear();
    contentDescription.clear();
    QByteArray object;
    readFramePayload(frameIndex, [&](TMemoryStream &s) {
        const uint8_t encoding = ReadTextEncodingByte(s);
        mimeType = latin1String(s);
        // Both reads share this flag, so the value left by the file name is what the description
        // read starts with.
        bool bigEndian = false;
        fileName = ReadEncodedString(s, encoding, &bigEndian);
        contentDescription = ReadEncodedString(s, encoding, &bigEndian);
        object = s.ReadBytes(s.Remaining());
    });
    // An empty result can mean an unreadable frame as well as an object without data.
    return object;
}

QByteArray TID3v2Frames::GetGEOB(const QString &frameID, QString &mimeType, QString &fileName,
                                 QString &contentDescription) const
{
    return GetGEOB(frameIndexOf(frameID), mimeType, fileName, contentDescription);
}

bool TID3v2Frames::SetGEOB(int frameIndex, const QString &mimeType, const QString &fileName,
                           const QString &contentDescription, const QByteArray &object)
{
    // Always written as UTF-16 little-endian. Each of the two texts gets its own byte order mark
    // and a two-byte terminator, while the MIME type before them ends in a single zero.
    return setFramePayload(frameIndex, char(kEncodingUTF16) + StringToWindows1252(mimeType) + kZero + kBOM
                                           + UTF16LEBytes(fileName) + kZero2 + kBOM + UTF16LEBytes(contentDescription)
                                           + kZero2 + object);
}

bool TID3v2Frames::SetGEOB(const QString &frameID, const QString &mimeType, const QString &fileName,
                           const QString &contentDescription, const QByteArray &object)
{
    return SetGEOB(frameForWriting(frameID), mimeType, fileName, contentDescription, object);
}

bool TID3v2Frames::GetOWNE(int frameIndex, QString &pricePaid, QString &dateOfPurchase, QString &seller) const
{
    pricePaid.clear();
    dateOfPurchase.clear();
    seller.clear();
    return readFramePayload(frameIndex, [&](TMemoryStream &s) {
        const uint8_t encoding = ReadTextEncodingByte(s);
        pricePaid = latin1String(s);
        // The date is a fixed field of eight characters with no terminator. Passing the length
        // keeps the string at eight characters even if zero bytes are among them.
        char date[8] = {};
        ReadZeroFilled(s, date, 8);
        dateOfPurchase = QString::fromLatin1(date, 8);
        seller = ReadEncodedString(s, encoding);
    });
}

bool TID3v2Frames::GetOWNE(const QString &frameID, QString &pricePaid, QString &dateOfPurchase, QString &seller) const
{
    return GetOWNE(frameIndexOf(frameID), pricePaid, dateOfPurchase, seller);
}

bool TID3v2Frames::GetOWNE(int frameIndex, QString &pricePaid, TDateTime &dateOfPurchase, QString &seller) const
{
    dateOfPurchase = 0;
    QString dateText;
    if (!GetOWNE(frameIndex, pricePaid, dateText, seller))
        return false;
    bool error = false;
    dateOfPurchase = DateFromYYYYMMDD(dateText, error);
    // True means the frame was read; whether the date text could be converted is not reported.
    return true;
}

bool TID3v2Frames::GetOWNE(const QString &frameID, QString &pricePaid, TDateTime &dateOfPurchase, QString &seller) const
{
    return GetOWNE(frameIndexOf(frameID), pricePaid, dateOfPurchase, seller);
}

bool TID3v2Frames::SetOWNE(int frameIndex, const QString &pricePaid, const QString &dateOfPurchase,
                           const QString &seller)
{
    // The date is written without padding or terminator, so dateOfPurchase must be exactly eight
    // single-byte characters; any other length shifts the seller text for the reader. The seller
    // runs to the end of the payload and needs no terminator.
    return setFramePayload(frameIndex, char(kEncodingUTF16) + StringToWindows1252(pricePaid) + kZero
                                           + StringToWindows1252(dateOfPurchase) + kBOM + UTF16LEBytes(seller));
}

bool TID3v2Frames::SetOWNE(const QString &frameID, const QString &pricePaid, const QString &dateOfPurchase,
                           const QString &seller)
{
    return SetOWNE(frameForWriting(frameID), pricePaid, dateOfPurchase, seller);
}

bool TID3v2Frames::SetOWNE(int frameIndex, const QString &pricePaid, TDateTime dateOfPurchase, const QString &seller)
{
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    if (!DecodeDateTime(dateOfPurchase, y, mo, d, h, mi, sec))
        return false;
    // Builds the text form YYYYMMDD: 7 March 2024 becomes "20240307". The time of day is dropped.
    return SetOWNE(frameIndex, pricePaid, QString::number(y) + twoDigits(mo) + twoDigits(d), seller);
}

bool TID3v2Frames::SetOWNE(const QString &frameID, const QString &pricePaid, TDateTime dateOfPurchase,
                           const QString &seller)
{
    return SetOWNE(frameForWriting(frameID), pricePaid, dateOfPurchase, seller);
}

QByteArray TID3v2Frames::GetAENC(int frameIndex, QString &ownerIdentifier, uint16_t &previewStart,
                                 uint16_t &previewLength) const
{
    ownerIdentifier.clear();
    previewStart = previewLength = 0;
    QByteArray info;
    readFramePayload(frameIndex, [&](TMemoryStream &s) {
        ownerIdentifier = latin1String(s);
        uint8_t b[4] = {};
        ReadZeroFilled(s, b, 4);
        // Both preview values are 16-bit big-endian: 01 2C gives 300. The array starts as zeros,
        // and ReadZeroFilled serves payloads that end early.
        previewStart = uint16_t(b[0] << 8 | b[1]);
        previewLength = uint16_t(b[2] << 8 | b[3]);
        info = s.ReadBytes(s.Remaining());
    });
    return info;
}

QByteArray TID3v2Frames::GetAENC(const QString &frameID, QString &ownerIdentifier, uint16_t &previewStart,
                                 uint16_t &previewLength) const
{
    return GetAENC(frameIndexOf(frameID), ownerIdentifier, previewStart, previewLength);
}

bool TID3v2Frames::SetAENC(int frameIndex, const QString &ownerIdentifier, uint16_t previewStart,
                           uint16_t previewLength, const QByteArray &encryptionInfo)
{
    // High byte first, mirroring the shifts in GetAENC. The explicit length of 4 below is needed
    // because the array has no terminator and may contain zeros.
    const char numbers[4] = {char(previewStart >> 8), char(previewStart & 0xFF), char(previewLength >> 8),
                             char(previewLength & 0xFF)};
    return setFramePayload(frameIndex,
                           StringToWindows1252(ownerIdentifier) + kZero + QByteArray(numbers, 4) + encryptionInfo);
}

bool TID3v2Frames::SetAENC(const QString &frameID, const QString &ownerIdentifier, uint16_t previewStart,
                           uint16_t previewLength, const QByteArray &encryptionInfo)
{
    return SetAENC(frameForWriting(frameID), ownerIdentifier, previewStart, previewLength, encryptionInfo);
}

QByteArray TID3v2Frames::GetBytes(int frameIndex) const
{
    const TID3v2Frame *frame = payloadFrame(frameIndex);
    return frame ? frame->Payload() : QByteArray();
}

// ---------------------------------------------------------------- iXML and XMP

bool TID3v2Frame::IsiXML() const
{
    // Compares the four owner letters only, not the zero byte that SetiXML puts after them.
    return Payload().startsWith("iXML");
}

bool TID3v2Frame::IsXMP() const
{
    QByteArray code = Payload().left(3);
    code.replace('\0', QByteArray());
    return code == "XMP";
}

QString TID3v2Frames::GetiXML(int frameIndex) const
{
    const TID3v2Frame *frame = payloadFrame(frameIndex);
    if (!frame)
        return {};
    // Skips "iXML" and its zero byte by length without checking them, so callers should test
    // IsiXML first if the frame may belong to another owner.
    const QByteArray text = frame->Payload().mid(5);
    const qsizetype end = text.indexOf('\0');
    // Text ends at the first zero byte, or at the end of the payload if there is none.
    return QString::fromUtf8(end < 0 ? text : text.left(end));
}

QString TID3v2Frames::GetiXML(const QString &frameID) const
{
    return GetiXML(frameIndexOf(frameID));
}

QString TID3v2Frames::GetXMP(int frameIndex) const
{
    const TID3v2Frame *frame = payloadFrame(frameIndex);
    if (!frame)
        return {};
    // Four bytes here: "XMP" and its zero. Unlike iXML, the text is then decoded as single-byte
    // characters, not UTF-8.
    const QByteArray text = frame->Payload().mid(4);
    const qsizetype end = text.indexOf('\0');
    return Latin1ToString(end < 0 ? text : text.left(end));
}

QString TID3v2Frames::GetXMP(const QString &frameID) const
{
    return GetXMP(frameIndexOf(frameID));
}

bool TID3v2Frames::SetiXML(int frameIndex, const QString &xmlText)
{
    return setFramePayload(frameIndex, QByteArray("iXML", 4) + kZero + xmlText.toUtf8() + kZero);
}

bool TID3v2Frames::SetiXML(const QString &frameID, const QString &xmlText)
{
    // Only an existing frame is written: the owner bytes would otherwise be guessed.
    return SetiXML(frameIndexOf(frameID), xmlText);
}

bool TID3v2Frames::SetXMP(int frameIndex, const QString &xmpText)
{
    // Characters go out as Windows-1252, one byte each, followed by two zero bytes; GetXMP stops
    // at the first of them.
    return setFramePayload(frameIndex, QByteArray("XMP", 3) + kZero + StringToWindows1252(xmpText) + kZero2);
}

bool TID3v2Frames::SetXMP(const QString &frameID, const QString &xmpText)
{
    // Uses the plain lookup like SetiXML, so an ID without a frame does not get a new one.
    return SetXMP(frameIndexOf(frameID), xmpText);
}
