#include "tags/formats1/ID3v2Content.h"

#include "platform/files/CodePages.h"
#include "tags/formats1/ID3v2Library.h"
#include "tags/formats1/ID3v2Text.h"

namespace {


QByteArray languageBytes(const TLanguageID &id)
{
    return QByteArray(reinterpret_cast<const char *>(id.data()), 3);
}

QChar asciiUpper(QChar c)
{
    return c >= u'a' && c <= u'z' ? QChar(c.unicode() - 32) : c;
}

} // namespace

bool SameTextIgnoringASCIICase(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (asciiUpper(a.at(i)) != asciiUpper(b.at(i)))
            return false;
    return true;
}

// ---------------------------------------------------------------- COMM, USLT

QString TID3v2Frames::GetUnicodeContent(int frameIndex, TLanguageID &languageID, QString &description) const
{
    description.clear();
    BlankLanguageID(languageID);
    TID3v2Frame *frame = payloadFrame(frameIndex);
    if (!frame)
        return {};
    QString text;
    try {
        TMemoryStream &s = frame->Stream;
        const uint8_t encoding = ReadTextEncodingByte(s);
        ReadZeroFilled(s, languageID.data(), 3);
        bool bigEndian = false;
        description = ReadEncodedString(s, encoding, &bigEndian);
        text = ReadEncodedString(s, encoding, &bigEndian);
        s.SetPosition(0);
    } catch (const std::exception &) {
    }
    return text;
}

QString TID3v2Frames::GetUnicodeContent(const QString &frameID, TLanguageID &languageID, QString &description) const
{
    return GetUnicodeContent(frameIndexOf(frameID), languageID, description);
}

QString TID3v2Frames::GetUnicodeComment(int frameIndex, TLanguageID &languageID, QString &description) const
{
    return GetUnicodeContent(frameIndex, languageID, description);
}

QString TID3v2Frames::GetUnicodeComment(const QString &frameID, TLanguageID &languageID, QString &description) const
{
    return GetUnicodeContent(frameID, languageID, description);
}

QString TID3v2Frames::GetUnicodeLyrics(int frameIndex, TLanguageID &languageID, QString &description) const
{
    return GetUnicodeContent(frameIndex, languageID, description);
}

QString TID3v2Frames::GetUnicodeLyrics(const QString &frameID, TLanguageID &languageID, QString &description) const
{
    return GetUnicodeContent(frameID, languageID, description);
}

bool TID3v2Frames::SetUnicodeContent(int frameIndex, const QString &content, const TLanguageID &languageID,
                                     const QString &description)
{
    return setFramePayload(frameIndex, char(kEncodingUTF16) + languageBytes(languageID) + kBOM +
                                           UTF16LEBytes(description) + kZero2 + kBOM + UTF16LEBytes(content) +
                                           kZero2);
}

bool TID3v2Frames::SetUnicodeContent(const QString &frameID, const QString &content, const TLanguageID &languageID,
                                     const QString &description)
{
    return SetUnicodeContent(frameForWriting(frameID), content, languageID, description);
}

bool TID3v2Frames::SetUTF8Content(int frameIndex, const QString &content, const TLanguageID &languageID,
                                  const QString &description)
{
    return setFramePayload(frameIndex, char(kEncodingUTF8) + languageBytes(languageID) + description.toUtf8() +
                                           kZero + content.toUtf8() + kZero);
}

bool TID3v2Frames::SetUTF8Content(const QString &frameID, const QString &content, const TLanguageID &languageID,
                                  const QString &description)
{
    return SetUTF8Content(frameForWriting(frameID), content, languageID, description);
}

bool TID3v2Frames::SetContent(int frameIndex, const QString &content, const TLanguageID &languageID,
                              const QString &description)
{
    return setFramePayload(frameIndex, char(kEncodingLatin1) + languageBytes(languageID) +
                                           StringToWindows1252(description) + kZero + StringToWindows1252(content) +
                                           kZero);
}

bool TID3v2Frames::SetContent(const QString &frameID, const QString &content, const TLanguageID &languageID,
                              const QString &description)
{
    return SetContent(frameForWriting(frameID), content, languageID, description);
}

bool TID3v2Frames::SetUnicodeComment(int frameIndex, const QString &comment, const TLanguageID &languageID,
                                     const QString &description)
{
    return SetUnicodeContent(frameIndex, comment, languageID, description);
}

bool TID3v2Frames::SetUnicodeComment(const QString &frameID, const QString &comment, const TLanguageID &languageID,
                                     const QString &description)
{
    return SetUnicodeContent(frameID, comment, languageID, description);
}

bool TID3v2Frames::SetUnicodeLyrics(int frameIndex, const QString &lyrics, const TLanguageID &languageID,
                                    const QString &description)
{
    return SetUnicodeContent(frameIndex, lyrics, languageID, description);
}

bool TID3v2Frames::SetUnicodeLyrics(const QString &frameID, const QString &lyrics, const TLanguageID &languageID,
                                    const QString &description)
{
    return SetUnicodeContent(frameID, lyrics, languageID, description);
}

int TID3v2Frames::FindUnicodeCommentByDescription(const QString &description, TLanguageID &languageID,
                                                  QString &comment) const
{
    BlankLanguageID(languageID);
    comment.clear();
    const TFrameID comm = StringToFrameID(QStringLiteral("COMM"));
    for (int i = 0; i < FrameCount(); ++i) {
        if (Frames[i]->ID != comm)
            continue;
        TLanguageID language;
        QString found;
        const QString text = GetUnicodeContent(i, language, found);
        if (SameTextIgnoringASCIICase(found, description)) {
            languageID = language;
            comment = text;
            return i;
        }
    }
    return -1;
}

bool TID3v2Frames::SetUnicodeCommentByDescription(const QString &description, const TLanguageID &languageID,
                                                  const QString &comment)
{
    TLanguageID language;
    QString text;
    int index = FindUnicodeCommentByDescription(description, language, text);
    if (index < 0)
        index = AddFrame(QStringLiteral("COMM"));
    return SetUnicodeComment(index, comment, languageID, description);
}

// ---------------------------------------------------------------- URLs

QString TID3v2Frames::GetURL(int frameIndex) const
{
    return GetUnicodeText(frameIndex, false);
}

QString TID3v2Frames::GetURL(const QString &frameID) const
{
    return GetURL(frameIndexOf(frameID));
}

bool TID3v2Frames::SetURL(int frameIndex, const QString &url)
{
    return setFramePayload(frameIndex, LowByteChars(url));
}

bool TID3v2Frames::SetURL(const QString &frameID, const QString &url)
{
    return SetURL(frameForWriting(frameID), url);
}

QString TID3v2Frames::GetUnicodeUserDefinedURLLink(int frameIndex, QString &description) const
{
    description.clear();
    TID3v2Frame *frame = payloadFrame(frameIndex);
    if (!frame)
        return {};
    QString url;
    try {
        TMemoryStream &s = frame->Stream;
        const uint8_t encoding = ReadTextEncodingByte(s);
        description = ReadEncodedString(s, encoding);
        url = ReadEncodedString(s, kEncodingLatin1);
        s.SetPosition(0);
    } catch (const std::exception &) {
    }
    return url;
}

QString TID3v2Frames::GetUnicodeUserDefinedURLLink(const QString &frameID, QString &description) const
{
    return GetUnicodeUserDefinedURLLink(frameIndexOf(frameID), description);
}

int TID3v2Frames::FindUnicodeUserDefinedURLLinkByDescription(const QString &description, QString &url) const
{
    url.clear();
    const TFrameID wxxx = StringToFrameID(QStringLiteral("WXXX"));
    for (int i = 0; i < FrameCount(); ++i) {
        if (Frames[i]->ID != wxxx)
            continue;
        QString found;
        const QString link = GetUnicodeUserDefinedURLLink(i, found);
        if (found == description) {
            url = link;
            return i;
        }
    }
    return -1;
}

bool TID3v2Frames::SetUserDefinedURLLink(int frameIndex, const QString &url, const QString &description)
{
    return setFramePayload(frameIndex, char(kEncodingLatin1) + LowByteChars(description) + kZero + LowByteChars(url));
}

bool TID3v2Frames::SetUserDefinedURLLink(const QString &frameID, const QString &url, const QString &description)
{
    return SetUserDefinedURLLink(frameForWriting(frameID), url, description);
}

bool TID3v2Frames::SetUnicodeUserDefinedURLLink(int frameIndex, const QString &url, const QString &description)
{
    return setFramePayload(frameIndex, char(kEncodingUTF16) + kBOM + UTF16LEBytes(description) + kZero2 +
                                           LowByteChars(url));
}

bool TID3v2Frames::SetUnicodeUserDefinedURLLink(const QString &frameID, const QString &url,
                                                const QString &description)
{
    return SetUnicodeUserDefinedURLLink(frameForWriting(frameID), url, description);
}

bool TID3v2Frames::SetUTF8UserDefinedURLLink(int frameIndex, const QString &url, const QString &description)
{
    return setFramePayload(frameIndex, char(kEncodingUTF8) + description.toUtf8() + kZero + url.toUtf8() + kZero);
}

bool TID3v2Frames::SetUTF8UserDefinedURLLink(const QString &frameID, const QString &url, const QString &description)
{
    return SetUTF8UserDefinedURLLink(frameForWriting(frameID), url, description);
}

bool TID3v2Frames::SetUnicodeUserDefinedURLLinkByDescription(const QString &description, const QString &url)
{
    QString old;
    int index = FindUnicodeUserDefinedURLLinkByDescription(description, old);
    if (index < 0)
        index = AddFrame(QStringLiteral("WXXX"));
    return SetUnicodeUserDefinedURLLink(index, url, description);
}

bool TID3v2Frames::SetUTF8UserDefinedURLLinkByDescription(const QString &description, const QString &url)
{
    QString old;
    int index = FindUnicodeUserDefinedURLLinkByDescription(description, old);
    if (index < 0)
        index = AddFrame(QStringLiteral("WXXX"));
    return SetUTF8UserDefinedURLLink(index, url, description);
}

// ---------------------------------------------------------------- USER

QString TID3v2Frames::GetUSER(int frameIndex, TLanguageID &languageID) const
{
    BlankLanguageID(languageID);
    TID3v2Frame *frame = payloadFrame(frameIndex);
    if (!frame)
        return {};
    QString text;
    try {
        TMemoryStream &s = frame->Stream;
        const uint8_t encoding = ReadTextEncodingByte(s);
        ReadZeroFilled(s, languageID.data(), 3);
        text = ReadEncodedString(s, encoding);
        s.SetPosition(0);
    } catch (const std::exception &) {
    }
    return text;
}

QString TID3v2Frames::GetUSER(const QString &frameID, TLanguageID &languageID) const
{
    return GetUSER(frameIndexOf(frameID), languageID);
}

bool TID3v2Frames::SetUSER(int frameIndex, const TLanguageID &languageID, const QString &termsOfUse)
{
    return setFramePayload(frameIndex, char(kEncodingUTF16) + languageBytes(languageID) + kBOM +
                                           UTF16LEBytes(termsOfUse));
}

bool TID3v2Frames::SetUSER(const QString &frameID, const TLanguageID &languageID, const QString &termsOfUse)
{
    return SetUSER(frameForWriting(frameID), languageID, termsOfUse);
}
