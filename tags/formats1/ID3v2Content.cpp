/*
 * Converts between the payload bytes of comment, lyrics, URL and terms-of-use frames and the
 * strings a caller works with. Getters decode inside a readFramePayload callback, field by field
 * in stored order; setters build the complete payload as one byte array and hand it to
 * setFramePayload. Overloads that take a frame ID turn it into an index and call the index
 * overload, so each layout is written down in one place. The by-description setters search first,
 * then write to the index that foundOrAdded gives.
 */
#include "tags/formats1/ID3v2Content.h"

#include "tags/formats1/ID3v2Library.h"
#include "tags/formats1/ID3v2Text.h"

namespace {

// The explicit length keeps zero bytes of a blank language; the field must fill exactly three
// bytes, or the description behind it would shift.
QByteArray languageBytes(const TLanguageID &id)
{
    return QByteArray(reinterpret_cast<const char *>(id.data()), 3);
}

// COMM and USLT: encoding, language, description, text.
QByteArray contentPayload(uint8_t encoding, const TLanguageID &languageID, const QString &description,
                          const QString &content)
{
    // The order must match the reads in GetUnicodeContent. Description and text share the one
    // encoding byte, so both are coded with the same value.
    return char(encoding) + languageBytes(languageID) + TerminatedText(encoding, description)
           + TerminatedText(encoding, content);
}

} // namespace

// ---------------------------------------------------------------- COMM, USLT

QString TID3v2Frames::GetUnicodeContent(int frameIndex, TLanguageID &languageID, QString &description) const
{
    // The outputs are reset before the read, so when the callback does not run the caller gets
    // blank values and not those of an earlier frame.
    description.clear();
    BlankLanguageID(languageID);
    QString text;
    readFramePayload(frameIndex, [&](TMemoryStream &s) {
        // A value above 3 is not consumed. A payload that starts directly with "eng" is therefore
        // read as Latin-1 with its language intact, since 'e' is 0x65.
        const uint8_t encoding = ReadTextEncodingByte(s);
        ReadZeroFilled(s, languageID.data(), 3);
        // Shared by both reads, so a text without its own byte order mark follows the
        // description's order. After a description marked FE FF, the text bytes 00 42 give "B" and
        // not U+4200.
        bool bigEndian = false;
        description = ReadEncodedString(s, encoding, &bigEndian);
        text = ReadEncodedString(s, encoding, &bigEndian);
    });
    return text;
}

QString TID3v2Frames::GetUnicodeContent(const QString &frameID, TLanguageID &languageID, QString &description) const
{
    return GetUnicodeContent(frameIndexOf(frameID), languageID, description);
}

// Comments and lyrics have the same layout, so this and the lyrics methods are plain forwards. The
// frame's ID is not compared here: the index of a USLT frame gives its lyrics.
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

// Writes UTF-16 whatever the text holds, so characters outside Latin-1 survive, at two bytes or
// more per character.
bool TID3v2Frames::SetUnicodeContent(int frameIndex, const QString &content, const TLanguageID &languageID,
                                     const QString &description)
{
    return setFramePayload(frameIndex, contentPayload(kEncodingUTF16, languageID, description, content));
}

bool TID3v2Frames::SetUnicodeContent(const QString &frameID, const QString &content, const TLanguageID &languageID,
                                     const QString &description)
{
    return SetUnicodeContent(frameForWriting(frameID), content, languageID, description);
}

// Encoding byte 3 belongs to ID3v2.4. Nothing here looks at the tag's version, so the caller has
// to choose between this and SetUnicodeContent.
bool TID3v2Frames::SetUTF8Content(int frameIndex, const QString &content, const TLanguageID &languageID,
                                  const QString &description)
{
    return setFramePayload(frameIndex, contentPayload(kEncodingUTF8, languageID, description, content));
}

bool TID3v2Frames::SetUTF8Content(const QString &frameID, const QString &content, const TLanguageID &languageID,
                                  const QString &description)
{
    return SetUTF8Content(frameForWriting(frameID), content, languageID, description);
}

// For text that fits Latin-1; anything beyond that set needs SetUnicodeContent or SetUTF8Content
// to come back unchanged.
bool TID3v2Frames::SetContent(int frameIndex, const QString &content, const TLanguageID &languageID,
                              const QString &description)
{
    return setFramePayload(frameIndex, contentPayload(kEncodingLatin1, languageID, description, content));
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

// Gives the first frame that findFrame accepts. The outputs are cleared before the search, so
// comment must not be the same object as description.
int TID3v2Frames::FindUnicodeCommentByDescription(const QString &description, TLanguageID &languageID,
                                                  QString &comment) const
{
    BlankLanguageID(languageID);
    comment.clear();
    return findFrame(QStringLiteral("COMM"), [&](int i) {
        // Each candidate is decoded into locals, so a frame that does not match leaves no trace in
        // the caller's outputs.
        TLanguageID language;
        QString found;
        const QString text = GetUnicodeContent(i, language, found);
        // Only ASCII case is ignored: "MOOD" finds "mood", but descriptions that differ in an
        // accented letter's case stay different.
        if (!SameTextIgnoringASCIICase(found, description))
            return false;
        languageID = language;
        comment = text;
        return true;
    });
}

// The language plays no part in the match. Saving "note" in German over an English "note" rewrites
// that frame with the new language, and with the caller's spelling of the description.
bool TID3v2Frames::SetUnicodeCommentByDescription(const QString &description, const TLanguageID &languageID,
                                                  const QString &comment)
{
    TLanguageID language;
    QString text;
    const int index = FindUnicodeCommentByDescription(description, language, text);
    return SetUnicodeComment(foundOrAdded(index, QStringLiteral("COMM")), comment, languageID, description);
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
    // A plain URL frame holds the URL bytes alone, with no encoding byte or description. Used on a
    // WXXX frame, this would make the reader below take the whole URL for the description and
    // return an empty link.
    return setFramePayload(frameIndex, LowByteChars(url));
}

bool TID3v2Frames::SetURL(const QString &frameID, const QString &url)
{
    return SetURL(frameForWriting(frameID), url);
}

QString TID3v2Frames::GetUnicodeUserDefinedURLLink(int frameIndex, QString &description) const
{
    description.clear();
    QString url;
    readFramePayload(frameIndex, [&](TMemoryStream &s) {
        const uint8_t encoding = ReadTextEncodingByte(s);
        description = ReadEncodedString(s, encoding);
        // The encoding byte covers the description only; the link is single bytes in every case.
        // Read as UTF-16, the link bytes 61 62 would merge into one wrong character.
        url = ReadEncodedString(s, kEncodingLatin1);
    });
    return url;
}

QString TID3v2Frames::GetUnicodeUserDefinedURLLink(const QString &frameID, QString &description) const
{
    return GetUnicodeUserDefinedURLLink(frameIndexOf(frameID), description);
}

// Descriptions must match exactly here, unlike those of comments: "Home" does not find "home". As
// url is cleared first, it must not be the same object as description.
int TID3v2Frames::FindUnicodeUserDefinedURLLinkByDescription(const QString &description, QString &url) const
{
    url.clear();
    return findFrame(QStringLiteral("WXXX"), [&](int i) {
        QString found;
        const QString link = GetUnicodeUserDefinedURLLink(i, found);
        if (found != description)
            return false;
        url = link;
        return true;
    });
}

bool TID3v2Frames::SetUserDefinedURLLink(int frameIndex, const QString &url, const QString &description)
{
    // The zero ends the description; the link runs to the end of the payload and needs no
    // terminator.
    return setFramePayload(frameIndex, char(kEncodingLatin1) + LowByteChars(description) + kZero + LowByteChars(url));
}

bool TID3v2Frames::SetUserDefinedURLLink(const QString &frameID, const QString &url, const QString &description)
{
    return SetUserDefinedURLLink(frameForWriting(frameID), url, description);
}

bool TID3v2Frames::SetUnicodeUserDefinedURLLink(int frameIndex, const QString &url, const QString &description)
{
    // The description needs a two-byte terminator, because the reader looks for a zero code unit
    // of two bytes. "A" is 41 00 and then 00 00; with a single zero, the first byte of the link
    // would be pulled into the description.
    return setFramePayload(frameIndex,
                           char(kEncodingUTF16) + kBOM + UTF16LEBytes(description) + kZero2 + LowByteChars(url));
}

bool TID3v2Frames::SetUnicodeUserDefinedURLLink(const QString &frameID, const QString &url, const QString &description)
{
    return SetUnicodeUserDefinedURLLink(frameForWriting(frameID), url, description);
}

bool TID3v2Frames::SetUTF8UserDefinedURLLink(int frameIndex, const QString &url, const QString &description)
{
    // The link is terminated here too; ReadEncodedString stops at that zero and leaves it out of
    // the result.
    return setFramePayload(frameIndex, char(kEncodingUTF8) + description.toUtf8() + kZero + url.toUtf8() + kZero);
}

bool TID3v2Frames::SetUTF8UserDefinedURLLink(const QString &frameID, const QString &url, const QString &description)
{
    return SetUTF8UserDefinedURLLink(frameForWriting(frameID), url, description);
}

// The old link is fetched only because the search returns it; the index is what counts.
bool TID3v2Frames::SetUnicodeUserDefinedURLLinkByDescription(const QString &description, const QString &url)
{
    QString old;
    const int index = FindUnicodeUserDefinedURLLinkByDescription(description, old);
    return SetUnicodeUserDefinedURLLink(foundOrAdded(index, QStringLiteral("WXXX")), url, description);
}

// The search compares decoded text, so it also finds a frame stored as UTF-16 or Latin-1, which is
// then rewritten as UTF-8.
bool TID3v2Frames::SetUTF8UserDefinedURLLinkByDescription(const QString &description, const QString &url)
{
    QString old;
    const int index = FindUnicodeUserDefinedURLLinkByDescription(description, old);
    return SetUTF8UserDefinedURLLink(foundOrAdded(index, QStringLiteral("WXXX")), url, description);
}

// ---------------------------------------------------------------- USER

QString TID3v2Frames::GetUSER(int frameIndex, TLanguageID &languageID) const
{
    BlankLanguageID(languageID);
    QString text;
    // Like a comment but without a description: the text follows the language directly.
    readFramePayload(frameIndex, [&](TMemoryStream &s) {
        const uint8_t encoding = ReadTextEncodingByte(s);
        ReadZeroFilled(s, languageID.data(), 3);
        text = ReadEncodedString(s, encoding);
    });
    return text;
}

QString TID3v2Frames::GetUSER(const QString &frameID, TLanguageID &languageID) const
{
    return GetUSER(frameIndexOf(frameID), languageID);
}

bool TID3v2Frames::SetUSER(int frameIndex, const TLanguageID &languageID, const QString &termsOfUse)
{
    // The byte order mark comes after the language, directly before the text it describes. The
    // text is the last field, so the end of the payload ends it.
    return setFramePayload(frameIndex,
                           char(kEncodingUTF16) + languageBytes(languageID) + kBOM + UTF16LEBytes(termsOfUse));
}

bool TID3v2Frames::SetUSER(const QString &frameID, const TLanguageID &languageID, const QString &termsOfUse)
{
    return SetUSER(frameForWriting(frameID), languageID, termsOfUse);
}
