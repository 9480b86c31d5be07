/*
 * Converts between ID3v2 text payloads and Qt strings, and gives the frame list its text, time and
 * validity accessors. Reading runs through readFramePayload, which rewinds the frame's stream,
 * into ReadJoinedStrings, which decodes all values into one string. Writing builds a complete
 * payload first and hands it to setFramePayload, so a frame's content is replaced as a whole. The
 * overloads taking an identifier look the frame up and end in the index overloads; the setters add
 * a frame that is missing.
 */
#include "tags/formats1/ID3v2Text.h"

#include "platform/files/CodePages.h"
#include "tags/formats1/ID3v1Library.h"
#include "tags/formats1/ID3v2Library.h"

namespace {

// Stands between the values of a frame when they are read as one text; SplitListText counts the
// pair as a single break.
const QString kCRLF = QStringLiteral("\r\n");

// The text A becomes 01 FF FE 41 00 00 00: encoding byte, byte order mark, the character and a
// two-byte terminator.
QByteArray unicodePayload(const QStringList &values)
{
    return char(kEncodingUTF16) + UnicodeValues(values);
}

QByteArray utf8Payload(const QStringList &values)
{
    return char(kEncodingUTF8) + UTF8Values(values);
}

// The terminator is written for an empty text too, so the payload has at least two bytes.
QByteArray ansiPayload(const QString &text)
{
    return QByteArray(1, char(kEncodingLatin1)) + StringToWindows1252(text) + QByteArray(1, '\0');
}

// Two digits for a single-digit number, otherwise the number as it is.
QString pad2(int v)
{
    return v < 10 ? QStringLiteral("0%1").arg(v) : QString::number(v);
}

// Reads a number at a fixed place. Beyond the end of the text mid gives an empty string, the
// conversion fails and the fallback is used, just as for a value out of range.
int partOr(const QString &text, int from, int length, int low, int high, int fallback)
{
    bool ok = false;
    const int v = text.mid(from, length).toInt(&ok);
    return ok && v >= low && v <= high ? v : fallback;
}

} // namespace

// Writes the low byte first whatever the host's byte order: U+20AC becomes AC 20. Characters
// outside the basic plane go out as their two surrogates.
QByteArray UTF16LEBytes(const QString &text)
{
    QByteArray out;
    out.reserve(text.size() * 2);
    for (const QChar c : text) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

// Drops the high byte without a check, so only characters below U+0100 survive unchanged.
QByteArray LowByteChars(const QString &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (const QChar c : text)
        out.append(char(c.unicode() & 0xFF));
    return out;
}

// Gives each text its own byte order mark in UTF-16, unlike UnicodeValues. An encoding other than
// the two named is written as Windows-1252.
QByteArray TerminatedText(uint8_t encoding, const QString &text)
{
    switch (encoding) {
    case kEncodingUTF16: return kBOM + UTF16LEBytes(text) + kZero2;
    case kEncodingUTF8: return text.toUtf8() + kZero;
    default: return StringToWindows1252(text) + kZero;
    }
}

QByteArray UnicodeValues(const QStringList &values)
{
    // One byte order mark serves the whole list; ReadJoinedStrings carries the byte order from
    // value to value to match.
    QByteArray out = kBOM;
    for (const QString &v : values)
        out += UTF16LEBytes(v) + kZero2;
    return out;
}

QByteArray UTF8Values(const QStringList &values)
{
    QByteArray out;
    for (const QString &v : values)
        out += v.toUtf8() + kZero;
    return out;
}

// The separator function receives the index of the value just read and is called only when more
// bytes follow, so a caller can vary what joins the values.
QString ReadJoinedStrings(TStream &s, int encoding, bool &bigEndian, const std::function<QString(int)> &separator)
{
    // The rest of the frame is read once and split in memory: a frame of many short values
    // costs about its own size.
    const int64_t start = s.Position();
    TMemoryStream values(s.ReadBytes(s.Remaining()));
    QString result;
    for (int k = 0;; ++k) {
        bool terminated = false;
        result += ReadEncodedString(values, encoding, &bigEndian, &terminated);
        // A terminator at the very end starts no further value: a, zero, b, zero gives the same
        // two values as a, zero, b.
        if (!terminated || values.Position() >= values.GetSize())
            break;
        result += separator(k);
    }
    // Reading the rest moved s to its end; this puts it behind the last byte that was decoded.
    s.SetPosition(start + values.Position());
    return result;
}

TLanguageID StringToLanguageID(const QString &text)
{
    TLanguageID id;
    // Blanked first, so a short text is padded: "en" becomes e, n, space. Characters after the
    // third are ignored.
    BlankLanguageID(id);
    for (int i = 0; i < 3 && i < text.size(); ++i)
        id[i] = uint8_t(text.at(i).unicode() & 0xFF);
    return id;
}

void BlankLanguageID(TLanguageID &id)
{
    id.fill(' ');
}

QString DateTimeToID3v2TimeText(TDateTime dateTime)
{
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    // A date that cannot be decoded gives an empty text, which SetTime then stores as an empty
    // value.
    if (!DecodeDateTime(dateTime, y, mo, d, h, mi, s))
        return {};
    return QStringLiteral("%1-%2-%3T%4:%5:%6").arg(pad2(y), pad2(mo), pad2(d), pad2(h), pad2(mi), pad2(s));
}

TDateTime ID3v2TimeTextToDateTime(const QString &text)
{
    // Fields are taken by position, so shorter texts work: "2021-03" gives midnight on 1 March
    // 2021, and an empty text 1 January 2000.
    const int year = partOr(text, 0, 4, 1, 9999, 2000);
    const int month = partOr(text, 5, 2, 1, 12, 1);
    // The upper limit depends on the year and month, which must be known first; "2021-02-30" falls
    // back to day 1.
    const int day = partOr(text, 8, 2, 1, DaysInMonth(year, month), 1);
    return EncodeDateTime(year, month, day, partOr(text, 11, 2, 0, 23, 0), partOr(text, 14, 2, 0, 59, 0),
                          partOr(text, 17, 2, 0, 59, 0));
}

// Resolves leading references in parentheses and appends the free text behind them: "(4)Eurodisco"
// becomes "Disco Eurodisco". Here i is the reference being read and rest is where the free text
// starts.
QString ID3v2GenreToString(const QString &text)
{
    QString result;
    const qsizetype n = text.size();
    qsizetype i = 0, rest = 0;
    // Gives a null character past the end, so the look-ahead for RX and CR needs no length checks.
    auto at = [&](qsizetype k) { return k < n ? text.at(k) : QChar(); };
    while (i < n - 1 && text.at(i) == u'(') {
        const QChar next = at(i + 1);
        QString name;
        qsizetype close = -1;
        // A doubled parenthesis stands for a literal one: only the first is dropped, and "((live)"
        // yields "(live)".
        if (next == u'(') {
            rest = i + 1;
            break;
        }
        if (next == u')') {
            // isDigit also accepts digits of other scripts, hence the limit to ASCII.
            close = i + 1;
        } else if (next.isDigit() && next.unicode() < 128) {
            qsizetype k = i + 1;
            while (k < n && at(k).unicode() >= '0' && at(k).unicode() <= '9')
                ++k;
            bool ok = false;
            const int number = text.mid(i + 1, k - i - 1).toInt(&ok);
            // Not a genre reference after all: rest still points at this parenthesis, so "(1999)
            // hits" is kept whole as free text.
            if (at(k) != u')' || !ok || number > 255)
                break;
            name = ID3v1GenreToString(number);
            close = k;
        } else if (at(i + 1) == u'R' && at(i + 2) == u'X' && at(i + 3) == u')') {
            name = QStringLiteral("Remix");
            close = i + 3;
        } else if (at(i + 1) == u'C' && at(i + 2) == u'R' && at(i + 3) == u')') {
            name = QStringLiteral("Cover");
            close = i + 3;
        } else {
            break;
        }
        if (!name.isEmpty())
            result += (result.isEmpty() ? QString() : QStringLiteral(" ")) + name;
        i = close + 1;
        rest = i;
    }
    const QString tail = TrimControls(text.mid(rest));
    // Free text that merely repeats the name is left out: "(17)Rock" gives "Rock" once.
    if (!tail.isEmpty() && tail != result)
        result += (result.isEmpty() ? QString() : QStringLiteral(" ")) + tail;
    return result;
}

// CR, LF and CRLF each end one line. Empty lines in between are kept, but a break at the very end
// adds none: "a\n" gives one line.
QStringList SplitListText(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        lines << text.mid(start, i - start);
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines << text.mid(start);
    return lines;
}

// ---------------------------------------------------------------- TID3v2Frames accessors

bool TID3v2Frames::trimText() const
{
    return Root ? Root->TrimText : true;
}

int TID3v2Frames::frameForWriting(const QString &frameID)
{
    const int index = FrameExists(StringToFrameID(frameID));
    return index >= 0 ? index : AddFrame(frameID);
}

QString TID3v2Frames::GetUnicodeText(int frameIndex, bool returnNativeText) const
{
    QString result;
    readFramePayload(frameIndex, [&](TMemoryStream &s) {
        // An int rather than a byte, to hold the -1 used below.
        int encoding = ReadTextEncodingByte(s);
        if (returnNativeText && encoding == kEncodingUTF8)
            encoding = -1; // decoded in the ANSI code page
        bool bigEndian = false;
        // Assigned after all values are decoded, so a payload that fails midway gives an empty
        // text, not a partial one.
        result = ReadJoinedStrings(s, encoding, bigEndian, [](int) { return kCRLF; });
    });
    return trimText() ? TrimControls(result) : result;
}

QString TID3v2Frames::GetUnicodeText(const QString &frameID, bool returnNativeText) const
{
    return GetUnicodeText(FrameExists(StringToFrameID(frameID)), returnNativeText);
}

bool TID3v2Frames::GetUnicodeTextMultiple(int frameIndex, QStringList &list) const
{
    list.clear();
    if (!Frame(frameIndex))
        return false;
    // Takes the detour over the joined text, so a value that contains line breaks itself comes
    // back as several entries.
    list = SplitListText(GetUnicodeText(frameIndex, false));
    return !list.isEmpty();
}

bool TID3v2Frames::GetUnicodeTextMultiple(const QString &frameID, QStringList &list) const
{
    return GetUnicodeTextMultiple(FrameExists(StringToFrameID(frameID)), list);
}

TID3v2Frame *TID3v2Frames::payloadFrame(int frameIndex) const
{
    TID3v2Frame *frame = Frame(frameIndex);
    if (!frame || frame->Payload().isEmpty())
        return nullptr;
    // Rewound here because the position belongs to the frame and an earlier read that failed may
    // have left it anywhere.
    frame->Stream.SetPosition(0);
    return frame;
}

bool TID3v2Frames::readFramePayload(int frameIndex, const std::function<void(TMemoryStream &)> &read) const
{
    TID3v2Frame *frame = payloadFrame(frameIndex);
    if (!frame)
        return false;
    try {
        read(frame->Stream);
        frame->Stream.SetPosition(0);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

// Returns the first match in list order; the callback sees only indexes of frames that already
// have the identifier.
int TID3v2Frames::findFrame(const QString &frameID, const std::function<bool(int)> &matches) const
{
    const TFrameID id = StringToFrameID(frameID);
    for (int i = 0; i < FrameCount(); ++i)
        if (Frames[i]->ID == id && matches(i))
            return i;
    return -1;
}

int TID3v2Frames::foundOrAdded(int found, const QString &frameID)
{
    return found >= 0 ? found : AddFrame(frameID);
}

bool TID3v2Frames::setFramePayload(int frameIndex, const QByteArray &payload)
{
    TID3v2Frame *frame = Frame(frameIndex);
    if (!frame)
        return false;
    // Exceptions end here, so the setters report failure by returning false.
    try {
        frame->SetPayload(payload);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

bool TID3v2Frames::SetUnicodeText(int frameIndex, const QString &text)
{
    return setFramePayload(frameIndex, unicodePayload({text}));
}

bool TID3v2Frames::SetUnicodeText(const QString &frameID, const QString &text)
{
    return SetUnicodeText(frameForWriting(frameID), text);
}

bool TID3v2Frames::SetUnicodeTextMultiple(int frameIndex, const QStringList &list)
{
    return setFramePayload(frameIndex, unicodePayload(list));
}

bool TID3v2Frames::SetUnicodeTextMultiple(const QString &frameID, const QStringList &list)
{
    return SetUnicodeTextMultiple(frameForWriting(frameID), list);
}

bool TID3v2Frames::SetUTF8Text(int frameIndex, const QString &text)
{
    return setFramePayload(frameIndex, utf8Payload({text}));
}

bool TID3v2Frames::SetUTF8Text(const QString &frameID, const QString &text)
{
    return SetUTF8Text(frameForWriting(frameID), text);
}

bool TID3v2Frames::SetUTF8TextMultiple(int frameIndex, const QStringList &list)
{
    return setFramePayload(frameIndex, utf8Payload(list));
}

bool TID3v2Frames::SetUTF8TextMultiple(const QString &frameID, const QStringList &list)
{
    return SetUTF8TextMultiple(frameForWriting(frameID), list);
}

bool TID3v2Frames::SetText(int frameIndex, const QString &text)
{
    return setFramePayload(frameIndex, ansiPayload(text));
}

bool TID3v2Frames::SetText(const QString &frameID, const QString &text)
{
    return SetText(frameForWriting(frameID), text);
}

bool TID3v2Frames::SetRawText(int frameIndex, const QString &text)
{
    // Stores the same payload as SetText, encoding byte and terminator included.
    return SetText(frameIndex, text);
}

bool TID3v2Frames::SetRawText(const QString &frameID, const QString &text)
{
    return SetText(frameID, text);
}

TDateTime TID3v2Frames::GetTime(int frameIndex) const
{
    return ID3v2TimeTextToDateTime(GetUnicodeText(frameIndex, false));
}

TDateTime TID3v2Frames::GetTime(const QString &frameID) const
{
    const int index = FrameExists(StringToFrameID(frameID));
    // A missing frame gives 0 here, whereas an existing frame without usable text gives the
    // fallback date of the parser.
    return index < 0 ? 0 : GetTime(index);
}

bool TID3v2Frames::SetTime(int frameIndex, TDateTime dateTime)
{
    return setFramePayload(frameIndex, ansiPayload(DateTimeToID3v2TimeText(dateTime)));
}

bool TID3v2Frames::SetTime(const QString &frameID, TDateTime dateTime)
{
    return SetTime(frameForWriting(frameID), dateTime);
}

TID3v2FrameErrors TID3v2Frames::CheckValidFrame(int frameIndex) const
{
    const TID3v2Frame *frame = Frame(frameIndex);
    if (!frame)
        return 0;
    TID3v2FrameErrors errors = 0;
    // A list without a tag is checked by the 2.3 rules.
    const int version = Root ? Root->MajorVersion : 3;
    const qsizetype payloadSize = frame->Payload().size();
    const uint32_t limit = version == 2 ? 0xFFFFFF : kMaxSyncSafeSize;
    if (version != 2) {
        if (!IsValidFrameID(frame->ID))
            errors |= id3v2feInvalidFrameID;
        // The masks hold the bits each version leaves undefined: 2.3 defines 0xE0E0 and 2.4
        // defines 0x704F. Flags of 0x0080 thus pass in 2.3 but not in 2.4.
        if ((version == 3 && (frame->Flags & 0x1F1F)) || (version == 4 && (frame->Flags & 0x8FB0)))
            errors |= id3v2feInvalidFlags;
    }
    if (payloadSize > qsizetype(limit))
        errors |= id3v2feContentToLarge;
    // Size is checked apart from the payload because the two can differ, as for a picture that was
    // skipped while loading.
    if (frame->Size > limit)
        errors |= id3v2feSizeSpecifiedToLarge;
    // The size test must come first, as the encoding byte exists only in a payload that is not
    // empty.
    if (frame->ID[0] == 'T' && payloadSize > 0 && uint8_t(frame->Payload()[0]) > kEncodingUTF8)
        errors |= id3v2feInvalidTextEncoding;
    if (payloadSize == 0)
        errors |= id3v2feNoContent;
    return errors;
}
