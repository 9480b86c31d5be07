/*
 * Decodes and builds the payloads of four kinds of ID3v2 frame: user-defined text, popularimeter,
 * unique file identifier and name/value lists. Getters parse a payload inside a readFramePayload
 * callback; setters assemble the complete new payload as one byte array and pass it to
 * setFramePayload, so nothing is patched in place. Overloads taking a frame ID turn it into an
 * index first, through frameIndexOf for reading and frameForWriting for writing. The searches
 * decode candidate frames with the same getters, and the setters keyed by description, email or
 * owner pass the search result through foundOrAdded before they write.
 */
#include "tags/formats1/ID3v2UserFrames.h"

#include "tags/formats1/ByteOrder.h"
#include "tags/formats1/ID3v2Library.h"
#include "tags/formats1/ID3v2Text.h"

namespace {

// Joins the several values of one frame into a single text. SplitListText breaks at the same pair,
// which is how the list getters get the values back; a value that itself holds a line break
// therefore comes back as more than one entry.
const QString kCRLF = QStringLiteral("\r\n");

} // namespace

// Cuts at the first equals sign only: "mix=Ann=Bob" gives "mix" and "Ann=Bob". Every line adds
// exactly two strings, two empty ones when it has no equals sign, so names stay at even places and
// values at odd ones, as GetUnicodeListFrameText expects.
QStringList ListLinesToPairs(const QStringList &lines)
{
    QStringList pairs;
    for (const QString &line : lines) {
        const qsizetype eq = line.indexOf(u'=');
        pairs << (eq < 0 ? QString() : line.left(eq)) << (eq < 0 ? QString() : line.mid(eq + 1));
    }
    return pairs;
}

// ---------------------------------------------------------------- TXXX

QString TID3v2Frames::GetUnicodeUserDefinedTextInformation(int frameIndex, QString &description) const
{
    // Emptied before the read, so a caller's old description can't pass for this frame's when the
    // payload yields none.
    description.clear();
    QString text;
    readFramePayload(frameIndex, [&](TMemoryStream &s) {
        const uint8_t encoding = ReadTextEncodingByte(s);
        // Shared by both reads below: the byte order met in the description is handed on to the
        // values, which may carry no mark of their own.
        bool bigEndian = false;
        description = ReadEncodedString(s, encoding, &bigEndian);
        text = ReadJoinedStrings(s, encoding, bigEndian, [](int) { return kCRLF; });
    });
    // Only the text is trimmed. The description stays as stored, and the searches compare it in
    // that form.
    return trimText() ? TrimControls(text) : text;
}

// Stops after the description, so the values are not decoded.
QString TID3v2Frames::GetUserDefinedTextDescription(int frameIndex) const
{
    QString description;
    readFramePayload(frameIndex, [&](TMemoryStream &s) {
        const uint8_t encoding = ReadTextEncodingByte(s);
        bool bigEndian = false;
        description = ReadEncodedString(s, encoding, &bigEndian);
    });
    return description;
}

bool TID3v2Frames::GetUnicodeUserDefinedTextInformationMultiple(int frameIndex, QString &description,
                                                                QStringList &list) const
{
    // The inner call also fills the description, so that is set even when the result is false for
    // a frame with no text.
    list = SplitListText(GetUnicodeUserDefinedTextInformation(frameIndex, description));
    return !list.isEmpty();
}

bool TID3v2Frames::GetUnicodeUserDefinedTextInformationMultiple(const QString &frameID, QString &description,
                                                                QStringList &list) const
{
    return GetUnicodeUserDefinedTextInformationMultiple(frameIndexOf(frameID), description, list);
}

bool TID3v2Frames::SetUserDefinedTextInformation(int frameIndex, const QString &description, const QString &text)
{
    // Neither string has a mark and the text gets no terminator. Only low bytes are stored, so a
    // character above U+00FF changes: U+0141 is written as 0x41 and reads back as "A".
    return setFramePayload(frameIndex, char(kEncodingLatin1) + LowByteChars(description) + kZero + LowByteChars(text));
}

bool TID3v2Frames::SetUserDefinedTextInformation(const QString &frameID, const QString &description,
                                                 const QString &text)
{
    return SetUserDefinedTextInformation(frameForWriting(frameID), description, text);
}

bool TID3v2Frames::SetUnicodeUserDefinedTextInformation(int frameIndex, const QString &description, const QString &text)
{
    // Two byte-order marks are written, one here for the description and one by UnicodeValues for
    // the text. The description ends in two zero bytes because a UTF-16 terminator is a full code
    // unit.
    return setFramePayload(frameIndex,
                           char(kEncodingUTF16) + kBOM + UTF16LEBytes(description) + kZero2 + UnicodeValues({text}));
}

bool TID3v2Frames::SetUnicodeUserDefinedTextInformation(const QString &frameID, const QString &description,
                                                        const QString &text)
{
    return SetUnicodeUserDefinedTextInformation(frameForWriting(frameID), description, text);
}

bool TID3v2Frames::SetUnicodeTXXX(int index, const QString &description, const QString &text)
{
    return SetUnicodeUserDefinedTextInformation(index, description, text);
}

bool TID3v2Frames::SetUTF8UserDefinedTextInformation(int frameIndex, const QString &description, const QString &text)
{
    return SetUTF8UserDefinedTextInformationMultiple(frameIndex, description, QStringList{text});
}

bool TID3v2Frames::SetUTF8UserDefinedTextInformation(const QString &frameID, const QString &description,
                                                     const QString &text)
{
    return SetUTF8UserDefinedTextInformation(frameForWriting(frameID), description, text);
}

bool TID3v2Frames::SetUnicodeUserDefinedTextInformationMultiple(int frameIndex, const QString &description,
                                                                const QStringList &list)
{
    // Only the first value has a mark in front of it; later ones rely on the byte order already
    // known to the reader.
    return setFramePayload(frameIndex,
                           char(kEncodingUTF16) + kBOM + UTF16LEBytes(description) + kZero2 + UnicodeValues(list));
}

bool TID3v2Frames::SetUnicodeUserDefinedTextInformationMultiple(const QString &frameID, const QString &description,
                                                                const QStringList &list)
{
    return SetUnicodeUserDefinedTextInformationMultiple(frameForWriting(frameID), description, list);
}

bool TID3v2Frames::SetUTF8UserDefinedTextInformationMultiple(int frameIndex, const QString &description,
                                                             const QStringList &list)
{
    return setFramePayload(frameIndex, char(kEncodingUTF8) + description.toUtf8() + kZero + UTF8Values(list));
}

bool TID3v2Frames::SetUTF8UserDefinedTextInformationMultiple(const QString &frameID, const QString &description,
                                                             const QStringList &list)
{
    return SetUTF8UserDefinedTextInformationMultiple(frameForWriting(frameID), description, list);
}

// The description matches without regard to ASCII letter case, unlike in FindCustomFrame. The text
// is filled only on a match and is empty when the result is negative.
int TID3v2Frames::FindTXXXByDescription(const QString &description, QString &text) const
{
    text.clear();
    return findFrame(QStringLiteral("TXXX"), [&](int i) {
        QString found;
        const QString value = GetUnicodeUserDefinedTextInformation(i, found);
        if (!SameTextIgnoringASCIICase(found, description))
            return false;
        text = value;
        return true;
    });
}

int TID3v2Frames::FindTXXXByDescriptionMultiple(const QString &description, QStringList &list) const
{
    QString text;
    const int index = FindTXXXByDescription(description, text);
    // An empty list alone doesn't mean that no frame matched, since a matching frame may hold no
    // text; the index tells the two apart.
    list = index < 0 ? QStringList() : SplitListText(text);
    return index;
}

bool TID3v2Frames::SetUnicodeTXXXByDescription(const QString &description, const QString &text)
{
    return SetUnicodeTXXXByDescriptionMultiple(description, QStringList{text});
}

bool TID3v2Frames::SetUnicodeTXXXByDescriptionMultiple(const QString &description, const QStringList &list)
{
    QString old;
    const int index = FindTXXXByDescription(description, old);
    // The description is written again as the caller spells it, so saving "mood" over a frame
    // found as "MOOD" changes the stored spelling too.
    return SetUnicodeUserDefinedTextInformationMultiple(foundOrAdded(index, QStringLiteral("TXXX")), description, list);
}

bool TID3v2Frames::SetUTF8TXXXByDescriptionMultiple(const QString &description, const QStringList &list)
{
    QString old;
    const int index = FindTXXXByDescription(description, old);
    return SetUTF8UserDefinedTextInformationMultiple(foundOrAdded(index, QStringLiteral("TXXX")), description, list);
}

// Compares the description exactly, letter case included, and in frames of the given ID, which
// must share the layout of encoding byte, description and text.
int TID3v2Frames::FindCustomFrame(const QString &frameID, const QString &description) const
{
    return findFrame(frameID, [&](int i) {
        QString found;
        GetUnicodeUserDefinedTextInformation(i, found);
        return found == description;
    });
}

// ---------------------------------------------------------------- POPM

bool TID3v2Frames::GetPopularimeter(int frameIndex, QString &email, uint8_t &rating, uint32_t &playCounter) const
{
    email.clear();
    rating = 0;
    playCounter = 0;
    return readFramePayload(frameIndex, [&](TMemoryStream &s) {
        email = ReadEncodedString(s, kEncodingLatin1);
        ReadZeroFilled(s, &rating, 1);
        // The counter is big-endian and takes whatever bytes are left: 00 00 01 02 gives 1 * 256 +
        // 2 = 258, and no bytes leave it at 0. Beyond four bytes only the low 32 bits remain. The
        // cast keeps bytes from 0x80 up from counting as negative where char is signed.
        for (const char c : s.ReadBytes(s.Remaining()))
            playCounter = playCounter * 256 + uint8_t(c);
    });
}

int TID3v2Frames::FindPopularimeter(const QString &email, uint8_t &rating, uint32_t &playCounter) const
{
    rating = 0;
    playCounter = 0;
    return findFrame(QStringLiteral("POPM"), [&](int i) {
        QString found;
        uint8_t r = 0;
        uint32_t c = 0;
        // The email must match exactly. Locals take the decoded numbers, so those of a frame that
        // doesn't match never reach the caller.
        if (!GetPopularimeter(i, found, r, c) || found != email)
            return false;
        rating = r;
        playCounter = c;
        return true;
    });
}

bool TID3v2Frames::SetPopularimeter(int frameIndex, const QString &email, uint8_t rating, uint32_t playCounter)
{
    QByteArray payload = LowByteChars(email) + kZero;
    payload.append(char(rating));
    // A zero counter is left out altogether; GetPopularimeter reads its absence as 0.
    if (playCounter != 0)
        PutU32BE(payload, playCounter);
    return setFramePayload(frameIndex, payload);
}

bool TID3v2Frames::SetPopularimeterByEmail(const QString &email, uint8_t rating, uint32_t playCounter)
{
    uint8_t r = 0;
    uint32_t c = 0;
    const int index = FindPopularimeter(email, r, c);
    return SetPopularimeter(foundOrAdded(index, QStringLiteral("POPM")), email, rating, playCounter);
}

// ---------------------------------------------------------------- UFID

QByteArray TID3v2Frames::GetUFIDBytes(int frameIndex, QString &ownerIdentifier) const
{
    ownerIdentifier.clear();
    QByteArray identifier;
    readFramePayload(frameIndex, [&](TMemoryStream &s) {
        ownerIdentifier = ReadEncodedString(s, kEncodingLatin1);
        // Everything behind the owner's terminator belongs to the identifier, zero bytes included,
        // as it is binary data.
        identifier = s.ReadBytes(s.Remaining());
    });
    return identifier;
}

QString TID3v2Frames::GetUFID(int frameIndex, QString &ownerIdentifier) const
{
    QString text;
    // Zero bytes are dropped and the others become the characters U+0001 to U+00FF: 41 00 42 gives
    // "AB". An identifier with zero bytes can't be rebuilt from this text; GetUFIDBytes returns it
    // whole.
    for (const char c : GetUFIDBytes(frameIndex, ownerIdentifier))
        if (c != '\0')
            text += QChar(uint8_t(c));
    return text;
}

QString TID3v2Frames::GetUFID(const QString &frameID, QString &ownerIdentifier) const
{
    return GetUFID(frameIndexOf(frameID), ownerIdentifier);
}

int TID3v2Frames::FindUFIDByOwnerIdentifier(const QString &ownerIdentifier, QString &identifier) const
{
    identifier.clear();
    return findFrame(QStringLiteral("UFID"), [&](int i) {
        QString owner;
        const QString id = GetUFID(i, owner);
        if (!SameTextIgnoringASCIICase(owner, ownerIdentifier))
            return false;
        identifier = id;
        return true;
    });
}

bool TID3v2Frames::SetUFID(int frameIndex, const QString &ownerIdentifier, const QString &identifier)
{
    // This layout has no encoding byte, and the identifier gets no terminator because the reader
    // would take it as part of the data.
    return setFramePayload(frameIndex, LowByteChars(ownerIdentifier) + kZero + LowByteChars(identifier));
}

bool TID3v2Frames::SetUFID(const QString &frameID, const QString &ownerIdentifier, const QString &identifier)
{
    return SetUFID(frameForWriting(frameID), ownerIdentifier, identifier);
}

bool TID3v2Frames::SetUFIDByOwnerIdentifier(const QString &ownerIdentifier, const QString &identifier)
{
    QString old;
    const int index = FindUFIDByOwnerIdentifier(ownerIdentifier, old);
    return SetUFID(foundOrAdded(index, QStringLiteral("UFID")), ownerIdentifier, identifier);
}

// ---------------------------------------------------------------- TIPL, TMCL

QString TID3v2Frames::GetUnicodeListFrameText(int frameIndex) const
{
    QString text;
    readFramePayload(frameIndex, [&](TMemoryStream &s) {
        const uint8_t encoding = ReadTextEncodingByte(s);
        bool bigEndian = false;
        // Names sit at even places and values at odd ones, so the strings "mix", "Ann",
        // "producer", "Bob" become the lines "mix=Ann" and "producer=Bob".
        text =
            ReadJoinedStrings(s, encoding, bigEndian, [](int k) { return k % 2 == 0 ? QStringLiteral("=") : kCRLF; });
    });
    return trimText() ? TrimControls(text) : text;
}

bool TID3v2Frames::GetUnicodeListFrame(int frameIndex, QStringList &list) const
{
    list = SplitListText(GetUnicodeListFrameText(frameIndex));
    return !list.isEmpty();
}

bool TID3v2Frames::GetUnicodeListFrame(const QString &frameID, QStringList &list) const
{
    return GetUnicodeListFrame(frameIndexOf(frameID), list);
}

bool TID3v2Frames::SetUnicodeListFrame(int index, const QStringList &list)
{
    // Each line becomes two terminated strings, so two lines store four, with a single byte-order
    // mark ahead of them all.
    return setFramePayload(index, char(kEncodingUTF16) + UnicodeValues(ListLinesToPairs(list)));
}

bool TID3v2Frames::SetUnicodeListFrame(const QString &frameID, const QStringList &list)
{
    return SetUnicodeListFrame(frameForWriting(frameID), list);
}

bool TID3v2Frames::SetUTF8ListFrame(int index, const QStringList &list)
{
    return setFramePayload(index, char(kEncodingUTF8) + UTF8Values(ListLinesToPairs(list)));
}

bool TID3v2Frames::SetUTF8ListFrame(const QString &frameID, const QStringList &list)
{
    return SetUTF8ListFrame(frameForWriting(frameID), list);
}
