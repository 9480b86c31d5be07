#include "core/uFileInfo.h"

#include "core/uSettings.h"

#include <QLocale>

#include <cmath>

namespace {

constexpr double SecondsPerDay = 86400.0;
// A decoded length further than this from the declared one marks a damaged file.
constexpr double MaxLengthDifferenceSeconds = 1.9;
// Absorbs the rounding of day fractions, so that a difference of exactly 1.9 s stays clean.
constexpr double LengthDifferenceSlackSeconds = 1e-6;
// A share of clipped samples above this is clipping whatever the count.
constexpr double ClippingShareLimit = 0.1;

// The upper case of an ASCII text; false for any other text. A text without small letters is
// shared, not copied.
bool asciiUpper(const QString &text, QString &upper)
{
    const QChar *p = text.constData();
    const qsizetype n = text.size();
    qsizetype firstSmall = -1;
    for (qsizetype i = 0; i < n; ++i) {
        if (p[i].unicode() >= 0x80)
            return false;
        if (firstSmall < 0 && p[i] >= QLatin1Char('a') && p[i] <= QLatin1Char('z'))
            firstSmall = i;
    }
    upper = text;
    if (firstSmall < 0)
        return true;
    QChar *q = upper.data();
    for (qsizetype i = firstSmall; i < n; ++i)
        if (q[i] >= QLatin1Char('a') && q[i] <= QLatin1Char('z'))
            q[i] = QChar(q[i].unicode() - ('a' - 'A'));
    return true;
}

} // namespace

QString LinguisticUpper(const QString &text)
{
    if (text.isEmpty())
        return text;
    const QLocale locale = QLocale::system();
    // Only Turkish and Azerbaijani give ASCII letters a non-ASCII upper case (dotted I);
    // elsewhere an ASCII text needs no call into the locale's case tables, which is the
    // dearest step of loading a catalogue.
    const QLocale::Language language = locale.language();
    QString upper;
    if (language != QLocale::Turkish && language != QLocale::Azerbaijani && asciiUpper(text, upper))
        return upper;
    return locale.toUpper(text);
}

const QString &TTextPool::text(const QString &value)
{
    auto it = texts_.constFind(value);
    if (it == texts_.constEnd())
        it = texts_.insert(value, value);
    return it.value();
}

const QString &TTextPool::upper(const QString &value)
{
    auto it = uppers_.constFind(value);
    if (it == uppers_.constEnd()) {
        const QString key = text(value); // copies: a later insert may move the pool's entries
        const QString upperCase = text(LinguisticUpper(value));
        it = uppers_.insert(key, upperCase);
    }
    return it.value();
}

void TFileInfo::setFilename(const QString &value)
{
    FFilename = value;
    FNameStart = int(value.lastIndexOf(QLatin1Char('/')) + 1);
    FUpperFilename = LinguisticUpper(value);
    // Upper-casing never makes or removes a "/", but may change the length before it.
    FUpperNameStart = int(FUpperFilename.lastIndexOf(QLatin1Char('/')) + 1);
}

QStringView TFileInfo::extensionView() const
{
    const QStringView name = filenameOnlyView();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QStringView() : name.mid(dot);
}

QStringView TFileInfo::pathOnlyView() const
{
    if (FNameStart <= 1) // a bare name has no folder; "/a.mp3" lies in the root "/"
        return QStringView(FFilename).left(FNameStart);
    return QStringView(FFilename).left(FNameStart - 1);
}

void TFileInfo::assign(const TFileInfo &source)
{
    FName = source.FName;
    FDate = source.FDate;
    FSize = source.FSize;
    FAttr = source.FAttr;
    FExistingStatus = source.FExistingStatus;
    setFilename(source.FFilename);
}

void TMusicFileInfo::setArtist(const QString &value, TTextPool &pool)
{
    FArtist = pool.text(value);
    FUpperArtist = pool.upper(value);
}

void TMusicFileInfo::setArtist(const QString &value)
{
    FArtist = value;
    FUpperArtist = LinguisticUpper(value);
}

void TMusicFileInfo::setAlbum(const QString &value, TTextPool &pool)
{
    FAlbum = pool.text(value);
    FUpperAlbum = pool.upper(value);
}

void TMusicFileInfo::setAlbum(const QString &value)
{
    FAlbum = value;
    FUpperAlbum = LinguisticUpper(value);
}

void TMusicFileInfo::setTitle(const QString &value)
{
    FTitle = value;
    FUpperTitle = LinguisticUpper(value);
}

void TMusicFileInfo::setGenre(const QString &value, TTextPool &pool)
{
    FGenre = pool.text(value);
    FUpperGenre = pool.upper(value);
}

void TMusicFileInfo::setGenre(const QString &value)
{
    FGenre = value;
    FUpperGenre = LinguisticUpper(value);
}

void TMusicFileInfo::setComment(const QString &value, TTextPool &pool)
{
    FComment = pool.text(value);
    FUpperComment = pool.upper(value);
}

void TMusicFileInfo::setComment(const QString &value)
{
    FComment = value;
    FUpperComment = LinguisticUpper(value);
}

int TMusicFileInfo::EstimatedBitrate() const
{
    if (FBitrate <= 0)
        return FEstimatedBitrate;
    return std::min(FBitrate, FEstimatedBitrate);
}

bool TMusicFileInfo::isCorruptedLength() const
{
    if (!(FActualDuration > 0))
        return false;
    const double differenceSeconds = std::abs(FActualDuration - FDuration) * SecondsPerDay;
    return differenceSeconds > MaxLengthDifferenceSeconds + LengthDifferenceSlackSeconds;
}

bool TMusicFileInfo::isCorruptedSilence() const
{
    // Without an options object (developer programs) the option-driven verdicts are off.
    if (!Settings || Settings->MaxSilenceMS <= 0)
        return false;
    return FMaxSilenceSec * 1000.0 > Settings->MaxSilenceMS;
}

bool TMusicFileInfo::hasClipping() const
{
    if (!Settings || !Settings->AnalyzeClipping)
        return false;
    return FClippingCount > Settings->ClippingLevel || FClippingPercentage > ClippingShareLimit;
}

bool TMusicFileInfo::isCorrupted() const
{
    if (falsePositive())
        return false;
    return isCorruptedLength() || isCorruptedSilence() || hasClipping() || FHasHole;
}

IDirectoryInfo NewDirectoryInfo(const QString &folder)
{
    auto info = std::make_shared<TDirectoryInfo>();
    info->setFullpath(folder);
    const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
    info->setName(folder.mid(slash + 1));
    if (slash < 0)
        info->setParent(QString());
    else if (slash == 0)
        info->setParent(QStringLiteral("/"));
    else
        info->setParent(folder.left(slash));
    return info;
}
