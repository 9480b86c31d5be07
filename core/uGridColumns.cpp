#include "core/uGridColumns.h"

#include "core/ResStrings.h"
#include "core/uFormat.h"
#include "core/uSqlite.h"

#include <QLocale>

#include <algorithm>
#include <atomic>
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

// The characters of a text a sort key holds (two words of four).
constexpr qsizetype PrefixLength = 8;

// A text as a sort reads it: one view, or two read one after the other (a file's full path is
// its folder's shared text and its own name), so that no path is composed to be sorted.
struct TSortText {
    QStringView head;
    QStringView tail;

    TSortText() = default;
    TSortText(QStringView text) : head(text) {}
    TSortText(const QString &text) : head(text) {}
    TSortText(QStringView first, QStringView then) : head(first), tail(then) {}

    qsizetype size() const { return head.size() + tail.size(); }
    TSortText mid(qsizetype from) const
    {
        if (from <= head.size())
            return {head.sliced(from), tail};
        return {QStringView(), tail.sliced(std::min(from - head.size(), tail.size()))};
    }
    TSortText first(qsizetype length) const
    {
        if (length <= head.size())
            return {head.first(length), QStringView()};
        return {head, tail.first(std::min(length - head.size(), tail.size()))};
    }
    char16_t at(qsizetype i) const { return i < head.size() ? head.utf16()[i] : tail.utf16()[i - head.size()]; }
};

TSortText pathText(const TFilePath &path)
{
    return {path.folder().text(), path.name()};
}

// Calls compare on the stretches of equal length that a and b hold in turn, each within one
// view of each, until it returns other than 0 (given back) or one text ends (0).
template <class Compare>
int compareStretches(const TSortText &a, const TSortText &b, Compare compare)
{
    QStringView pa = a.head;
    QStringView pb = b.head;
    QStringView restA = a.tail;
    QStringView restB = b.tail;
    for (;;) {
        if (pa.isEmpty() && !restA.isEmpty())
            pa = std::exchange(restA, QStringView());
        if (pb.isEmpty() && !restB.isEmpty())
            pb = std::exchange(restB, QStringView());
        if (pa.isEmpty() || pb.isEmpty())
            return 0;
        const qsizetype n = std::min(pa.size(), pb.size());
        if (const int c = compare(pa.first(n), pb.first(n)); c != 0)
            return c;
        pa = pa.sliced(n);
        pb = pb.sliced(n);
    }
}

// What one record contributes to a comparison by one column: a number, then a text. Columns
// use the parts they need and leave the others equal.
struct SortKey {
    std::int64_t n = 0;
    // Eight characters of t as ordered, from the offset where the texts of the sort begin to
    // differ, so most text comparisons end without reading the texts themselves.
    std::uint64_t prefix[2] = {0, 0};
    TSortText t;
};

int sign(std::int64_t a, std::int64_t b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

// A float as an integer of the same order: NaN after every number and equal to itself, -0
// equal to 0, so the order stays total.
std::int64_t orderedFloat(double value)
{
    if (std::isnan(value))
        return std::numeric_limits<std::int64_t>::max();
    if (value == 0)
        value = 0; // -0 and 0 are one value
    std::int64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    // Negative floats grow in magnitude as their bits grow: flip them below every positive one.
    return bits >= 0 ? bits : bits ^ std::numeric_limits<std::int64_t>::max();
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
    case gcTrackNumber: return TextOrder::Exact;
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
    case gcEncoder: return TextOrder::Folded;
    default: return TextOrder::None;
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

// Four characters from the start of text as ordered, 0 past its end.
std::uint64_t textPrefix(const TSortText &text, TextOrder order)
{
    const qsizetype size = text.size();
    std::uint64_t prefix = 0;
    for (qsizetype i = 0; i < 4; ++i) {
        char16_t c = i < size ? text.at(i) : 0;
        if (order == TextOrder::Folded && c >= u'a' && c <= u'z')
            c -= u'a' - u'A';
        prefix = (prefix << 16) | c;
    }
    return prefix;
}

int compareView(QStringView a, QStringView b, TextOrder order)
{
    return order == TextOrder::Folded ? CompareTextFolded(a, b) : compareExact(a, b);
}

int compareText(const TSortText &a, const TSortText &b, TextOrder order)
{
    if (a.tail.isEmpty() && b.tail.isEmpty())
        return compareView(a.head, b.head, order);
    // Stretches of equal length compare equal exactly when they are equal as ordered.
    const int c = compareStretches(a, b, [order](QStringView x, QStringView y) { return compareView(x, y, order); });
    return c != 0 ? c : sign(a.size(), b.size());
}

void setPrefix(SortKey &key, TextOrder order)
{
    key.prefix[0] = textPrefix(key.t, order);
    key.prefix[1] = textPrefix(key.t.size() > 4 ? key.t.mid(4) : TSortText(), order);
}

// Columns whose key text is made anew from the record (the comment's cell text, the digest's hex
// digits) rather than viewed in it: the key must point into storage that outlives it.
bool keyTextIsMade(int column)
{
    return column == gcComment || column == gcDigest;
}

// storage receives the texts of keyTextIsMade columns; the key points into it.
SortKey makeKey(const TMusicFileInfo &fi, int column, QString &storage)
{
    SortKey k;
    switch (column) {
    case gcStatus: k.n = StatusOrder(fi); break;
    case gcArtist: k.t = fi.artist(); break;
    case gcAlbum: k.t = fi.Album(); break;
    case gcTitle: k.t = fi.title(); break;
    case gcFileName: k.t = fi.filenameOnlyView(); break;
    case gcFolder: k.t = fi.folderWithDelimiterView(); break;
    case gcSampleRate: k.n = fi.SampleRate(); break;
    case gcBitsPerSample: k.n = fi.bps(); break;
    case gcFullName: k.t = pathText(fi.filePath()); break;
    case gcDuration: k.n = orderedFloat(fi.Duration()); break;
    case gcFileSize: k.n = fi.size(); break;
    case gcFileDate: k.n = orderedFloat(fi.date()); break;
    case gcLongestSilence: k.n = orderedFloat(fi.maxSilenceSec()); break;
    case gcClippedShare: k.n = orderedFloat(fi.hasClipping() ? fi.ClippingPercentage() : 0.0); break;
    case gcClippedSamples: k.n = fi.hasClipping() ? fi.ClippingCount() : 0; break;
    case gcComment:
        storage = commentCellText(fi.comment());
        k.t = storage;
        break;
    case gcClaimedBitrate: k.n = pair(fi.Bitrate(), fi.storedEstimatedBitrate()); break;
    case gcDecodedDuration: k.n = orderedFloat(fi.ActualDuration()); break;
    case gcRealBitrate: k.n = pair(fi.EstimatedBitrate(), fi.Bitrate()); break;
    case gcExtension: k.t = fi.extensionView().mid(1); break; // folded order ignores case anyway
    case gcGenre: k.t = fi.Genre(); break;
    case gcCutoff: k.n = pair(fi.maxfq(), fi.EstimatedBitrate()); break;
    case gcDigest:
        storage = fi.md5();
        k.t = storage;
        break;
    case gcTrackGain: k.n = orderedFloat(fi.trackgain()); break;
    case gcAlbumGain: k.n = orderedFloat(fi.albumgain()); break;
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
    return k;
}

// The text a column's sort key views, whole: the key of a text column is this text or a part
// of it. Empty for columns ordered by numbers alone, and for the full name, whose key is the
// record's path.
QString keyTextOwner(const TMusicFileInfo &fi, int column)
{
    switch (column) {
    case gcArtist: return fi.artist();
    case gcAlbum: return fi.Album();
    case gcTitle: return fi.title();
    case gcFileName:
    case gcExtension: return fi.filenameOnly();
    case gcFolder: return fi.filePath().folder().text();
    case gcComment: return commentCellText(fi.comment());
    case gcGenre: return fi.Genre();
    case gcDigest: return fi.md5();
    case gcConductor: return fi.Conductor();
    case gcComposer: return fi.Composer();
    case gcYear: return fi.year();
    case gcTrackNumber: return fi.number();
    case gcAlbumArtist: return fi.AlbumArtist();
    case gcEncoder: return fi.vendor();
    default: return {};
    }
}

// The tie chain after artist and album.
int compareLaterTies(const TMusicFileInfo &a, const TMusicFileInfo &b)
{
    int c = CompareTextFolded(a.title(), b.title());
    if (c == 0)
        c = CompareTextFolded(a.year(), b.year());
    if (c == 0)
        c = compareText(pathText(a.filePath()), pathText(b.filePath()), TextOrder::Folded);
    // Names that differ only in case are two files on Linux: keep their order fixed.
    if (c == 0)
        c = compareText(pathText(a.filePath()), pathText(b.filePath()), TextOrder::Exact);
    return c;
}

int compareTies(const TMusicFileInfo &a, const TMusicFileInfo &b)
{
    int c = CompareTextFolded(a.artist(), b.artist());
    if (c == 0)
        c = CompareTextFolded(a.Album(), b.Album());
    return c != 0 ? c : compareLaterTies(a, b);
}

// The column's own order, without the tie chain.
int compareColumn(const SortKey &a, const SortKey &b, TextOrder order)
{
    int c = sign(a.n, b.n);
    if (c == 0 && order != TextOrder::None) {
        for (int i = 0; i < 2 && c == 0; ++i)
            c = a.prefix[i] < b.prefix[i] ? -1 : (a.prefix[i] > b.prefix[i] ? 1 : 0);
        if (c != 0)
            return c;
        // Texts the prefix holds whole (an extension, a genre) are equal up to the shorter
        // one's end: the shorter comes first, without reading either text.
        if (a.t.size() <= PrefixLength && b.t.size() <= PrefixLength)
            return sign(a.t.size(), b.t.size());
        c = compareText(a.t, b.t, order);
    }
    return c;
}

// Sorting orders the records by a chain of levels: the column's number, the column's text, then
// the tie chain. Each level compares a window of eight characters packed into two integers,
// and only records that tie on a window read further, so most comparisons touch no text.
enum SortLevel : int {
    slNumber,
    slColumnText,
    slArtist,
    slAlbum,
    slTitle,
    slYear,
    slFileNameFolded,
    slFileNameExact,
    slDone,
};

// Runs this short are sorted by comparing their texts directly: windows would not pay off.
constexpr std::ptrdiff_t DirectSortRun = 32;
// The window's end value of a text that goes on past it.
constexpr std::uint32_t TextGoesOn = PrefixLength + 1;

struct SortRow {
    // The tie chain's texts come from the record or, sorting away from the records' thread,
    // from the copies a snapshot took of them.
    const TMusicFileInfo *rec = nullptr;
    const TSortSnapshot::Row *copy = nullptr;
    std::int64_t n = 0;
    TSortText t;
    size_t item = 0; // position in the list being sorted
    // The texts of the tie chain that a record shares with its album, taken with its key while
    // the record is at hand: each level would otherwise go back to records scattered in memory.
    // None for a snapshot's row.
    const QString *artist = nullptr;
    const QString *album = nullptr;
    const QString *year = nullptr;
};

// A row's window at the current level; compared as integers, kept small so sorting moves little.
struct WindowKey {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    std::uint32_t end = 0; // characters of the text in the window; TextGoesOn if it goes on
    std::uint32_t row = 0;
};

bool sameWindow(const WindowKey &a, const WindowKey &b)
{
    return a.high == b.high && a.low == b.low && a.end == b.end;
}

bool windowLess(const WindowKey &a, const WindowKey &b)
{
    if (a.high != b.high)
        return a.high < b.high;
    if (a.low != b.low)
        return a.low < b.low;
    return a.end < b.end;
}

// The album texts of a block, empty ones for none.
const TAlbumTexts &albumTextsOf(const QSharedDataPointer<TAlbumTexts> &block)
{
    static const TAlbumTexts noAlbumTexts;
    return block ? *block : noAlbumTexts;
}

TSortText copiedLevelText(const TSortSnapshot::Row &row, int level)
{
    const TAlbumTexts &album = albumTextsOf(row.album);
    switch (level) {
    case slArtist: return album.artist.text();
    case slAlbum: return album.album.text();
    case slTitle: return row.title;
    case slYear: return album.year.text();
    default: return pathText(row.filename);
    }
}

TSortText levelText(const SortRow &r, int level)
{
    if (r.copy && level != slColumnText)
        return copiedLevelText(*r.copy, level);
    switch (level) {
    case slColumnText: return r.t;
    case slArtist: return *r.artist;
    case slAlbum: return *r.album;
    case slTitle: return r.rec->title();
    case slYear: return *r.year;
    default: return pathText(r.rec->filePath());
    }
}

TextOrder levelOrder(int level, TextOrder columnOrder)
{
    if (level == slColumnText)
        return columnOrder;
    return level == slFileNameExact ? TextOrder::Exact : TextOrder::Folded;
}

// The chain from a level on, its text read from offset.
int compareFrom(const SortRow &a, const SortRow &b, int level, qsizetype offset, TextOrder columnOrder)
{
    for (; level < slDone; ++level, offset = 0) {
        int c = 0;
        if (level == slNumber)
            c = sign(a.n, b.n);
        else if (level != slColumnText || columnOrder != TextOrder::None)
            c = compareText(levelText(a, level).mid(offset), levelText(b, level).mid(offset),
                            levelOrder(level, columnOrder));
        if (c != 0)
            return c;
    }
    return 0;
}

// The length of the start two texts have in common, character for character.
qsizetype commonLength(const TSortText &a, const TSortText &b)
{
    qsizetype common = 0;
    compareStretches(a, b, [&common](QStringView x, QStringView y) {
        if (x.data() == y.data()) { // a shared text (one album's artist, one folder) needs no reading
            common += x.size();
            return 0;
        }
        qsizetype i = 0;
        while (i < x.size() && x[i] == y[i])
            ++i;
        common += i;
        return i < x.size() ? 1 : 0;
    });
    return common;
}

// The length of the start all the rows' texts have in common from offset, character for character.
qsizetype commonStart(const std::vector<SortRow> &rows, const WindowKey *first, const WindowKey *last, int level,
                      qsizetype offset)
{
    const TSortText head = levelText(rows[first->row], level).mid(offset);
    qsizetype common = head.size();
    for (const WindowKey *k = first + 1; k != last && common > 0; ++k)
        common = commonLength(head.first(common), levelText(rows[k->row], level).mid(offset));
    return offset + common;
}

// Sorts the rows by the whole chain. Each range of rows that tie so far is one task; a task
// orders its range by one window and hands the runs that still tie on to the next task.
void sortRows(const std::vector<SortRow> &rows, std::vector<WindowKey> &keys, TextOrder columnOrder,
              const std::atomic<bool> *cancelled = nullptr)
{
    struct Task {
        size_t first;
        size_t last;
        int level;
        qsizetype offset;
    };
    std::vector<Task> tasks{{0, keys.size(), slNumber, 0}};
    while (!tasks.empty()) {
        if (cancelled && cancelled->load(std::memory_order_relaxed))
            return;
        const Task task = tasks.back();
        tasks.pop_back();
        WindowKey *first = keys.data() + task.first;
        WindowKey *last = keys.data() + task.last;
        if (last - first < 2 || task.level == slDone)
            continue;
        if (last - first <= DirectSortRun) {
            std::sort(first, last, [&](const WindowKey &a, const WindowKey &b) {
                return compareFrom(rows[a.row], rows[b.row], task.level, task.offset, columnOrder) < 0;
            });
            continue;
        }
        qsizetype offset = 0;
        if (task.level == slNumber) {
            for (WindowKey *k = first; k != last; ++k) {
                // Flipping the sign bit orders signed numbers as unsigned ones.
                k->high = std::uint64_t(rows[k->row].n) ^ (std::uint64_t(1) << 63);
                k->low = 0;
                k->end = 0;
            }
        } else if (task.level == slColumnText && columnOrder == TextOrder::None) {
            tasks.push_back({task.first, task.last, task.level + 1, 0});
            continue;
        } else {
            // The start all texts share orders them alike: the window begins after it.
            offset = commonStart(rows, first, last, task.level, task.offset);
            const TextOrder order = levelOrder(task.level, columnOrder);
            for (WindowKey *k = first; k != last; ++k) {
                const TSortText text = levelText(rows[k->row], task.level).mid(offset);
                k->high = textPrefix(text, order);
                k->low = textPrefix(text.size() > 4 ? text.mid(4) : TSortText(), order);
                k->end = std::uint32_t(std::min<qsizetype>(text.size(), TextGoesOn));
            }
        }
        // One window for all (a text column's number, one genre's artist start) needs no sort.
        if (std::all_of(first + 1, last, [first](const WindowKey &k) { return sameWindow(*first, k); })) {
            if (task.level != slNumber && first->end == TextGoesOn)
                tasks.push_back({task.first, task.last, task.level, offset + PrefixLength});
            else
                tasks.push_back({task.first, task.last, task.level + 1, 0});
            continue;
        }
        std::sort(first, last, windowLess);
        for (WindowKey *run = first; run != last;) {
            WindowKey *end = run + 1;
            while (end != last && sameWindow(*run, *end))
                ++end;
            if (end - run > 1) {
                const size_t from = size_t(run - keys.data());
                const size_t to = size_t(end - keys.data());
                // Texts that go on past the window tie on it and compare on from its end;
                // texts that end in it are equal.
                if (task.level != slNumber && run->end == TextGoesOn)
                    tasks.push_back({from, to, task.level, offset + PrefixLength});
                else
                    tasks.push_back({from, to, task.level + 1, 0});
            }
            run = end;
        }
    }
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

// The catalogue keeps a missing year or track number as 0, which no file holds as a tag.
QString emptyWhenZero(const QString &text)
{
    return text == QLatin1String("0") ? QString() : text;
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
    case gcYear: return emptyWhenZero(fi.year());
    case gcTrackNumber: return emptyWhenZero(fi.number());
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
    const TextOrder order = textOrderOf(column);
    SortKey keyA = makeKey(*a, column, storageA);
    SortKey keyB = makeKey(*b, column, storageB);
    setPrefix(keyA, order);
    setPrefix(keyB, order);
    const int c = compareColumn(keyA, keyB, order);
    return c != 0 ? c : compareTies(*a, *b);
}

std::vector<std::uint32_t> AscendingOrder(const TMusicFileList &records, int column, const std::atomic<bool> *cancelled)
{
    // The key of each record is taken once, not once per comparison.
    const TextOrder order = textOrderOf(column);
    std::vector<QString> storage(keyTextIsMade(column) ? records.size() : 0);
    std::vector<SortRow> rows;
    rows.reserve(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        if (!records[i])
            continue;
        QString scratch;
        const SortKey key = makeKey(*records[i], column, storage.empty() ? scratch : storage[i]);
        const TAlbumTexts &album = albumTextsOf(records[i]->albumTextsBlock());
        rows.push_back({records[i].get(), nullptr, key.n, key.t, i, &album.artist.text(), &album.album.text(),
                        &album.year.text()});
    }
    std::vector<WindowKey> keys(rows.size());
    for (size_t i = 0; i < keys.size(); ++i)
        keys[i].row = std::uint32_t(i);
    sortRows(rows, keys, order, cancelled);
    if (cancelled && cancelled->load())
        return {};
    std::vector<std::uint32_t> positions(keys.size());
    for (size_t i = 0; i < keys.size(); ++i)
        positions[i] = std::uint32_t(rows[keys[i].row].item);
    return positions;
}

void SortFiles(TMusicFileList &items, int column, int direction)
{
    const std::vector<std::uint32_t> positions = AscendingOrder(items, column);
    // Records without a key (none) go first.
    TMusicFileList sorted;
    sorted.reserve(items.size());
    sorted.resize(items.size() - positions.size());
    for (std::uint32_t position : positions)
        sorted.push_back(std::move(items[position]));
    items = std::move(sorted);
    if (direction < 0)
        std::reverse(items.begin(), items.end());
}

TSortSnapshot::TSortSnapshot(int column) : FColumn(column)
{
}

void TSortSnapshot::add(const TMusicFileInfo &fi)
{
    Row row;
    row.text = keyTextOwner(fi, FColumn);
    QString storage;
    const SortKey key = makeKey(fi, FColumn, storage);
    row.n = key.n;
    if (FColumn != gcFullName && key.t.size() > 0) {
        // The key is the owner's text or a part of it (an extension of the name, the comment's
        // cell text made alike).
        const QStringView part = key.t.head;
        const QStringView whole = row.text;
        const bool inside = part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
        if (!inside)
            row.text = part.toString();
        row.textStart = inside ? part.data() - whole.data() : 0;
        row.textLength = part.size();
    }
    row.album = fi.albumTextsBlock();
    row.title = fi.title();
    row.filename = fi.filePath();
    FRows.push_back(std::move(row));
}

std::vector<std::uint32_t> TSortSnapshot::ascendingOrder(const std::atomic<bool> *cancelled) const
{
    std::vector<SortRow> rows(FRows.size());
    for (size_t i = 0; i < FRows.size(); ++i) {
        const Row &row = FRows[i];
        rows[i].copy = &row;
        rows[i].n = row.n;
        rows[i].t = FColumn == gcFullName ? pathText(row.filename)
                                          : TSortText(QStringView(row.text).mid(row.textStart, row.textLength));
        rows[i].item = i;
    }
    std::vector<WindowKey> keys(rows.size());
    for (size_t i = 0; i < keys.size(); ++i)
        keys[i].row = std::uint32_t(i);
    sortRows(rows, keys, textOrderOf(FColumn), cancelled);
    if (cancelled && cancelled->load())
        return {};
    std::vector<std::uint32_t> order(keys.size());
    for (size_t i = 0; i < keys.size(); ++i)
        order[i] = keys[i].row;
    return order;
}
