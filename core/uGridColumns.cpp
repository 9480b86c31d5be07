#include "core/uGridColumns.h"

#include "core/ResStrings.h"
#include "core/uFormat.h"
#include "core/uSqlite.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// A silence this short or shorter shows as 0.
constexpr double ShownSilenceMinimum = 0.1;
// Texts that are no whole number sort after every number.
constexpr std::int64_t NotANumber = std::numeric_limits<std::int64_t>::max();

enum class TextOrder { None, Folded, Exact };

// What one record contributes to a comparison by one column: a number, a float and a text,
// compared in that order. Columns use the parts they need and leave the others equal.
struct SortKey {
    std::int64_t n = 0;
    double f = 0;
    std::uint64_t prefix = 0; // the first four characters of t as ordered, so most text
                              // comparisons end without reading the text itself
    QStringView t;
    const TMusicFileInfo *rec = nullptr;
    size_t index = 0; // position in the list being sorted
};

int sign(std::int64_t a, std::int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

// NaN sorts after every number and equal to itself, so the order stays total.
int compareFloat(double a, double b)
{
    const bool nanA = std::isnan(a);
    const bool nanB = std::isnan(b);
    if (nanA || nanB)
        return int(nanA) - int(nanB);
    return a < b ? -1 : (a > b ? 1 : 0);
}

int compareExact(QStringView a, QStringView b)
{
    const int c = a.compare(b, Qt::CaseSensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Two numbers compare as numbers; numbers come before texts; texts compare as texts.
void setMixedKey(SortKey &key, const QString &text)
{
    int value;
    if (ParseWholeNumber(text, value)) {
        key.n = value;
    } else {
        key.n = NotANumber;
        key.t = text;
    }
}

std::int64_t pair(int high, int low)
{
    return std::int64_t(high) * 4294967296LL + (std::int64_t(low) - std::numeric_limits<int>::min());
}

TextOrder textOrderOf(int column)
{
    switch (column) {
    case gcDigest:
    case gcTrackNumber:
        return TextOrder::Exact;
    case gcArtist:
    case gcAlbum:
    case gcTitle:
    case gcFileName:
    case gcFolder:
    case gcFullName:
    case gcComment:
    case gcExtension:
    case gcGenre:
    case gcConductor:
    case gcComposer:
    case gcYear:
    case gcAlbumArtist:
    case gcEncoder:
        return TextOrder::Folded;
    default:
        return TextOrder::None;
    }
}

// The comment as its cell shows it: line feeds become "/", carriage returns go.
QString commentCellText(const QString &comment)
{
    if (!comment.contains(QLatin1Char('\n')) && !comment.contains(QLatin1Char('\r')))
        return comment;
    QString text = comment;
    text.replace(QLatin1Char('\n'), QLatin1Char('/'));
    text.remove(QLatin1Char('\r'));
    return text;
}

std::uint64_t textPrefix(QStringView text, TextOrder order)
{
    std::uint64_t prefix = 0;
    for (qsizetype i = 0; i < 4; ++i) {
        char16_t c = i < text.size() ? text.utf16()[i] : 0;
        if (order == TextOrder::Folded && c >= u'a' && c <= u'z')
            c -= u'a' - u'A';
        prefix = (prefix << 16) | c;
    }
    return prefix;
}

// storage receives texts the key must own (the comment cell); the key points into it.
SortKey makeKey(const TMusicFileInfo &fi, int column, QString &storage)
{
    SortKey k;
    k.rec = &fi;
    switch (column) {
    case gcStatus: k.n = StatusOrder(fi); break;
    case gcArtist: k.t = fi.artist(); break;
    case gcAlbum: k.t = fi.Album(); break;
    case gcTitle: k.t = fi.title(); break;
    case gcFileName: k.t = fi.filenameOnlyView(); break;
    case gcFolder: k.t = fi.folderWithDelimiterView(); break;
    case gcSampleRate: k.n = fi.SampleRate(); break;
    case gcBitsPerSample: k.n = fi.bps(); break;
    case gcFullName: k.t = fi.filename(); break;
    case gcDuration: k.f = fi.Duration(); break;
    case gcFileSize: k.n = fi.size(); break;
    case gcFileDate: k.f = fi.date(); break;
    case gcLongestSilence: k.f = fi.maxSilenceSec(); break;
    case gcClippedShare: k.f = fi.hasClipping() ? fi.ClippingPercentage() : 0.0; break;
    case gcClippedSamples: k.n = fi.hasClipping() ? fi.ClippingCount() : 0; break;
    case gcComment:
        storage = commentCellText(fi.comment());
        k.t = storage;
        break;
    case gcClaimedBitrate: k.n = pair(fi.Bitrate(), fi.storedEstimatedBitrate()); break;
    case gcDecodedDuration: k.f = fi.ActualDuration(); break;
    case gcRealBitrate: k.n = pair(fi.EstimatedBitrate(), fi.Bitrate()); break;
    case gcExtension: k.t = fi.extensionView().mid(1); break; // folded order ignores case anyway
    case gcGenre: k.t = fi.Genre(); break;
    case gcCutoff: k.n = pair(fi.maxfq(), fi.EstimatedBitrate()); break;
    case gcDigest: k.t = fi.md5(); break;
    case gcTrackGain: k.f = fi.trackgain(); break;
    case gcAlbumGain: k.f = fi.albumgain(); break;
    case gcChannelMode: k.n = fi.Channelmode(); break;
    case gcConductor: k.t = fi.Conductor(); break;
    case gcComposer: k.t = fi.Composer(); break;
    case gcYear: setMixedKey(k, fi.year()); break;
    case gcTrackNumber: setMixedKey(k, fi.number()); break;
    case gcAlbumArtist: k.t = fi.AlbumArtist(); break;
    case gcVbr: k.n = fi.isVBR() ? 1 : 0; break;
    case gcEncoder: k.t = fi.vendor(); break;
    case gcPictures: k.n = fi.PictureCount(); break;
    case gcBpm: k.n = ParseBpm(fi.bpm()); break;
    default: break; // unknown columns have equal (empty) cells
    }
    if (!k.t.isEmpty())
        k.prefix = textPrefix(k.t, textOrderOf(column));
    return k;
}

int compareTies(const TMusicFileInfo &a, const TMusicFileInfo &b)
{
    int c = CompareTextFolded(a.artist(), b.artist());
    if (c == 0)
        c = CompareTextFolded(a.Album(), b.Album());
    if (c == 0)
        c = CompareTextFolded(a.title(), b.title());
    if (c == 0)
        c = CompareTextFolded(a.year(), b.year());
    if (c == 0)
        c = CompareTextFolded(a.filename(), b.filename());
    // Names that differ only in case are two files on Linux: keep their order fixed.
    if (c == 0)
        c = compareExact(a.filename(), b.filename());
    return c;
}

// The column's own order, without the tie chain.
int compareColumn(const SortKey &a, const SortKey &b, TextOrder order)
{
    int c = sign(a.n, b.n);
    if (c == 0)
        c = compareFloat(a.f, b.f);
    if (c == 0 && order != TextOrder::None) {
        c = a.prefix < b.prefix ? -1 : (a.prefix > b.prefix ? 1 : 0);
        if (c == 0)
            c = order == TextOrder::Folded ? CompareTextFolded(a.t, b.t) : compareExact(a.t, b.t);
    }
    return c;
}

QString dateTimeText(double days)
{
    const QLocale locale;
    const QDateTime dt = DaysToDateTime(days);
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    timeFormat.remove(QLatin1Char('t')); // the grid shows local times without a zone name
    return locale.toString(dt.date(), QLocale::ShortFormat) + QLatin1Char(' ')
           + locale.toString(dt.time(), timeFormat.trimmed());
}

QString asciiLower(QStringView text)
{
    QString lower = text.toString();
    for (QChar &c : lower)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    return lower;
}

} // namespace

int CompareTextFolded(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    const char16_t *pa = a.utf16();
    const char16_t *pb = b.utf16();
    if (pa == pb) // texts shared between records (one album's artist) need no reading
        return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
    // Skip the common start (long in paths of one library) four characters at a time.
    qsizetype i = 0;
    for (; i + 4 <= n; i += 4) {
        std::uint64_t wa;
        std::uint64_t wb;
        std::memcpy(&wa, pa + i, sizeof wa);
        std::memcpy(&wb, pb + i, sizeof wb);
        if (wa != wb)
            break;
    }
    for (; i < n; ++i) {
        char16_t ca = pa[i];
        char16_t cb = pb[i];
        if (ca == cb)
            continue;
        if (ca >= u'a' && ca <= u'z')
            ca -= u'a' - u'A';
        if (cb >= u'a' && cb <= u'z')
            cb -= u'a' - u'A';
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

bool ParseWholeNumber(QStringView text, int &value)
{
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    if (!ok)
        return false;
    value = v;
    return true;
}

int StatusOrder(const TMusicFileInfo &fi)
{
    if (!fi.isProcessed())
        return 200;
    if (!fi.isAnalyzed())
        return -1;
    int value = fi.isCorrupted() ? -2 : 0;
    if (fi.hasClipping())
        value -= 4;
    if (fi.isCorruptedSilence())
        value -= 8;
    if (fi.isCorruptedLength())
        value -= 16;
    if (fi.hasHole())
        value -= 32;
    if (fi.isFake())
        value -= 64;
    return value;
}

int ParseBpm(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return 0;
    const QLocale c = QLocale::c();
    bool ok = false;
    double value = c.toDouble(t, &ok);
    if (!ok) {
        value = c.toDouble(t.left(3), &ok);
        if (!ok) {
            // Whatever the first three characters are, their codes count as digits.
            const QString padded = t + QStringLiteral("000");
            value = (padded.at(0).unicode() - 48) * 100.0 + (padded.at(1).unicode() - 48) * 10.0
                    + (padded.at(2).unicode() - 48);
        }
    }
    if (std::isnan(value))
        return 0;
    value = std::trunc(value);
    if (value >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(value);
}

QString GridCellText(int column, const TMusicFileInfo &fi)
{
    switch (column) {
    case gcStatus: return {};
    case gcArtist: return fi.artist();
    case gcAlbum: return fi.Album();
    case gcTitle: return fi.title();
    case gcFileName: return fi.filenameOnlyView().toString();
    case gcFolder: return fi.folderWithDelimiterView().toString();
    case gcSampleRate: return QString::number(fi.SampleRate());
    case gcBitsPerSample: return QString::number(fi.bps());
    case gcFullName: return fi.filename();
    case gcDuration: return FormatDuration(fi.Duration());
    case gcFileSize: return FormatSize(fi.size(), true);
    case gcFileDate: return dateTimeText(fi.date());
    case gcLongestSilence:
        return FormatText(QStringLiteral("%1.1n"),
                          {fi.maxSilenceSec() > ShownSilenceMinimum ? fi.maxSilenceSec() : 0.0});
    case gcClippedShare:
        if (fi.ClippingCount() <= 0)
            return {};
        return FormatText(QStringLiteral("%1.2n%%"), {fi.ClippingPercentage() * 100.0});
    case gcClippedSamples:
        if (fi.ClippingCount() <= 0)
            return {};
        return FormatText(QStringLiteral("%1.0n"), {double(fi.ClippingCount())});
    case gcComment: return commentCellText(fi.comment());
    case gcClaimedBitrate: return QString::number(fi.Bitrate());
    case gcDecodedDuration: return FormatDuration(fi.ActualDuration());
    case gcRealBitrate: return QString::number(std::max(fi.EstimatedBitrate(), 0));
    case gcExtension: return asciiLower(fi.extensionView().mid(1));
    case gcGenre: return fi.Genre();
    case gcCutoff: return QString::number(std::max(fi.maxfq(), 0));
    case gcDigest: return fi.md5();
    case gcTrackGain: return FormatGain(fi.trackgain());
    case gcAlbumGain: return FormatGain(fi.albumgain());
    case gcChannelMode: return ChannelModeToText(fi.Channelmode());
    case gcConductor: return fi.Conductor();
    case gcComposer: return fi.Composer();
    case gcYear: return fi.year() == QLatin1String("0") ? QString() : fi.year();
    case gcTrackNumber: return fi.number();
    case gcAlbumArtist: return fi.AlbumArtist();
    case gcVbr: return fi.isVBR() ? QStringLiteral("vbr") : QString();
    case gcEncoder: return fi.vendor();
    case gcPictures: return QString::number(fi.PictureCount());
    case gcBpm: return fi.bpm();
    default: return {};
    }
}

int CompareFiles(const IMusicFileInfo &a, const IMusicFileInfo &b, int column)
{
    if (!a || !b)
        return int(bool(a)) - int(bool(b));
    QString storageA;
    QString storageB;
    const int c = compareColumn(makeKey(*a, column, storageA), makeKey(*b, column, storageB), textOrderOf(column));
    return c != 0 ? c : compareTies(*a, *b);
}

void SortFiles(TMusicFileList &items, int column, int direction)
{
    // The keys are taken once per record, not once per comparison; records without a key
    // (none) go first.
    const TextOrder order = textOrderOf(column);
    std::vector<QString> storage(column == gcComment ? items.size() : 0);
    std::vector<SortKey> keys;
    keys.reserve(items.size());
    size_t nulls = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        if (!items[i]) {
            ++nulls;
            continue;
        }
        QString scratch;
        keys.push_back(makeKey(*items[i], column, storage.empty() ? scratch : storage[i]));
        keys.back().index = i;
    }
    // By the column first; then only the runs of equal keys go through the tie chain, which
    // reads the records themselves.
    std::sort(keys.begin(), keys.end(),
              [order](const SortKey &a, const SortKey &b) { return compareColumn(a, b, order) < 0; });
    for (auto run = keys.begin(); run != keys.end();) {
        auto end = run + 1;
        while (end != keys.end() && compareColumn(*run, *end, order) == 0)
            ++end;
        if (end - run > 1)
            std::sort(run, end, [](const SortKey &a, const SortKey &b) { return compareTies(*a.rec, *b.rec) < 0; });
        run = end;
    }

    TMusicFileList sorted;
    sorted.reserve(items.size());
    sorted.resize(nulls);
    for (const SortKey &key : keys)
        sorted.push_back(std::move(items[key.index]));
    items = std::move(sorted);
    if (direction < 0)
        std::reverse(items.begin(), items.end());
}
