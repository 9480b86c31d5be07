/*
 * Turns numbers, sizes, durations and gains into display text, and holds small helpers for text,
 * URL bytes, colours and fuzzy matching. The functions keep no state between calls, so there is no
 * required call order. Number texts follow the default QLocale at the moment of the call, while
 * day names and plural patterns given by key are loaded from the resource catalogue. Out-of-range
 * input is mostly clamped or mapped to an empty or "?" text instead of being reported.
 */
#include "core/uFormat.h"

#include "core/ResStrings.h"

#include <QLocale>
#include <QUuid>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int kSimilarityMaxLength = 500;
constexpr qint64 kMsPerDay = 86400000;
// Longer durations show as this many days (keeps the arithmetic in range).
constexpr double kMaxDurationDays = 1.0e9;

QString twoDigits(qint64 n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

// Drops the milliseconds, so 1999 ms shows as one second. The hours are not wrapped at 24; the
// caller takes whole days off first.
QString formatTimeOfDay(qint64 ms)
{
    const QString sep = LocaleTimeSeparator();
    const qint64 seconds = ms / 1000;
    return twoDigits(seconds / 3600) + sep + twoDigits(seconds / 60 % 60) + sep + twoDigits(seconds % 60);
}

} // namespace

QString FormatDuration(double days)
{
    if (!(days > 0.0)) // negative and NaN
        days = 0.0;
    days = std::min(days, kMaxDurationDays);
    auto wholeDays = static_cast<qint64>(std::floor(days));
    // Rounding to milliseconds keeps a value a hair under a full second from showing one second
    // less. It can also round up to a full day: 0.9999999999 days gives 86400000 ms, which the
    // next step carries over into 1 day and 00:00:00.
    qint64 ms = std::llround((days - static_cast<double>(wholeDays)) * static_cast<double>(kMsPerDay));
    if (ms >= kMsPerDay) {
        ++wholeDays;
        ms -= kMsPerDay;
    }
    if (wholeDays == 0)
        return formatTimeOfDay(ms);
    const QString unit =
        TResourceManager::LoadString(wholeDays == 1 ? QStringLiteral("MSG_DAY") : QStringLiteral("MSG_DAYS"));
    return QString::number(wholeDays) + QLatin1Char(' ') + unit + QStringLiteral(", ") + formatTimeOfDay(ms);
}

QString FormatSize(std::int64_t bytes, bool whole)
{
    const QLocale locale;
    const double threshold = whole ? 100.0 : 1.0;
    double v = static_cast<double>(bytes) / 1024.0;
    if (v > 0.0 && v < 1.0)
        v = 1.0;
    QString unit = QStringLiteral(" KB");
    // With whole set, 50 MB stays in kilobytes (50 is below 100) and 150 MB becomes "150 MB".
    // Without it, 1536 KB becomes 1.5 MB. Zero and negative sizes never reach a threshold and stay
    // in KB.
    if (v / 1024.0 >= threshold) {
        v /= 1024.0;
        unit = QStringLiteral(" MB");
        if (v / 1024.0 >= threshold) {
            v /= 1024.0;
            unit = QStringLiteral(" GB");
        }
    }
    return locale.toString(v, 'f', whole || v > 100.0 ? 0 : 1) + unit;
}

QString FormatGain(double gain)
{
    // Written as a negation so that NaN, which fails every comparison, also gives the empty text.
    if (!(gain >= -99.0))
        return {};
    const QString text = QLocale().toString(gain, 'f', 4);
    return gain >= 0.0 ? QLatin1Char('+') + text : text;
}

QString ChannelModeToText(int channelMode)
{
    switch (channelMode) {
    case 0: return QStringLiteral("stereo");
    case 1: return QStringLiteral("joint stereo");
    case 2: return QStringLiteral("dual channel");
    case 3: return QStringLiteral("mono");
    default: return QStringLiteral("?");
    }
}

QString FormatCount(std::int64_t value)
{
    return QLocale().toString(static_cast<qlonglong>(value));
}

QString FormatPlural(std::int64_t count, const QString &singularKey, const QString &pluralKey, const QVariantList &args)
{
    // Only exactly 1 takes the singular; 0 and negative counts take the plural.
    return FormatText(TResourceManager::LoadString(count == 1 ? singularKey : pluralKey), args);
}

QString FormatPluralTexts(std::int64_t count, const QString &singular, const QString &plural, const QVariantList &args)
{
    return FormatText(count == 1 ? singular : plural, args);
}

QString TrimTrailingDots(const QString &text)
{
    qsizetype end = text.size();
    // Dots go before blanks, so "Live ..." ends as "Live"; a dot that has blanks after it stays.
    while (end > 0 && text[end - 1] == QLatin1Char('.'))
        --end;
    qsizetype begin = 0;
    while (begin < end && text[begin].unicode() <= ' ')
        ++begin;
    while (end > begin && text[end - 1].unicode() <= ' ')
        --end;
    return text.mid(begin, end - begin);
}

QString EscapeAmpersands(const QString &text)
{
    QString result = text;
    return result.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

QByteArray URLEncode(const QByteArray &bytes)
{
    static const char kHex[] = "0123456789ABCDEF";
    static const QByteArray kKept = QByteArrayLiteral("!$'()*-.@_");
    QByteArray result;
    result.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        // Plain char may be signed: without the cast a byte from 0x80 up could give a negative
        // index into kHex.
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || kKept.contains(c)) {
            result += c;
        } else {
            result += '%';
            result += kHex[b >> 4];
            result += kHex[b & 0x0F];
        }
    }
    return result;
}

QByteArray EncodeUTF8(const QString &text)
{
    return text.toUtf8();
}

QString DecodeUTF8(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes);
}

QByteArray NewGUIDHex()
{
    const QUuid id = QUuid::createUuid();
    // The GUID record in memory: three little-endian groups, then eight bytes as they are.
    QByteArray bytes(16, '\0');
    // Writing the groups as little-endian makes the digits the same on any processor: a data1 of
    // 0x00112233 begins the text with "33221100".
    qToLittleEndian<quint32>(id.data1, bytes.data());
    qToLittleEndian<quint16>(id.data2, bytes.data() + 4);
    qToLittleEndian<quint16>(id.data3, bytes.data() + 6);
    std::copy(std::begin(id.data4), std::end(id.data4), bytes.begin() + 8);
    return bytes.toHex();
}

int GetSimilarity(const QString &a, const QString &b)
{
    const QLocale locale;
    // Upper-casing can lengthen a text ("ß" becomes "SS"), so it is cut again; this bounds the
    // table at 500 by 500 steps.
    const QString s = locale.toUpper(a.left(kSimilarityMaxLength)).left(kSimilarityMaxLength);
    const QString t = locale.toUpper(b.left(kSimilarityMaxLength)).left(kSimilarityMaxLength);
    if (s.isEmpty() && t.isEmpty())
        return 100;
    if (s.isEmpty() || t.isEmpty())
        return 0;

    // Optimal string alignment distance with three rolling rows (each call has its own, so any
    // thread may call it).
    const qsizetype n = s.size(), m = t.size();
    std::vector<int> before(m + 1), previous(m + 1), current(m + 1);
    for (qsizetype j = 0; j <= m; ++j)
        previous[j] = static_cast<int>(j);
    for (qsizetype i = 1; i <= n; ++i) {
        current[0] = static_cast<int>(i);
        for (qsizetype j = 1; j <= m; ++j) {
            const int cost = s[i - 1] == t[j - 1] ? 0 : 1;
            int d = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + cost});
            // Two swapped neighbours count as one edit: "AB" against "BA" has distance 1, not 2,
            // and scores 50.
            if (i > 1 && j > 1 && s[i - 1] == t[j - 2] && s[i - 2] == t[j - 1])
                d = std::min(d, before[j - 2] + 1);
            current[j] = d;
        }
        // Rotates the rows without copying; the oldest one becomes current and is fully
        // overwritten in the next round.
        std::swap(before, previous);
        std::swap(previous, current);
    }
    const double longer = static_cast<double>(std::max(n, m));
    // The distance never exceeds the longer length, so the result stays within 0 to 100. "KITTEN"
    // and "SITTING" differ by 3 of 7, which gives 57.
    return static_cast<int>(std::nearbyint((longer - previous[m]) / longer * 100.0));
}

std::uint32_t MakeAlphaColor(int red, int green, int blue)
{
    // The masks keep only the low eight bits, so a value of 256 becomes 0 and cannot spill into
    // the neighbouring channel.
    return 0xFF000000u | (static_cast<std::uint32_t>(red & 0xFF) << 16)
           | (static_cast<std::uint32_t>(green & 0xFF) << 8) | static_cast<std::uint32_t>(blue & 0xFF);
}

int BoolToInt(bool value)
{
    return value ? -1 : 0;
}
