/*
 * Strips and adds verdict markers in file names, purely as text. The constructor compiles two
 * case-insensitive patterns for each marker text, one tied to the end of the base name and one to
 * its start. Removing and adding both split the name, change the base alone and join the parts
 * again, which keeps the extension last.
 */
#include "operations/uMarkerTools.h"

#include "core/ResStrings.h"

#include <QStringList>

namespace {

constexpr int kMaxPasses = 11;

const char *const kFakeKey = "MSG_MARKER_FAKE";
const char *const kRealKey = "MSG_MARKER_REAL";
const char *const kCorruptedKey = "MSG_MARKER_CORRUPTED";
const char *const kDefectiveKey = "MSG_MARKER_DEFECTIVE";

struct TNameParts {
    QString folder; // up to and including the last "/"
    QString base;
    QString extension; // from the last "." of the name, dot included
};

// "/a.b/Song.x.mp3" splits into "/a.b/", "Song.x" and ".mp3". Without a slash lastIndexOf gives
// -1, so nameStart is 0 and the folder is empty. ".mp3" has an empty base, which HasEmptyBaseName
// relies on.
TNameParts splitName(const QString &fileName)
{
    const qsizetype nameStart = fileName.lastIndexOf(u'/') + 1;
    const QString name = fileName.mid(nameStart);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0)
        return {fileName.left(nameStart), name, {}};
    return {fileName.left(nameStart), name.left(dot), name.mid(dot)};
}

// Blanks and control characters off both ends.
QString trimBlanks(const QString &text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && text[begin].unicode() <= u' ')
        ++begin;
    while (end > begin && text[end - 1].unicode() <= u' ')
        --end;
    return text.mid(begin, end - begin);
}

// Marker texts come from translations: escaping every character keeps a "." or "+" in one from
// widening what is stripped, and keeps a stray bracket from breaking the pattern.
QString escapeMarker(const QString &markerText)
{
    QStringList pieces;
    // The text is cut at "%s" and at blanks before escaping, so that both can be replaced by
    // patterns afterwards. "[FAKE %s]" thus matches "[FAKE 320]" and also "[FAKE ]".
    for (const QString &piece : markerText.split(QStringLiteral("%s"))) {
        QStringList words;
        for (const QString &word : piece.split(u' '))
            words << QRegularExpression::escape(word);
        pieces << words.join(QStringLiteral("\\s"));
    }
    return pieces.join(QStringLiteral("\\d{0,5}"));
}

QRegularExpression compile(const QString &pattern)
{
    return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption);
}

} // namespace

TMarkerTool::TMarkerTool()
{
    InitMasks();
}

QString TMarkerTool::MakeEndPattern(const QString &markerText)
{
    return escapeMarker(markerText) + u'$';
}

QString TMarkerTool::MakeStartPattern(const QString &markerText)
{
    return u'^' + escapeMarker(markerText);
}

void TMarkerTool::InitMasks()
{
    const auto setBoth = [](const char *key, QRegularExpression &atEnd, QRegularExpression &atStart) {
        const QString text = TResourceManager::LoadString(QString::fromLatin1(key));
        atEnd = compile(MakeEndPattern(text));
        atStart = compile(MakeStartPattern(text));
    };
    setBoth(kFakeKey, MASK_FAKE, MASK_FAKE2);
    setBoth(kRealKey, MASK_REAL, MASK_REAL2);
    setBoth(kCorruptedKey, MASK_CORRUPT, MASK_CORRUPT2);
    setBoth(kDefectiveKey, MASK_DEFECTIVE, MASK_DEFECTIVE2);
}

QString TMarkerTool::removeOldMarkers(const QString &fileName) const
{
    const std::array<const QRegularExpression *, 8> passOrder = {
        &MASK_DEFECTIVE,  &MASK_CORRUPT,  &MASK_FAKE,  &MASK_REAL,
        &MASK_DEFECTIVE2, &MASK_CORRUPT2, &MASK_FAKE2, &MASK_REAL2,
    };
    TNameParts parts = splitName(fileName);
    // One pass can miss a marker hidden behind another. With "Song [FAKE 320] [REAL]" the fake
    // pattern finds nothing at the end until the real one has gone, so the second pass removes it
    // and the third, changing nothing, ends the loop.
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        QString base = parts.base;
        // Trimming after each mask brings the next marker right to the end or start, where the
        // anchored patterns need it. Outer blanks therefore go even from a name without markers.
        for (const QRegularExpression *mask : passOrder)
            base = trimBlanks(base.remove(*mask));
        if (base == parts.base)
            break;
        parts.base = base;
    }
    return parts.folder + parts.base + parts.extension;
}

QString TMarkerTool::AddSuffix(TMarkerType type, const QString &fileName, bool atEnd, const QString &value) const
{
    // The defective marker has no TMarkerType, so it can be stripped but not added here.
    const char *key = type == mtFake ? kFakeKey : type == mtReal ? kRealKey : kCorruptedKey;
    const QString marker = FormatText(TResourceManager::LoadString(QString::fromLatin1(key)), {value});
    const TNameParts parts = splitName(fileName);
    // With the marker "[REAL]" at the end, "Song.mp3" becomes "Song [REAL].mp3", while ".mp3"
    // becomes "[REAL].mp3" without a blank.
    const QString blank = parts.base.isEmpty() ? QString() : QStringLiteral(" ");
    const QString base = trimBlanks(parts.base);
    return parts.folder + (atEnd ? base + blank + marker : marker + blank + base) + parts.extension;
}

bool TMarkerTool::HasEmptyBaseName(const QString &fileName)
{
    return splitName(fileName).base.isEmpty();
}
