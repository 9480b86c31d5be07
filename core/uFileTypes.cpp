/*
 * Classes file names as audio or playlist by their extension, matches names against wildcard
 * masks, and computes the MD5 of a file's beginning. The extension tests all end in inList, which
 * ignores case and one leading dot. A mask list is split at ";" and each mask is tried by
 * matchesMask, which leaves bracket sets to matchSet.
 */
#include "core/uFileTypes.h"

#include "platform/files/RegularFile.h"

#include <QCryptographicHash>
#include <QFile>

namespace {

// The extension as the file system splits it: after the last "." of the last "/"-element.
QString extensionOf(const QString &fileName)
{
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // A dot in a folder name does not count: "/a.b/c" has its last dot before its last slash, so
    // it has no extension. With neither character both are -1 and the result is empty.
    return dot > slash ? fileName.mid(dot + 1) : QString();
}

// Case-insensitive by Unicode case folding, so that no locale's special casing (the Turkish
// dotted capital I) can make "aif" differ from "AIF".
bool inList(const QStringList &list, QString extension)
{
    if (extension.startsWith(QLatin1Char('.')))
        extension.remove(0, 1);
    if (extension.isEmpty())
        return false;
    for (const QString &entry : list) {
        if (extension.compare(entry, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Reads one bracket set starting after its "["; advances i past the "]". False when unterminated.
bool matchSet(const QString &mask, qsizetype &i, QChar c, bool &matched)
{
    // Works on a copy of i, so that an unterminated set leaves the caller's position unchanged.
    qsizetype k = i;
    const bool negate = k < mask.size() && mask[k] == QLatin1Char('!');
    if (negate)
        ++k;
    const QChar folded = c.toCaseFolded();
    bool inSet = false;
    // A "]" directly after "[" or "[!" belongs to the set instead of closing it: "[]a]" accepts
    // "]" and "a".
    bool first = true;
    while (k < mask.size() && (mask[k] != QLatin1Char(']') || first)) {
        first = false;
        QChar low = mask[k].toCaseFolded();
        QChar high = low;
        // A "-" just before the closing "]" is a plain character: "[a-]" accepts "a" and "-".
        if (k + 2 < mask.size() && mask[k + 1] == QLatin1Char('-') && mask[k + 2] != QLatin1Char(']')) {
            high = mask[k + 2].toCaseFolded();
            // Leaves k on the upper end of the range; the step at the end of the loop passes it.
            k += 2;
        }
        if (folded >= low && folded <= high)
            inSet = true;
        ++k;
    }
    if (k >= mask.size())
        return false;
    i = k + 1;
    matched = inSet != negate;
    return true;
}

// Wildcard match with backtracking over the last "*".
bool matchesMask(const QString &mask, const QString &name)
{
    qsizetype m = 0, n = 0;
    // The mask position after the last "*" and the name position where the text that star covers
    // ends; -1 while no star was met.
    qsizetype starMask = -1, starName = 0;
    while (n < name.size()) {
        bool advanced = false;
        if (m < mask.size()) {
            const QChar pc = mask[m];
            if (pc == QLatin1Char('*')) {
                starMask = ++m;
                starName = n;
                continue;
            }
            if (pc == QLatin1Char('?')) {
                ++m;
                ++n;
                continue;
            }
            if (pc == QLatin1Char('[')) {
                qsizetype after = m + 1;
                bool matched = false;
                // A terminated set that does not accept the character leaves advanced false, so
                // the match falls back to the last star.
                if (matchSet(mask, after, name[n], matched)) {
                    if (matched) {
                        m = after;
                        ++n;
                        advanced = true;
                    }
                } else if (name[n] == pc) { // an unterminated "[" is a plain character
                    ++m;
                    ++n;
                    advanced = true;
                }
            } else if (pc.toCaseFolded() == name[n].toCaseFolded()) {
                ++m;
                ++n;
                advanced = true;
            }
        }
        if (advanced)
            continue;
        if (starMask < 0)
            return false;
        // Lets the star cover one more character and tries the rest again. For "*ab" on "aab", the
        // first try fails at the second "a"; the star then takes the first "a" and "ab" matches.
        m = starMask;
        n = ++starName;
    }
    // Stars left over match the empty text; anything else left in the mask means the name was too
    // short.
    while (m < mask.size() && mask[m] == QLatin1Char('*'))
        ++m;
    return m == mask.size();
}

} // namespace

const QStringList &AudioExtensions()
{
    // Entries carry no dot, because inList strips it from the extension before comparing.
    static const QStringList list = {QStringLiteral("MP3"),  QStringLiteral("WMA"),  QStringLiteral("FLAC"),
                                     QStringLiteral("OGG"),  QStringLiteral("OPUS"), QStringLiteral("AIF"),
                                     QStringLiteral("AIFF"), QStringLiteral("MP4"),  QStringLiteral("M4P"),
                                     QStringLiteral("MV4"),  QStringLiteral("M4A"),  QStringLiteral("M4B"),
                                     QStringLiteral("WAV"),  QStringLiteral("WV"),   QStringLiteral("DTS"),
                                     QStringLiteral("AAC"),  QStringLiteral("APE"),  QStringLiteral("MPP"),
                                     QStringLiteral("MPC"),  QStringLiteral("SPX"),  QStringLiteral("MONKEY")};
    return list;
}

const QStringList &PlaylistExtensions()
{
    static const QStringList list = {QStringLiteral("M3U"), QStringLiteral("M3U8"), QStringLiteral("PLS")};
    return list;
}

bool IsAudioExtension(const QString &extension)
{
    return inList(AudioExtensions(), extension);
}

bool IsPlaylistExtension(const QString &extension)
{
    return inList(PlaylistExtensions(), extension);
}

bool IsAudioFile(const QString &fileName)
{
    return inList(AudioExtensions(), extensionOf(fileName));
}

bool IsPlaylistFile(const QString &fileName)
{
    return inList(PlaylistExtensions(), extensionOf(fileName));
}

bool MatchesMaskList(const QString &maskList, const QString &fileName)
{
    // No masks means no restriction, whereas an empty mask within a list, as after the ";" in
    // "*.mp3;", matches just an empty name.
    if (maskList.isEmpty())
        return true;
    const QStringList masks = maskList.split(QLatin1Char(';'));
    // Masks are compared with fileName as given, folder included, and "*" also runs across "/".
    // Spaces beside a ";" are part of the mask.
    return std::any_of(masks.begin(), masks.end(), [&](const QString &mask) { return matchesMask(mask, fileName); });
}

QString GetFileMD5(const QString &fileName)
{
    QFile file(fileName);
    if (!OpenRegularFile(file, QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Md5);
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    // Files that agree in their first kMD5ReadLimit bytes get the same digest, whatever follows.
    qint64 left = kMD5ReadLimit;
    while (left > 0) {
        const qint64 got = file.read(buffer.data(), std::min<qint64>(left, buffer.size()));
        // A read error gives an empty text, as a failed open does, and not the digest of the part
        // read so far.
        if (got < 0)
            return {};
        // The end of the file. An empty file still gets a digest, that of no data, so it differs
        // from a failure.
        if (got == 0)
            break;
        hash.addData(QByteArrayView(buffer.constData(), got));
        left -= got;
    }
    return QString::fromLatin1(hash.result().toHex());
}
