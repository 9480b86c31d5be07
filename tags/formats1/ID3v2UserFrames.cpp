#include "tags/formats1/ID3v2UserFrames.h"

#include "tags/formats1/ID3v2Content.h"
#include "tags/formats1/ID3v2Library.h"
#include "tags/formats1/ID3v2Text.h"

#include <QtEndian>

namespace {

const QString kCRLF = QStringLiteral("\r\n");

QByteArray unicodeValues(const QStringList &values)
{
    QByteArray out = kBOM;
    for (const QString &v : values)
        out += UTF16LEBytes(v) + kZero2;
    return out;
}

QByteArray utf8Values(const QStringList &values)
{
    QByteArray out;
    for (const QString &v : values)
        out += v.toUtf8() + kZero;
    return out;
}

// Strings of a payload from the stream's position, each followed by the separator the
// callback gives for its place; stops at the end or at a string without terminator.
QString readJoined(TStream &s, int encoding, bool &bigEndian, const std::function<QString(int)> &separator)
{
    QString result;
    for (int k = 0;; ++k) {
        bool terminated = false;
        result += ReadEncodedString(s, encoding, &bigEndian, &terminated);
        if (!terminated || s.Position() >= s.GetSize())
            break;
        result += separator(k);
    }
    return result;
}

} // namespace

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
    description.clear();
    TID3v2Frame *frame = payloadFrame(frameIndex);
    if (!frame)
        return {};
    QString text;
    try {
        TMemoryStream &s = frame->Stream;
        const uint8_t encoding = ReadTextEncodingByte(s);
        bool bigEndian = false;
        description = ReadEncodedString(s, encoding, &bigEndian);
        text = readJoined(s, encoding, bigEndian, [](int) { return kCRLF; });
        s.SetPosition(0);
    } catch (const std::exception &) {
    }
    return trimText() ? TrimControls(text) : text;
}

bool TID3v2Frames::GetUnicodeUserDefinedTextInformationMultiple(int frameIndex, QString &description,
                                                                QStringList &list) const
{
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
    return setFramePayload(frameIndex, char(kEncodingLatin1) + LowByteChars(description) + kZero + LowByteChars(text));
}

bool TID3v2Frames::SetUserDefinedTextInformation(const QString &frameID, const QString &description,
                                                 const QString &text)
{
    return SetUserDefinedTextInformation(frameForWriting(frameID), description, text);
}

bool TID3v2Frames::SetUnicodeUserDefinedTextInformation(int frameIndex, const QString &description,
                                                        const QString &text)
{
    return setFramePayload(frameIndex, char(kEncodingUTF16) + kBOM + UTF16LEBytes(description) + kZero2 +
                                           unicodeValues({text}));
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

bool TID3v2Frames::SetUTF8UserDefinedTextInformation(int frameIndex, const QString &description,
                                                     const QString &text)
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
    return setFramePayload(frameIndex, char(kEncodingUTF16) + kBOM + UTF16LEBytes(description) + kZero2 +
                                           unicodeValues(list));
}

bool TID3v2Frames::SetUnicodeUserDefinedTextInformationMultiple(const QString &frameID, const QString &description,
                                                                const QStringList &list)
{
    return SetUnicodeUserDefinedTextInformationMultiple(frameForWriting(frameID), description, list);
}

bool TID3v2Frames::SetUTF8UserDefinedTextInformationMultiple(int frameIndex, const QString &description,
                                                             const QStringList &list)
{
    return setFramePayload(frameIndex, char(kEncodingUTF8) + description.toUtf8() + kZero + utf8Values(list));
}

bool TID3v2Frames::SetUTF8UserDefinedTextInformationMultiple(const QString &frameID, const QString &description,
                                                             const QStringList &list)
{
    return SetUTF8UserDefinedTextInformationMultiple(frameForWriting(frameID), description, list);
}

int TID3v2Frames::FindTXXXByDescription(const QString &description, QString &text) const
{
    text.clear();
    const TFrameID txxx = StringToFrameID(QStringLiteral("TXXX"));
    for (int i = 0; i < FrameCount(); ++i) {
        if (Frames[i]->ID != txxx)
            continue;
        QString found;
        const QString value = GetUnicodeUserDefinedTextInformation(i, found);
        if (SameTextIgnoringASCIICase(found, description)) {
            text = value;
            return i;
        }
    }
    return -1;
}

int TID3v2Frames::FindTXXXByDescriptionMultiple(const QString &description, QStringList &list) const
{
    QString text;
    const int index = FindTXXXByDescription(description, text);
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
    int index = FindTXXXByDescription(description, old);
    if (index < 0)
        index = AddFrame(QStringLiteral("TXXX"));
    return SetUnicodeUserDefinedTextInformationMultiple(index, description, list);
}

bool TID3v2Frames::SetUTF8TXXXByDescriptionMultiple(const QString &description, const QStringList &list)
{
    QString old;
    int index = FindTXXXByDescription(description, old);
    if (index < 0)
        index = AddFrame(QStringLiteral("TXXX"));
    return SetUTF8UserDefinedTextInformationMultiple(index, description, list);
}

int TID3v2Frames::FindCustomFrame(const QString &frameID, const QString &description) const
{
    const TFrameID id = StringToFrameID(frameID);
    for (int i = 0; i < FrameCount(); ++i) {
        if (Frames[i]->ID != id)
            continue;
        QString found;
        GetUnicodeUserDefinedTextInformation(i, found);
        if (found == description)
            return i;
    }
    return -1;
}

// ---------------------------------------------------------------- POPM

bool TID3v2Frames::GetPopularimeter(int frameIndex, QString &email, uint8_t &rating, uint32_t &playCounter) const
{
    email.clear();
    rating = 0;
    playCounter = 0;
    TID3v2Frame *frame = payloadFrame(frameIndex);
    if (!frame)
        return false;
    try {
        TMemoryStream &s = frame->Stream;
        email = ReadEncodedString(s, kEncodingLatin1);
        ReadZeroFilled(s, &rating, 1);
        for (const char c : s.ReadBytes(s.Remaining()))
            playCounter = playCounter * 256 + uint8_t(c);
        s.SetPosition(0);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

int TID3v2Frames::FindPopularimeter(const QString &email, uint8_t &rating, uint32_t &playCounter) const
{
    rating = 0;
    playCounter = 0;
    const TFrameID popm = StringToFrameID(QStringLiteral("POPM"));
    for (int i = 0; i < FrameCount(); ++i) {
        if (Frames[i]->ID != popm)
            continue;
        QString found;
        uint8_t r = 0;
        uint32_t c = 0;
        if (GetPopularimeter(i, found, r, c) && found == email) {
            rating = r;
            playCounter = c;
            return i;
        }
    }
    return -1;
}

bool TID3v2Frames::SetPopularimeter(int frameIndex, const QString &email, uint8_t rating, uint32_t playCounter)
{
    QByteArray payload = LowByteChars(email) + kZero;
    payload.append(char(rating));
    if (playCounter != 0) {
        char b[4];
        qToBigEndian(playCounter, b);
        payload.append(b, 4);
    }
    return setFramePayload(frameIndex, payload);
}

bool TID3v2Frames::SetPopularimeterByEmail(const QString &email, uint8_t rating, uint32_t playCounter)
{
    uint8_t r = 0;
    uint32_t c = 0;
    int index = FindPopularimeter(email, r, c);
    if (index < 0)
        index = AddFrame(QStringLiteral("POPM"));
    return SetPopularimeter(index, email, rating, playCounter);
}

// ---------------------------------------------------------------- UFID

QByteArray TID3v2Frames::GetUFIDBytes(int frameIndex, QString &ownerIdentifier) const
{
    ownerIdentifier.clear();
    TID3v2Frame *frame = payloadFrame(frameIndex);
    if (!frame)
        return {};
    try {
        TMemoryStream &s = frame->Stream;
        ownerIdentifier = ReadEncodedString(s, kEncodingLatin1);
        const QByteArray identifier = s.ReadBytes(s.Remaining());
        s.SetPosition(0);
        return identifier;
    } catch (const std::exception &) {
        return {};
    }
}

QString TID3v2Frames::GetUFID(int frameIndex, QString &ownerIdentifier) const
{
    QString text;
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
    const TFrameID ufid = StringToFrameID(QStringLiteral("UFID"));
    for (int i = 0; i < FrameCount(); ++i) {
        if (Frames[i]->ID != ufid)
            continue;
        QString owner;
        const QString id = GetUFID(i, owner);
        if (SameTextIgnoringASCIICase(owner, ownerIdentifier)) {
            identifier = id;
            return i;
        }
    }
    return -1;
}

bool TID3v2Frames::SetUFID(int frameIndex, const QString &ownerIdentifier, const QString &identifier)
{
    return setFramePayload(frameIndex, LowByteChars(ownerIdentifier) + kZero + LowByteChars(identifier));
}

bool TID3v2Frames::SetUFID(const QString &frameID, const QString &ownerIdentifier, const QString &identifier)
{
    return SetUFID(frameForWriting(frameID), ownerIdentifier, identifier);
}

bool TID3v2Frames::SetUFIDByOwnerIdentifier(const QString &ownerIdentifier, const QString &identifier)
{
    QString old;
    int index = FindUFIDByOwnerIdentifier(ownerIdentifier, old);
    if (index < 0)
        index = AddFrame(QStringLiteral("UFID"));
    return SetUFID(index, ownerIdentifier, identifier);
}

// ---------------------------------------------------------------- TIPL, TMCL

QString TID3v2Frames::GetUnicodeListFrameText(int frameIndex) const
{
    TID3v2Frame *frame = payloadFrame(frameIndex);
    if (!frame)
        return {};
    QString text;
    try {
        TMemoryStream &s = frame->Stream;
        const uint8_t encoding = ReadTextEncodingByte(s);
        bool bigEndian = false;
        text = readJoined(s, encoding, bigEndian, [](int k) { return k % 2 == 0 ? QStringLiteral("=") : kCRLF; });
        s.SetPosition(0);
    } catch (const std::exception &) {
    }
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
    return setFramePayload(index, char(kEncodingUTF16) + unicodeValues(ListLinesToPairs(list)));
}

bool TID3v2Frames::SetUnicodeListFrame(const QString &frameID, const QStringList &list)
{
    return SetUnicodeListFrame(frameForWriting(frameID), list);
}

bool TID3v2Frames::SetUTF8ListFrame(int index, const QStringList &list)
{
    return setFramePayload(index, char(kEncodingUTF8) + utf8Values(ListLinesToPairs(list)));
}

bool TID3v2Frames::SetUTF8ListFrame(const QString &frameID, const QStringList &list)
{
    return SetUTF8ListFrame(frameForWriting(frameID), list);
}
